// The faces the window draws with: where fonts-wine is installed, "MS Sans Serif" is its bitmap
// face, used only at the sizes it has strikes for and never for bold, so that the main window
// at 96 pixels per inch has the metrics it was laid out for and shows all six columns; where
// it is missing, the system's match for the name stands in (run in a child process that
// leaves the face out).
#include "form1_fixture.h"

#include "ui/font_faces.h"
#include "ui/window_scroll_bars.h"

#include <QFontInfo>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryFile>

namespace velkaro::test {
namespace {

class BitmapFaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SansSerifBitmapFacePresent())
            GTEST_SKIP() << "fonts-wine is not installed (" << SansSerifBitmapFacePath << ")";
    }
};

QFont SansSerif(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

bool DrawnInBitmapFace(const QFont& font)
{
    const QString family = QFontInfo(font).family();
    return family == QLatin1String("MS Sans Serif") && !QFontDatabase::isSmoothlyScalable(family);
}

TEST_F(BitmapFaceTest, AtTheWindowsSizeTheFaceGivesTheLaidOutMetricsAndTheCodePageLetters)
{
    const QFont font = FitFontFace(SansSerif(11));
    ASSERT_TRUE(DrawnInBitmapFace(font));
    EXPECT_FALSE(font.styleStrategy() & QFont::ForceOutline);
    const QFontMetrics metrics(font);
    EXPECT_EQ(metrics.height(), 13);
    EXPECT_EQ(metrics.ascent(), 11);
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('0')), 6);
    for (const QChar letter : QStringLiteral("čćđšžČĆĐŠŽ"))
        EXPECT_TRUE(metrics.inFont(letter)) << int(letter.unicode());
    // A size in points asks for the pixel height it gives on the screen: 8 points at 96.
    QFont points(QStringLiteral("MS Sans Serif"), 8);
    EXPECT_TRUE(DrawnInBitmapFace(FitFontFace(points)));
}

struct FallbackCase {
    int pixels;
    bool bold;
    const char* why;
};

class BitmapFaceFallbackTest : public BitmapFaceTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(BitmapFaceFallbackTest, SizesWithoutAStrikeAndBoldTakeTheScalableFace)
{
    const FallbackCase c = GetParam();
    const QFont requested = SansSerif(c.pixels, c.bold);
    ASSERT_TRUE(DrawnInBitmapFace(requested)) << "Qt alone would draw the bitmap face at its nearest strike";
    EXPECT_FALSE(BitmapFaceFits(requested));
    const QFont fitted = FitFontFace(requested);
    EXPECT_TRUE(fitted.styleStrategy() & QFont::ForceOutline);
    EXPECT_EQ(fitted.family(), "MS Sans Serif") << "the font still names the family it asks for";
    const QFontInfo drawn(fitted);
    EXPECT_TRUE(QFontDatabase::isSmoothlyScalable(drawn.family())) << drawn.family().toStdString();
    EXPECT_EQ(drawn.pixelSize(), c.pixels);
    EXPECT_EQ(drawn.bold(), c.bold);
    // The text grows with the size asked for, past the one strike Qt reaches (13 pixels high).
    if (!c.bold) {
        EXPECT_GT(QFontMetrics(fitted).height(), 13);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, BitmapFaceFallbackTest,
    ::testing::Values(FallbackCase{13, false, "strike13"}, FallbackCase{14, false, "window120ppi"},
                      FallbackCase{17, false, "window144ppi"}, FallbackCase{16, true, "heading96ppi"},
                      FallbackCase{11, true, "boldAtTheStrikesSize"}, FallbackCase{20, true, "heading120ppi"}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.why); });

TEST_F(BitmapFaceTest, FittingAgainFollowsTheCurrentSize)
{
    QFont font = FitFontFace(SansSerif(14));
    ASSERT_TRUE(font.styleStrategy() & QFont::ForceOutline);
    font.setPixelSize(11);
    font = FitFontFace(font);
    EXPECT_FALSE(font.styleStrategy() & QFont::ForceOutline);
    EXPECT_TRUE(DrawnInBitmapFace(font));
}

TEST(FontFacesTest, ScalableFacesAreLeftAsTheyAre)
{
    for (const bool bold : {false, true}) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(11);
        font.setBold(bold);
        const QFont fitted = FitFontFace(font);
        EXPECT_FALSE(fitted.styleStrategy() & QFont::ForceOutline);
        EXPECT_EQ(QFontInfo(fitted).family(), QFontInfo(font).family());
        EXPECT_FALSE(BitmapFaceFits(fitted));
    }
}

TEST(FontFacesTest, RegisteringAMissingOrBrokenFileAddsNothing)
{
    EXPECT_TRUE(RegisterFontFace(QStringLiteral("/nonexistent/face.ttf")).isEmpty());
    QTemporaryFile notAFont;
    ASSERT_TRUE(notAFont.open());
    notAFont.write("not a font");
    notAFont.flush();
    EXPECT_TRUE(RegisterFontFace(notAFont.fileName()).isEmpty());
}

TEST_F(BitmapFaceTest, TheInstalledFileHoldsTheFamily)
{
    EXPECT_EQ(RegisterFontFace(QString::fromLatin1(SansSerifBitmapFacePath)), QStringList{"MS Sans Serif"});
}

// Articles as long as the demo table's longest, with the letters of code page 1250.
std::vector<GoodsRecord> WideGoods()
{
    std::vector<GoodsRecord> rows = {
        {10, "Čokolada mlečna sa lešnicima", "kom", 120, 145.5},
        {20, "Đuveč s povrćem i pečurkama", "kom", 36, 239.5},
        {30, "Kafa mlevena", "kg", 62.5, 1890}, // Vrednost 118,125.00
        {40, "Šećer kristal", "kg", 850, 109.99},
        {50, "Žica pocinkovana", "m", 320.5, 45},
        {60, "Kajmak", "kg", 2.5, 3}, // Vrednost 7.50
    };
    for (int i = 7; i <= 20; ++i)
        rows.push_back({i * 10, "Article " + std::to_string(i), "kom", double(i), 2.0});
    return rows;
}

TEST_F(Form1Test, WithTheBitmapFaceAllSixColumnsAndElevenRowsShowAt96PixelsPerInch)
{
    if (!SansSerifBitmapFacePresent())
        GTEST_SKIP() << "fonts-wine is not installed";
    TForm1& w = buildAndShow(WideGoods());
    TDBGrid& grid = *w.DBGrid1;
    ASSERT_TRUE(DrawnInBitmapFace(grid.font()));
    ASSERT_TRUE(DrawnInBitmapFace(grid.titleFont()));
    EXPECT_EQ(w.textHeight(), 13);
    EXPECT_EQ(grid.geometry(), QRect(16, 72, 561, 225)) << "nothing is scaled";

    // The layout's own example: a "0" 6 pixels wide gives 6 x 10 + 4 = 64.
    const int widths[] = {64, 6 * 30 + 4, QFontMetrics(grid.titleFont()).horizontalAdvance("Jed_mere") + 4, 64, 64, 64};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(grid.columnWidth(c), widths[c]) << c;

    // All six columns fit beside the vertical bar: no horizontal bar, so eleven rows fit.
    const int inside = grid.viewport()->width();
    EXPECT_TRUE(grid.verticalScrollBar()->isVisible());
    EXPECT_FALSE(grid.horizontalScrollBar()->isVisible());
    EXPECT_EQ(grid.gridGeometry().leftColumn, 0);
    EXPECT_LT(grid.cellRect(5, 0).right(), inside);
    EXPECT_EQ(grid.visibleRowCount(), 11);
    EXPECT_FALSE(w.scrollBars().horizontalBar()->isVisible());
    EXPECT_FALSE(w.scrollBars().verticalBar()->isVisible());

    // Every text of the rows shown fits its cell (left text starts 2 pixels in, right text
    // ends 3 pixels before the edge), titles too.
    const QFontMetrics cells(grid.font());
    for (int c = 0; c < 6; ++c)
        EXPECT_LE(QFontMetrics(grid.titleFont()).horizontalAdvance(grid.column(c)->titleText()) + 2, widths[c]);
    w.Table1->first();
    for (int row = 0; row < grid.visibleRowCount(); ++row) {
        for (int c = 0; c < 6; ++c) {
            const QString text = grid.column(c)->field()->displayText();
            EXPECT_LE(cells.horizontalAdvance(text) + 5, grid.columnWidth(c))
                << "row " << row << ": " << text.toStdString();
        }
        w.Table1->next();
    }
    EXPECT_EQ(grid.gridGeometry().leftColumn, 0);

    // The heading is bold, in the scalable face that has bold.
    EXPECT_TRUE(QFontDatabase::isSmoothlyScalable(QFontInfo(w.Label1->font()).family()));
    EXPECT_TRUE(QFontInfo(w.Label1->font()).bold());
}

// Runs in the child process only (see below), where the bitmap face is not registered.
TEST_F(Form1Test, DISABLED_WithoutTheBitmapFaceTheSystemsMatchStandsIn)
{
    ASSERT_FALSE(SansSerifBitmapFacePresent());
    TForm1& w = buildAndShow(WideGoods());
    EXPECT_EQ(QFontInfo(w.font()).family(), "DejaVu Sans");
    EXPECT_FALSE(w.font().styleStrategy() & QFont::ForceOutline);
    EXPECT_EQ(w.textHeight(), 13);
    // The columns are wider than the grid: its horizontal bar appears.
    TDBGrid& grid = *w.DBGrid1;
    const bool wider = grid.gridGeometry().dataLeft() + grid.gridGeometry().totalWidth() > grid.viewport()->width();
    EXPECT_EQ(grid.horizontalScrollBar()->isVisible(), wider);
}

TEST(FontFacesFallbackTest, TheWindowTestsHoldWithoutTheBitmapFace)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("VELKARO_TEST_WITHOUT_FONT_FACES", "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests",
                 "--gtest_filter=Form1Test.*:PixelsPerInch/Form1DensityTest.*:FontFacesTest.*"
                 ":Form1Test.DISABLED_WithoutTheBitmapFaceTheSystemsMatchStandsIn"
                 "-Form1Test.DISABLED_ScalesToTheScreensRealDensity"});
    ASSERT_TRUE(child.waitForFinished(300000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ]")) << output.toStdString();
    EXPECT_TRUE(output.contains("Form1Test.DISABLED_WithoutTheBitmapFaceTheSystemsMatchStandsIn")) << output.toStdString();
    EXPECT_FALSE(output.contains("[  FAILED  ]")) << output.toStdString();
}

} // namespace
} // namespace velkaro::test
