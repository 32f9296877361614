// The compiled-in images: every one present, of its size, with its transparent key colour,
// and the desktop icon the same picture as MAINICON.
#include "resources/program_resources.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSet>

namespace velkaro {
namespace {

using resources::IndicatorImage;
using resources::NavigatorImage;

// Counts the pixels whose alpha is exactly 255, each comparison adding 0 or 1. A half-transparent
// pixel does not count, and a null image gives 0 because its height is 0.
int OpaquePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) == 255;
    return count;
}

TEST(ResourcesTest, NavigatorImagesHaveBothHalvesTheirSizeAndATransparentKey)
{
    // The lists are compared element by element, so the order of the names matters as well as
    // their presence.
    const QStringList expected{"DBN_FIRST", "DBN_PRIOR", "DBN_NEXT", "DBN_LAST", "DBN_INSERT",
                               "DBN_DELETE", "DBN_EDIT", "DBN_POST", "DBN_CANCEL", "DBN_REFRESH"};
    ASSERT_EQ(resources::NavigatorImageNames(), expected);
    for (const QString& name : expected) {
        SCOPED_TRACE(name.toStdString());
        // The stored picture holds both states side by side: 20 pixels wide for these two names,
        // 28 for the others.
        const int width = (name == "DBN_PRIOR" || name == "DBN_NEXT") ? 10 : 14;
        QImage pair;
        ASSERT_TRUE(pair.loadFromData(resources::ResourceData(name)));
        EXPECT_EQ(pair.size(), QSize(2 * width, 13));
        for (bool enabled : {true, false}) {
            SCOPED_TRACE(enabled ? "normal" : "disabled");
            const QImage image = NavigatorImage(name, enabled).toImage();
            // This has to stop the test on failure, since the loops below read every pixel up to
            // (width - 1, 12).
            ASSERT_EQ(image.size(), QSize(width, 13));
            EXPECT_EQ(qAlpha(image.pixel(0, 12)), 0);
            // Everything of the pair's key colour is transparent, the glyph is not.
            const QRgb key = pair.pixel(0, 12);
            // The normal glyph is the left half and the disabled one the right. For DBN_FIRST,
            // pixel 0 of the disabled image is compared with pixel 14 of the pair. The key is
            // taken from the left half's bottom left corner for both.
            const int offset = enabled ? 0 : width;
            for (int y = 0; y < 13; ++y) {
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(qAlpha(image.pixel(x, y)) == 0, pair.pixel(x + offset, y) == key) << x << "," << y;
            }
            // An image that is nothing but key colour would pass the loop above, so at least five
            // opaque pixels are asked for.
            EXPECT_GT(OpaquePixels(image), 4);
        }
        // Fails if the same half were returned for both states.
        EXPECT_NE(NavigatorImage(name, true).toImage(), NavigatorImage(name, false).toImage());
    }
}

// A pixel passes when its three channels are equal: (128,128,128) does, (128,128,0) does not.
// Transparent pixels are skipped, as their colour is never seen.
TEST(ResourcesTest, DisabledImagesAreGreyAndWhiteOnly)
{
    for (const QString& name : resources::NavigatorImageNames()) {
        const QImage image = NavigatorImage(name, false).toImage();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qAlpha(p) != 0) {
                    ASSERT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)) << name.toStdString();
                }
            }
        }
    }
}

TEST(ResourcesTest, IndicatorImagesAreBlackOnTransparent6By11)
{
    ASSERT_EQ(resources::IndicatorImageNames(), (QStringList{"DBGARROW", "DBEDIT", "DBINSERT"}));
    // Images already visited; each new one is compared with all before it, so three names make
    // three comparisons and no two may look alike.
    QList<QImage> seen;
    for (const QString& name : resources::IndicatorImageNames()) {
        SCOPED_TRACE(name.toStdString());
        const QImage image = IndicatorImage(name).toImage();
        ASSERT_EQ(image.size(), QSize(6, 11));
        EXPECT_EQ(qAlpha(image.pixel(0, 10)), 0);
        EXPECT_GT(OpaquePixels(image), 5);
        for (int y = 0; y < 11; ++y) {
            for (int x = 0; x < 6; ++x) {
                if (qAlpha(image.pixel(x, y)) != 0) {
                    // qRgb sets alpha to 255, so a half-transparent black pixel fails here too.
                    ASSERT_EQ(image.pixel(x, y), qRgb(0, 0, 0));
                }
            }
        }
        for (const QImage& other : seen)
            EXPECT_NE(image, other);
        seen.push_back(image);
    }
}

TEST(ResourcesTest, UnknownNamesGiveNullImages)
{
    EXPECT_TRUE(NavigatorImage("DBN_NONE", true).isNull());
    EXPECT_TRUE(IndicatorImage("NONE").isNull());
    EXPECT_TRUE(resources::ResourceData("NONE").isEmpty());
}

TEST(ResourcesTest, ProgramIconIs32By32WithAtMostSixteenColoursAndMatchesTheDesktopIcon)
{
    const QIcon icon = resources::ProgramIcon();
    ASSERT_FALSE(icon.isNull());
    QImage image;
    ASSERT_TRUE(image.loadFromData(resources::ResourceData("MAINICON")));
    // Both pictures are brought to one format, so that their pixels compare as plain ARGB values
    // whatever format each file was stored in.
    image = image.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(32, 32));
    // Only fully opaque pixels enter the set, so transparency does not use up one of the sixteen
    // colours.
    QSet<QRgb> colours;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            if (qAlpha(image.pixel(x, y)) == 255)
                colours.insert(image.pixel(x, y));
        }
    }
    EXPECT_LE(colours.size(), 16);
    EXPECT_GT(colours.size(), 3);

    QImage desktop(QStringLiteral(VELKARO_SOURCE_DIR "/packaging/velkaro.png"));
    ASSERT_FALSE(desktop.isNull());
    desktop = desktop.convertToFormat(QImage::Format_ARGB32);
    // With equal sizes, the fixed 32 by 32 loop below stays inside both images.
    ASSERT_EQ(desktop.size(), image.size());
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb a = image.pixel(x, y), b = desktop.pixel(x, y);
            ASSERT_EQ(qAlpha(a), qAlpha(b)) << x << "," << y;
            // Alpha must agree everywhere, but the colour under a fully transparent pixel may
            // differ between the two files.
            if (qAlpha(a) != 0) {
                ASSERT_EQ(a, b) << x << "," << y;
            }
        }
    }
}

} // namespace
} // namespace velkaro
