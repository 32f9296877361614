// Scaling the main window to the screen's pixel density: at 96, 120 and 144 pixels per inch
// through the window's scaling step, and once end to end in a child process whose screen
// reports 144 pixels per inch (QT_FONT_DPI with Qt's own density scaling off).
#include "form1_fixture.h"

#include "ui/density_scaling.h"
#include "ui/font_faces.h"
#include "ui/navigator_button.h"
#include "ui/window_scroll_bars.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>

#include <cstdlib>

namespace velkaro::test {
namespace {

// What the window must look like on a screen of `ppi`, from the definition's 96-pixel layout
// and the real font metrics.
struct ExpectedLayout {
    int fontPixels;
    int textHeight;
    QRect grid;
    QRect navigator;
    int buttonWidth;
    QPoint heading;
    int headingPixels;
};

ExpectedLayout Expect(int ppi)
{
    ExpectedLayout e{};
    e.fontPixels = Scaled(11, ppi, 96);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(e.fontPixels);
    e.textHeight = QFontMetrics(FitFontFace(font)).height();
    const int m = e.textHeight;
    e.grid = ScaledRect(QRect(16, 72, 561, 225), m, 13);
    e.navigator = ScaledRect(QRect(168, 304, 250, 25), m, 13);
    // The bar keeps a width that is a multiple of its ten buttons.
    e.navigator.setWidth(std::max(200, e.navigator.width() / 10 * 10));
    e.navigator.setHeight(std::max(18, e.navigator.height()));
    e.buttonWidth = e.navigator.width() / 10;
    e.heading = QPoint(Scaled(160, m, 13), Scaled(16, m, 13));
    const int points = Scaled(16, 72, ppi);
    e.headingPixels = Scaled(Scaled(points, m, 13), ppi, 72);
    return e;
}

void ExpectScaledFor(TForm1& w, int ppi)
{
    const ExpectedLayout e = Expect(ppi);
    EXPECT_EQ(w.pixelsPerInch(), ppi);
    EXPECT_EQ(w.font().pixelSize(), e.fontPixels);
    EXPECT_EQ(w.textHeight(), e.textHeight);
    EXPECT_EQ(TextHeightOf(w.font()), e.textHeight);
    // The grid follows the window's font, its titles too.
    EXPECT_EQ(w.DBGrid1->font().pixelSize(), e.fontPixels);
    EXPECT_EQ(w.DBGrid1->titleFont().pixelSize(), e.fontPixels);
    EXPECT_EQ(w.DBGrid1->rowHeight(), QFontMetrics(w.DBGrid1->font()).height() + 4);
    EXPECT_EQ(w.DBGrid1->columnWidth(0), ColumnWidthByRule(w.DBGrid1->font(), w.DBGrid1->titleFont(), 10, "Sifra"));
    EXPECT_EQ(w.DBGrid1->geometry(), e.grid);
    EXPECT_EQ(w.DBNavigator1->geometry(), e.navigator);
    for (int i = 0; i < NavigatorButtonCount; ++i)
        EXPECT_EQ(w.DBNavigator1->button(NavigatorButtons[i])->geometry(),
                  QRect(i * e.buttonWidth, 0, e.buttonWidth, e.navigator.height()))
            << i;
    // A bitmap face draws the window's text only at 96 pixels per inch, where it has the
    // strike; on the denser screens a scalable face lets the text grow.
    const QString face = QFontInfo(w.font()).family();
    EXPECT_EQ(QFontDatabase::isSmoothlyScalable(face), ppi != 96 || !SansSerifBitmapFacePresent()) << face.toStdString();
    EXPECT_EQ(QFontInfo(w.DBGrid1->font()).family(), face);
    // The heading: its own font grown in points, its size its caption's, bold in a face that
    // has bold.
    EXPECT_EQ(w.Label1->font().pixelSize(), e.headingPixels);
    EXPECT_TRUE(w.Label1->font().bold());
    EXPECT_TRUE(QFontDatabase::isSmoothlyScalable(QFontInfo(w.Label1->font()).family()));
    EXPECT_GT(QFontMetrics(w.Label1->font()).ascent(), QFontMetrics(w.font()).ascent());
    EXPECT_EQ(w.Label1->geometry(), QRect(e.heading, CaptionSize(*w.Label1)));
    // The window itself keeps its place and outer size, so on a denser screen the controls no
    // longer fit and the window's scroll bars appear.
    EXPECT_EQ(w.pos(), QPoint(280, 176));
    EXPECT_EQ(w.outerWidth(), 625);
    EXPECT_EQ(w.outerHeight(), 388);
    const bool fits = ppi == 96;
    EXPECT_EQ(w.scrollBars().horizontalBar()->isVisibleTo(&w), !fits);
    EXPECT_EQ(w.scrollBars().verticalBar()->isVisibleTo(&w), !fits);
}

class Form1DensityTest : public Form1Test, public ::testing::WithParamInterface<int> {};

TEST_P(Form1DensityTest, ControlsScaleByTheMeasuredTextHeight)
{
    const int ppi = GetParam();
    TForm1& w = build(NumberedGoods(20));
    ASSERT_EQ(w.pixelsPerInch(), 96) << "the test screen reports 96 pixels per inch";
    w.scaleToDensity(ppi);
    // Scaled after loading, the controls lay themselves out when they are shown.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ExpectScaledFor(w, ppi);
}

INSTANTIATE_TEST_SUITE_P(PixelsPerInch, Form1DensityTest, ::testing::Values(96, 120, 144),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

TEST(Form1DensityRulesTest, FontAndTextHeightsAtTheThreeDensities)
{
    // 11 x P / 96 with halves away from zero: 13.75 -> 14, 16.5 -> 17.
    EXPECT_EQ(Expect(96).fontPixels, 11);
    EXPECT_EQ(Expect(120).fontPixels, 14);
    EXPECT_EQ(Expect(144).fontPixels, 17);
    EXPECT_EQ(Expect(96).textHeight, 13) << "so that nothing is scaled at 96 pixels per inch";
    EXPECT_GT(Expect(120).textHeight, 13);
    EXPECT_GT(Expect(144).textHeight, Expect(120).textHeight);
    EXPECT_EQ(MulDivRounded(11, 144, 96), 17);
    EXPECT_EQ(MulDivRounded(-11, 144, 96), -17);
    EXPECT_EQ(MulDivRounded(5, 1, 2), 3);
    EXPECT_EQ(MulDivRounded(7, 2, 5), 3);
}

// Runs in the child process only (see below): the screen reports the density the parent set.
TEST_F(Form1Test, DISABLED_ScalesToTheScreensRealDensity)
{
    const int expected = std::atoi(std::getenv("VELKARO_EXPECTED_PPI") ? std::getenv("VELKARO_EXPECTED_PPI") : "0");
    ASSERT_GT(expected, 0);
    ASSERT_EQ(qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch()), expected);
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0) << "Qt must not scale a second time";
    TForm1& w = build(NumberedGoods(20));
    ExpectScaledFor(w, expected);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.devicePixelRatio(), 1);
    EXPECT_EQ(w.frameGeometry().size(), QSize(625, 388));
}

TEST(Form1RealDensityTest, TheWindowScalesOnceOnAScreenOf144PixelsPerInch)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QT_FONT_DPI", "144");
    environment.insert("QT_ENABLE_HIGHDPI_SCALING", "0");
    environment.insert("VELKARO_EXPECTED_PPI", "144");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=Form1Test.DISABLED_ScalesToTheScreensRealDensity", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
} // namespace velkaro::test
