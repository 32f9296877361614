/*
 * Gives out the images and raw data compiled into the program as Qt resources. LoadImage and
 * ResourceData register the collection before they open a path, so no caller depends on start-up
 * order. Navigator and indicator images are decoded as XPM, keyed for transparency and turned into
 * pixmaps; the program icon skips the keying. A missing resource shows as an empty result, not as
 * an exception.
 */
#include "resources/program_resources.h"

#include <QFile>
#include <QImage>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void RegisterVelkaroResources()
{
    Q_INIT_RESOURCE(velkaro);
}

namespace velkaro::resources {

namespace {

// The image with every pixel of its bottom-left pixel's colour made transparent.
QImage WithTransparentKey(const QImage& source)
{
    if (source.isNull())
        return source;
    // ARGB32 stores each pixel as one 32-bit QRgb, which the scan-line cast below relies on, and
    // has the alpha channel the transparent pixels need.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == key)
                line[x] = qRgba(0, 0, 0, 0);
        }
    }
    return image;
}

QImage LoadImage(const QString& name)
{
    EnsureRegistered();
    QImage image;
    // The result of load needs no check here: a failed load leaves the image null, and the callers
    // test for that.
    image.load(ResourcePath(name), "XPM");
    return image;
}

} // namespace

void EnsureRegistered()
{
    // A local static is initialised once, even with several threads calling; the comma expression
    // registers first and then yields true.
    static const bool registered = (RegisterVelkaroResources(), true);
    (void)registered;
}

QString ResourcePath(const QString& name)
{
    return QStringLiteral(":/velkaro/") + name;
}

QByteArray ResourceData(const QString& name)
{
    EnsureRegistered();
    QFile file(ResourcePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

const QStringList& NavigatorImageNames()
{
    static const QStringList names{
        QStringLiteral("DBN_FIRST"), QStringLiteral("DBN_PRIOR"),  QStringLiteral("DBN_NEXT"),
        QStringLiteral("DBN_LAST"),  QStringLiteral("DBN_INSERT"), QStringLiteral("DBN_DELETE"),
        QStringLiteral("DBN_EDIT"),  QStringLiteral("DBN_POST"),   QStringLiteral("DBN_CANCEL"),
        QStringLiteral("DBN_REFRESH"),
    };
    return names;
}

const QStringList& IndicatorImageNames()
{
    static const QStringList names{QStringLiteral("DBGARROW"), QStringLiteral("DBEDIT"),
                                   QStringLiteral("DBINSERT")};
    return names;
}

QPixmap NavigatorImage(const QString& name, bool enabled)
{
    const QImage pair = LoadImage(name);
    if (pair.isNull())
        return {};
    // The key colour is the pair's bottom-left pixel; both halves share it.
    const QImage keyed = WithTransparentKey(pair);
    // A pair 36 pixels wide gives halves starting at 0 and 18; with an odd width the division
    // drops the last column.
    const int half = pair.width() / 2;
    return QPixmap::fromImage(keyed.copy(enabled ? 0 : half, 0, half, pair.height()));
}

QPixmap IndicatorImage(const QString& name)
{
    const QImage image = LoadImage(name);
    if (image.isNull())
        return {};
    return QPixmap::fromImage(WithTransparentKey(image));
}

QIcon ProgramIcon()
{
    const QImage image = LoadImage(QStringLiteral("MAINICON"));
    if (image.isNull())
        return {};
    return QIcon(QPixmap::fromImage(image));
}

} // namespace velkaro::resources
