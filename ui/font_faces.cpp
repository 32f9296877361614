/*
 * Registers the bitmap face and decides, font by font, whether a matched bitmap face can serve or
 * outlines must be forced. The decision asks Qt what the font resolves to at that moment, so faces
 * have to be registered before fonts are fitted.
 */
#include "ui/font_faces.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

namespace velkaro {

namespace {

// The character height `font` asks for, in pixels.
int RequestedPixelHeight(const QFont& font)
{
    // Not positive when the size was set in points; 10 points at 96 dpi then give 13.
    if (font.pixelSize() > 0)
        return font.pixelSize();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return qRound(font.pointSizeF() * dpi / 72.0);
}

bool HasStyle(const QString& family, bool bold, bool italic)
{
    const QStringList styles = QFontDatabase::styles(family);
    for (const QString& style : styles) {
        // One style must carry both traits; separate bold and italic styles do not add up.
        if ((!bold || QFontDatabase::bold(family, style)) && (!italic || QFontDatabase::italic(family, style)))
            return true;
    }
    return false;
}

bool IsBitmapFamily(const QString& family)
{
    return !QFontDatabase::isSmoothlyScalable(family) && !QFontDatabase::isBitmapScalable(family);
}

} // namespace

QStringList RegisterFontFace(const QString& path)
{
    if (!QFile::exists(path))
        return {};
    const int id = QFontDatabase::addApplicationFont(path);
    return id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
}

void RegisterInstalledFontFaces()
{
    static bool registered = false;
    if (registered)
        return;
    // Set before the attempt, so a missing file is not tried again.
    registered = true;
    RegisterFontFace(QString::fromLatin1(SansSerifBitmapFacePath));
}

bool BitmapFaceFits(const QFont& font)
{
    const QString family = QFontInfo(font).family();
    if (!IsBitmapFamily(family))
        return false;
    if ((font.bold() || font.italic()) && !HasStyle(family, font.bold(), font.italic()))
        return false;
    return QFontMetrics(font).ascent() == RequestedPixelHeight(font);
}

QFont FitFontFace(QFont font)
{
    // An earlier fit may have left ForceOutline set, which would hide the bitmap face from the
    // test below.
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() & ~QFont::ForceOutline));
    if (IsBitmapFamily(QFontInfo(font).family()) && !BitmapFaceFits(font))
        font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::ForceOutline));
    return font;
}

} // namespace velkaro
