// The grid as a window definition describes it: created by the definition loader, its
// settings, link and columns set from the stored properties.
#include "db_grid_fixture.h"

#include "ui/form_loader.h"

namespace velkaro::test {
namespace {

// Both tests turn one definition text into objects with ReadFormDefinition and LoadForm, using a
// registry that holds just the two classes the text creates inside its window. The first test
// compares the loaded grid with the text; the second spoils one column property and expects the
// load to fail.
FormClassRegistry GridRegistry()
{
    FormClassRegistry registry;
    registry.add<TDBGrid>(QStringLiteral("TDBGrid"));
    registry.add<TDataSource>(QStringLiteral("TDataSource"));
    return registry;
}

// The grid names DataSource1 before that object appears, so the link can only be completed once
// the later object exists. The first column stores neither caption nor width, which leaves both to
// the fallbacks.
const char* const Definition = R"(object Window: QWidget
  object DBGrid1: TDBGrid
    Left = 16
    Top = 72
    Width = 561
    Height = 225
    DataSource = DataSource1
    TabOrder = 1
    Columns = <
      item
        FieldName = 'Sifra'
        Visible = True
      end
      item
        FieldName = 'Naziv'
        Title.Caption = 'Name'
        Width = 90
        Visible = True
      end>
  end
  object DataSource1: TDataSource
  end
end
)";

TEST(GridDefinitionTest, LoaderCreatesTheGridWithItsSettingsLinkAndColumns)
{
    EXPECT_NE(FormClassRegistry::standard().find(QStringLiteral("TDBGrid")), nullptr);

    QWidget window;
    // Set before loading, because the grid stores no font of its own and is expected to take its
    // 11 pixel height from the window.
    window.setFont(WindowFont());
    LoadForm(&window, ReadFormDefinition(QString::fromUtf8(Definition), QStringLiteral("TEST")), GridRegistry());
    auto* grid = window.findChild<TDBGrid*>(QStringLiteral("DBGrid1"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->parentWidget(), &window);
    EXPECT_EQ(grid->geometry(), QRect(16, 72, 561, 225));
    EXPECT_EQ(grid->dataSource(), window.findChild<TDataSource*>(QStringLiteral("DataSource1")));
    EXPECT_EQ(grid->tabOrder(), 1);
    EXPECT_TRUE(grid->tabStop());
    EXPECT_EQ(grid->options(), TDBGrid::defaultOptions());
    EXPECT_TRUE(grid->parentFont());
    EXPECT_EQ(grid->font().pixelSize(), 11) << "the window's character height";

    ASSERT_EQ(grid->columnCount(), 2);
    EXPECT_EQ(grid->column(0)->fieldName(), QStringLiteral("Sifra"));
    EXPECT_FALSE(grid->column(0)->hasOwnWidth());
    EXPECT_EQ(grid->column(1)->titleText(), QStringLiteral("Name"));
    EXPECT_EQ(grid->columnWidth(1), 90);
    // Without a table the columns fall back to their field names and ten characters.
    EXPECT_EQ(grid->column(0)->titleText(), QStringLiteral("Sifra"));
    EXPECT_EQ(grid->columnWidth(0), ExpectedColumnWidth(grid->font(), 10, QStringLiteral("Sifra")));
}

TEST(GridDefinitionTest, AWrongColumnPropertyIsReportedWithItsLine)
{
    QString text = QString::fromUtf8(Definition);
    // Only the second column has this text, since the grid's own width is 561. The message counts
    // columns from 1, so column(1) is reported as column 2.
    text.replace(QStringLiteral("Width = 90"), QStringLiteral("Colour = 90"));
    QWidget window;
    try {
        LoadForm(&window, ReadFormDefinition(text, QStringLiteral("TEST")), GridRegistry());
        FAIL() << "the unknown column property was taken";
    } catch (const EReadError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("column 2 has no property Colour"))) << e.what();
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("TEST, line "))) << e.what();
    }
    // A failed load must leave no half-built grid behind in the caller's window.
    EXPECT_EQ(window.findChild<TDBGrid*>(), nullptr);
}

} // namespace
} // namespace velkaro::test
