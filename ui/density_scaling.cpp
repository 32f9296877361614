/*
 * Brings a window and its controls from the density and text height they were laid out with to the
 * screen's. ScaleToDensity sets the window's font first and then measures it; that measured height
 * alone decides whether, and by how much, the controls change. A caller that may scale again has
 * to keep the returned text height, or the same geometry would be multiplied twice.
 */
#include "ui/density_scaling.h"

#include "ui/font_faces.h"
#include "ui/form_loader.h"
#include "ui/form_loader_values.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cstdlib>

namespace velkaro {

namespace {

// The character height of `font` in pixels: its pixel size, or what its point size gives.
int CharacterHeight(const QFont& font)
{
    return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

bool UsesOwnFont(const QWidget& control)
{
    // A control without a ParentFont property counts as following the window's font.
    const QVariant parentFont = control.property("ParentFont");
    const QVariant font = control.property("Font");
    return parentFont.isValid() && !parentFont.toBool() && font.metaType() == QMetaType::fromType<StoredFont>();
}

void ScaleOwnFont(QWidget& control, int numerator, int denominator, int screenPixelsPerInch)
{
    StoredFont font = control.property("Font").value<StoredFont>();
    // Rounds through whole points: at 96 pixels per inch a height of 13 is 9.75, so 10 points;
    // times 16/13 that is 12 points, or 16 pixels.
    const int points = MulDivRounded(CharacterHeight(font.font), 72, screenPixelsPerInch);
    const int scaledPoints = MulDivRounded(points, numerator, denominator);
    font.font.setPixelSize(std::max(1, MulDivRounded(scaledPoints, screenPixelsPerInch, 72)));
    font.font = FitFontFace(font.font);
    control.setProperty("Font", QVariant::fromValue(font));
}

} // namespace

int MulDivRounded(int a, int b, int c)
{
    // Widened so that a x b cannot overflow. Rounding the magnitude keeps both signs alike: 5 x 1
    // / 2 gives 3, -5 x 1 / 2 gives -3.
    const long long product = static_cast<long long>(a) * b;
    const long long magnitude = (2 * std::llabs(product) + c) / (2LL * c);
    return static_cast<int>(product < 0 ? -magnitude : magnitude);
}

int ScreenPixelsPerInch(const QWidget& window)
{
    const QScreen* screen = window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInch()) : 96;
}

int TextHeightOf(const QFont& font)
{
    // A line of text is as high as the font's cell, whatever its characters.
    return QFontMetrics(font).height();
}

DensityScalingResult ScaleToDensity(QWidget& window, int designPixelsPerInch, int designTextHeight,
                                    int screenPixelsPerInch)
{
    if (screenPixelsPerInch != designPixelsPerInch && designPixelsPerInch > 0) {
        QFont font = window.font();
        font.setPixelSize(std::max(1, MulDivRounded(CharacterHeight(font), screenPixelsPerInch, designPixelsPerInch)));
        window.setFont(FitFontFace(font));
    }
    DensityScalingResult result{CharacterHeight(window.font()), TextHeightOf(window.font()), false};
    if (designTextHeight <= 0 || result.textHeight == designTextHeight)
        return result;

    const int m = result.textHeight;
    const int d = designTextHeight;
    for (QObject* component : LoadedComponents(&window)) {
        auto* control = qobject_cast<QWidget*>(component);
        if (!control)
            continue;
        const QRect g = control->geometry();
        // At 16/13, x 3 and width 3 give left 4, right edge 7 and width 3; a sibling starting at 6
        // moves to 7, so the two still touch.
        const int left = MulDivRounded(g.x(), m, d);
        const int top = MulDivRounded(g.y(), m, d);
        const int width = MulDivRounded(g.x() + g.width(), m, d) - left;
        const int height = MulDivRounded(g.y() + g.height(), m, d) - top;
        control->setGeometry(left, top, width, height);
        if (UsesOwnFont(*control))
            ScaleOwnFont(*control, m, d, screenPixelsPerInch);
    }
    result.controlsScaled = true;
    return result;
}

} // namespace velkaro
