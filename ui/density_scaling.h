// Scaling a window laid out for one pixel density to the screen's, once, right after its
// definition has been read (before the heading sizes itself and the navigator lays out).
//
//   1. When the screen's pixels per inch P differ from the density the window was laid out
//      for, the window's font gets the character height  stored height x P / laid-out density.
//      The controls that use the window's font follow it (Qt's font propagation).
//   2. T is the height of the text "0" in the window's font as it now is.
//   3. When T differs from the text height the window was laid out with, every control is
//      rescaled by T / that height: left and top are multiplied, right and bottom edges too
//      (so sizes add no rounding of their own), and a control with a font of its own gets the
//      size in points that its character height gives at P, multiplied and rounded, and back
//      to a character height at P.
//   4. The window's own position and outer size stay.
// Every product is rounded to the nearest whole pixel, halves away from zero. A font given a
// new character height is drawn in a face that has it (FitFontFace, font_faces.h): a bitmap
// face without a strike of that height gives way to the scalable face the family matches.
//
// What the window must offer: its loaded components (form_loader.h) are the controls; a
// control's own font is its StoredFont property "Font" while its "ParentFont" is False.
#pragma once

#include <QFont>

class QWidget;

namespace velkaro {

// a x b / c rounded to the nearest integer, halves away from zero (c > 0).
int MulDivRounded(int a, int b, int c);

// The screen's pixels per inch as the system reports them for `window` (its screen, or the
// primary screen before it has one), rounded to a whole number.
int ScreenPixelsPerInch(const QWidget& window);

// The height of the text "0" in `font`.
int TextHeightOf(const QFont& font);

struct DensityScalingResult {
    int fontPixelHeight; // the window font's character height after step 1
    int textHeight;      // T of step 2
    bool controlsScaled; // step 3 ran
};

// Applies steps 1 to 3 to `window`, laid out for `designPixelsPerInch` with the text height
// `designTextHeight`, for a screen of `screenPixelsPerInch`.
DensityScalingResult ScaleToDensity(QWidget& window, int designPixelsPerInch, int designTextHeight,
                                    int screenPixelsPerInch);

} // namespace velkaro
