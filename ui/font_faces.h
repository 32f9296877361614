// The faces the window's fonts are drawn in. The window definition asks for "MS Sans Serif";
// Debian's package fonts-wine holds a bitmap face of that family, with strikes for the
// character heights 11, 13 and 16 pixels (cells 13, 16 and 20 pixels high), in a folder that
// fontconfig does not scan (and whose bitmaps its default rules would hide). Registered with
// Qt's font database at start, it gives the window the metrics it was laid out for: at 96
// pixels per inch a text height of 13 and a "0" 6 pixels wide. Where the package is missing,
// the system's own match for the name (DejaVu Sans on Debian and Ubuntu) stands in.
//
// A bitmap face only serves the sizes it has strikes for and has no bold, so a font keeps it
// only where it fits (FitFontFace): otherwise the font is told to take outline faces, and the
// scalable face that the system matches for the family is used, so that text still grows on
// a denser screen and a bold heading is bold.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace velkaro {

// Where fonts-wine installs the face.
inline constexpr char SansSerifBitmapFacePath[] = "/usr/share/wine/fonts/ms_sans_serif.ttf";

// Registers the face file at `path` with Qt's font database (a QGuiApplication must exist);
// the families it holds, empty when the file is missing or not a font.
QStringList RegisterFontFace(const QString& path);

// Registers the faces the program draws with that are installed: the "MS Sans Serif" bitmap
// face of fonts-wine. Done once at start; a second call adds nothing.
void RegisterInstalledFontFaces();

// True when `font` as it is matched now is drawn in a bitmap face that has a strike of its
// character height and, for a bold font, a bold style. A strike's character height is its
// ascent (the part of the cell above the baseline, which holds the capitals and accents).
bool BitmapFaceFits(const QFont& font);

// `font` with the style strategy that draws it in a face that fits: the default, or outline
// faces only (QFont::ForceOutline) where the face the family matches is a bitmap face without
// a strike of the font's character height or, for bold, without a bold style.
QFont FitFontFace(QFont font);

} // namespace velkaro
