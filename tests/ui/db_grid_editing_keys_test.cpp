// Grid editing with the keyboard: scenarios of keys pressed on a real grid over a real table
// file, each followed by the table's state, the current record and column, the cell editor,
// the beeps, the failures raised, the records in the file and the checker's verdict on it.
#include "db_grid_editing_fixture.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cmath>

namespace velkaro::test {
namespace {

enum Column { Sifra, Naziv, JedMere, Kolicina, Cena, Vrednost };

struct KeyScenario {
    const char* name;
    int records;        // NumberedGoods(records): Sifra = Kolicina = n, Cena 2
    std::string script; // see db_grid_editing_fixture.h
    TDataSetState state;
    int current;        // Sifra of the current record; -1 for a new one
    int column;
    std::vector<int> stored;
    bool editorOpen = false;
    const char* editorText = nullptr; // checked when set
    int beeps = 0;
    const char* failure = ""; // the message the last ! key raised; "*" any message
    // Further checks of the record in memory and of the stored records.
    std::function<void(GoodsTable&, const std::vector<GoodsRow>&)> check = {};
    bool readOnly = false;
    MessageButton answer = MessageButton::Ok; // to the delete confirmation
    int confirmations = 0;
};

std::ostream& operator<<(std::ostream& out, const KeyScenario& s)
{
    return out << s.name << ": " << s.script;
}

const std::vector<int> kThree = {1, 2, 3};

// The value a float field holds now, NAN for null.
double Value(const TField& field)
{
    return field.isNull() ? NAN : field.asFloat();
}

const KeyScenario kScenarios[] = {
    // Typing, Enter, Esc.
    {"TypeCenaAndEnter", 3, "Right*4 '5' Enter", dsEdit, 1, Cena, kThree, false, nullptr, 0, "",
     [](GoodsTable& g, const auto& stored) {
         EXPECT_EQ(Value(g.cena), 5);
         EXPECT_EQ(Value(g.vrednost), 5); // recomputed at once: 1 x 5
         EXPECT_EQ(stored[0].cena, 2.0);
     }},
    {"TypeEnterThenEscCancelsTheRecord", 3, "Right*4 '5' Enter Esc", dsBrowse, 1, Cena, kThree, false, nullptr, 0,
     "", [](GoodsTable& g, const auto&) { EXPECT_EQ(Value(g.cena), 2); }},
    {"EscOnceUndoesOnlyTheCell", 3, "Right*3 '7' Tab '9' Esc", dsEdit, 1, Cena, kThree, false, nullptr, 0, "",
     [](GoodsTable& g, const auto&) {
         EXPECT_EQ(Value(g.kolicina), 7);
         EXPECT_EQ(Value(g.cena), 2);
     }},
    {"EscTwiceUndoesTheRecord", 3, "Right*3 '7' Tab '9' Esc Esc", dsBrowse, 1, Cena, kThree, false, nullptr, 0, "",
     [](GoodsTable& g, const auto&) { EXPECT_EQ(Value(g.kolicina), 1); }},
    {"EscWithTheEditorOpenRestoresItsText", 3, "Right*4 '77' Esc F2", dsEdit, 1, Cena, kThree, true, "2.00"},
    {"DownPostsTheTypedValue", 3, "Right*4 '5' Down", dsBrowse, 2, Cena, kThree, false, nullptr, 0, "",
     [](GoodsTable&, const auto& stored) { EXPECT_EQ(stored[0].cena, 5.0); }},
    {"BackspaceEmptiesTheCell", 3, "Right*3 BS Enter", dsEdit, 1, Kolicina, kThree, false, nullptr, 0, "",
     [](GoodsTable& g, const auto&) { EXPECT_TRUE(g.kolicina.isNull()); }},
    {"ExponentIsTyped", 3, "Right*3 '1e2' Enter", dsEdit, 1, Kolicina, kThree, false, nullptr, 0, "",
     [](GoodsTable& g, const auto&) { EXPECT_EQ(Value(g.kolicina), 100); }},
    {"TypedTextReplacesTheSelection", 3, "Right*3 '4'", dsEdit, 1, Kolicina, kThree, true, "4"},
    {"F2PutsTheCaretAtTheEnd", 3, "Right*4 F2 '5'", dsEdit, 1, Cena, kThree, true, "2.005"},
    {"NazivStopsAt30", 3, "Right '" + std::string(35, 'n') + "'", dsEdit, 1, Naziv, kThree, true,
     "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
    {"JedMereStopsAt3", 3, "Right*2 'abcdef'", dsEdit, 1, JedMere, kThree, true, "abc"},
    {"EnteredNazivIsStored", 3, "Right 'Nails' Up", dsBrowse, 1, Naziv, kThree, false, nullptr, 0, "",
     [](GoodsTable&, const auto& stored) { EXPECT_EQ(stored[0].naziv, "Nails"); }},

    // Refused characters and cells that cannot change.
    {"LetterInKolicinaBeeps", 3, "Right*3 'a'", dsBrowse, 1, Kolicina, kThree, false, nullptr, 1},
    {"CommaInSifraBeeps", 3, "','", dsBrowse, 1, Sifra, kThree, false, nullptr, 1},
    {"DigitsInVrednostAreDroppedSilently", 3, "End '12'", dsBrowse, 1, Vrednost, kThree, false, nullptr, 0},
    {"LettersInVrednostBeep", 3, "End 'xy'", dsBrowse, 1, Vrednost, kThree, false, nullptr, 2},
    {"F2InVrednostShowsTheValueOnly", 3, "End F2 '3' BS", dsBrowse, 1, Vrednost, kThree, true, "2.00"},
    {"ReadOnlyTableTakesNoTyping", 3, "Right*3 '4' BS", dsBrowse, 1, Kolicina, kThree, false, nullptr, 0, "", {},
     true},
    {"ReadOnlyTableStillBeepsForRefusedCharacters", 3, "Right*3 'q'", dsBrowse, 1, Kolicina, kThree, false, nullptr,
     1, "", {}, true},

    // Moving down and up.
    {"DownOnTheLastRecordAppends", 3, "C-End Down", dsInsert, -1, Sifra, kThree},
    {"UpFromAnUntouchedAppendedRecordDropsIt", 3, "C-End Down Up", dsBrowse, 3, Sifra, kThree},
    {"DownOnAnUntouchedAppendedRecordStays", 3, "C-End Down Down", dsInsert, -1, Sifra, kThree, false, nullptr, 0, "",
     [](GoodsTable& g, const auto&) { EXPECT_EQ(g.heldCodes(), (std::vector<int>{1, 2, 3, -1})); }},
    {"InsertThenDownDropsTheNewRecord", 3, "Down Ins Down", dsBrowse, 2, Sifra, kThree},
    {"InsertTypedThenUpPosts", 3, "Down*2 Ins '9' Up", dsBrowse, 3, Sifra, {1, 2, 3, 9}},
    {"AppendedTypedThenDownPostsAndAppendsAgain", 3, "C-End Down '8' Down", dsInsert, -1, Sifra, {1, 2, 3, 8}},
    {"EmptyTableTypingStartsARecord", 0, "'7'", dsInsert, -1, Sifra, {}, true, "7"},
    {"EmptyTableDownAppends", 0, "Down", dsInsert, -1, Sifra, {}},
    {"EmptyTableTypedRecordIsPosted", 0, "'7' Tab 'Screw' Enter Up", dsBrowse, 7, Naziv, {7}},
    {"ReadOnlyDownAtTheEndAppendsNothing", 3, "C-End Down", dsBrowse, 3, Sifra, kThree, false, nullptr, 0, "", {},
     true},
    {"ReadOnlyInsertDoesNothing", 3, "Ins", dsBrowse, 1, Sifra, kThree, false, nullptr, 0, "", {}, true},

    // Columns and Tab.
    {"EndGoesToVrednost", 3, "End", dsBrowse, 1, Vrednost, kThree},
    {"RightStopsAtTheLastColumn", 3, "Right*8", dsBrowse, 1, Vrednost, kThree},
    {"LeftStopsAtTheFirstColumn", 3, "Right Left*3", dsBrowse, 1, Sifra, kThree},
    {"HomeAndCtrlLeftGoToTheFirstColumn", 3, "End Home Right*2 C-Left", dsBrowse, 1, Sifra, kThree},
    {"CtrlRightGoesToTheLastColumn", 3, "C-Right", dsBrowse, 1, Vrednost, kThree},
    {"TabFromCenaGoesToTheNextSifra", 3, "Right*4 Tab", dsBrowse, 2, Sifra, kThree},
    {"TabFromVrednostGoesToTheNextSifra", 3, "End Tab", dsBrowse, 2, Sifra, kThree},
    {"ShiftTabFromSifraGoesToThePreviousCena", 3, "Down BTab", dsBrowse, 1, Cena, kThree},
    {"ShiftTabOnTheFirstRecordStaysInIt", 3, "BTab", dsBrowse, 1, Cena, kThree},
    {"AltTabDoesNothing", 3, "A-Tab", dsBrowse, 1, Sifra, kThree},
    {"TabThroughTheLastRecordAppends", 3, "C-End Right*4 Tab", dsInsert, -1, Sifra, kThree},
    {"TabCyclesInAnUntouchedAppendedRecord", 3, "C-End Right*4 Tab Tab*5", dsInsert, -1, Sifra, kThree},
    {"ShiftTabFromAnAppendedRecordDropsIt", 3, "C-End Down BTab", dsBrowse, 3, Cena, kThree},
    {"TabWritesTheCellAndKeepsEditing", 3, "Right*3 '6' Tab", dsEdit, 1, Cena, kThree, false, nullptr, 0, "",
     [](GoodsTable& g, const auto&) { EXPECT_EQ(Value(g.vrednost), 12); }},

    // Refused text: the action stops, the text stays pending in the open editor.
    {"RefusedTextStopsDown", 3, "Right*3 '+' !Down", dsEdit, 1, Kolicina, kThree, true, "+", 0,
     "'+' is not a valid floating point value for field 'Kolicina'"},
    {"RefusedTextStopsTab", 3, "Right*3 '1-' !Tab", dsEdit, 1, Kolicina, kThree, true, "1-", 0,
     "'1-' is not a valid floating point value for field 'Kolicina'"},
    {"RefusedTextStopsEnter", 3, "Right*4 'e' !Enter", dsEdit, 1, Cena, kThree, true, "e", 0,
     "'e' is not a valid floating point value for field 'Cena'"},
    {"RefusedTextStopsCtrlPageDown", 3, "'--' !C-PgDn", dsEdit, 1, Sifra, kThree, true, "--", 0,
     "'--' is not a valid integer value for field 'Sifra'"},
    {"SifraOutOfRangeIsRefused", 3, "'40000' !Down", dsEdit, 1, Sifra, kThree, true, "40000", 0,
     "40000 is not a valid value for field 'Sifra'. The allowed range is -32768 to 32767"},
    {"OverflowIsRefused", 3, "Right*4 '1e400' !Down", dsEdit, 1, Cena, kThree, true, "1e400", 0,
     "Floating point overflow"},
    {"RefusedTextThenEscKeepsTheEdit", 3, "Right*3 '+' !Down Esc", dsEdit, 1, Kolicina, kThree, false, nullptr, 0,
     "'+' is not a valid floating point value for field 'Kolicina'",
     [](GoodsTable& g, const auto&) { EXPECT_EQ(Value(g.kolicina), 1); }},
    {"RefusedTextCorrectedThenDown", 3, "Right*3 '+' !Down BS '4' Down", dsBrowse, 2, Kolicina, kThree, false,
     nullptr, 0, "'+' is not a valid floating point value for field 'Kolicina'",
     [](GoodsTable&, const auto& stored) { EXPECT_EQ(stored[0].kolicina, 4.0); }},
    {"CtrlEndInTheEditorMovesTheCaret", 3, "Right*4 F2 Home C-End '1'", dsEdit, 1, Cena, kThree, true, "2.001"},
    {"HomeInTheEditorMovesTheCaret", 3, "Right*4 F2 Home '1'", dsEdit, 1, Cena, kThree, true, "12.00"},

    // A post the engine refuses: the move stops, the record keeps its values.
    {"DuplicateSifraIsRefusedAtTheMove", 3, "C-End Down '2' Tab 'Dup' !Up", dsInsert, 2, Naziv, kThree, true,
     "Dup", 0, "*", [](GoodsTable& g, const auto&) { EXPECT_EQ(g.naziv.asString(), "Dup"); }},
    {"DuplicateSifraCorrected", 3, "C-End Down '2' Tab 'Dup' !Up BTab '5' Up", dsBrowse, 3, Sifra, {1, 2, 3, 5},
     false, nullptr, 0, "*"},
    {"DuplicateSifraDroppedWithEsc", 3, "C-End Down '2' !Up Esc", dsBrowse, 3, Sifra, kThree, false, nullptr, 0,
     "*"},

    // Ctrl+Delete and its confirmation.
    {"CtrlDeleteAnsweredOkDeletes", 3, "Down C-Del", dsBrowse, 3, Sifra, {1, 3}, false, nullptr, 0, "", {}, false,
     MessageButton::Ok, 1},
    {"CtrlDeleteAnsweredCancelKeeps", 3, "Down C-Del", dsBrowse, 2, Sifra, kThree, false, nullptr, 0, "", {}, false,
     MessageButton::Cancel, 1},
    {"CtrlDeleteOfTheLastRecord", 3, "C-End C-Del", dsBrowse, 2, Sifra, {1, 2}, false, nullptr, 0, "", {}, false,
     MessageButton::Ok, 1},
    {"CtrlDeleteOfANewRecordOnlyDropsIt", 3, "C-End Down C-Del", dsBrowse, 3, Sifra, kThree, false, nullptr, 0, "",
     {}, false, MessageButton::Ok, 1},
    {"CtrlDeleteWhileEditingDropsTheChanges", 3, "Right*3 '9' C-Del", dsBrowse, 2, Kolicina, {2, 3}, false, nullptr,
     0, "", {}, false, MessageButton::Ok, 1},
    {"CtrlDeleteOnAnEmptyTableDoesNothing", 0, "C-Del", dsBrowse, -1, Sifra, {}, false, nullptr, 0, "", {}, false,
     MessageButton::Ok, 0},
    {"CtrlDeleteOnAReadOnlyTableDoesNothing", 3, "C-Del", dsBrowse, 1, Sifra, kThree, false, nullptr, 0, "", {},
     true, MessageButton::Ok, 0},
};

class GridKeyScenario : public GridEditingTest, public ::testing::WithParamInterface<KeyScenario> {};

TEST_P(GridKeyScenario, LeavesTheTableAndTheFileAsExpected)
{
    const KeyScenario& s = GetParam();
    answer = s.answer;
    buildEditing(NumberedGoods(s.records), s.readOnly);
    run(s.script);

    EXPECT_EQ(goods->table.state(), s.state);
    EXPECT_EQ(current(), s.current);
    EXPECT_EQ(grid->selectedIndex(), s.column);
    EXPECT_EQ(grid->editorOpen(), s.editorOpen);
    if (s.editorText) {
        EXPECT_EQ(editorText().toStdString(), std::string(s.editorText));
    }
    EXPECT_EQ(beeps, s.beeps);
    const QString raised = failures.empty() ? QString() : failures.back();
    if (std::string(s.failure) == "*") {
        EXPECT_FALSE(raised.isEmpty());
    } else {
        EXPECT_EQ(raised.toStdString(), std::string(s.failure));
    }
    // A failure shows one error box; nothing else does.
    EXPECT_EQ(errorBoxes().size(), failures.size() - failures.count(QString()));
    ASSERT_EQ(confirmations().size(), s.confirmations);
    for (const MessageRequest& request : confirmations()) {
        EXPECT_EQ(request.title, "Confirm");
        EXPECT_EQ(request.text, "Delete record?");
        EXPECT_EQ(request.icon, MessageIcon::Question);
        EXPECT_EQ(request.defaultButton, MessageButton::Ok);
        EXPECT_EQ(request.escapeButton, MessageButton::Cancel);
    }
    const std::vector<GoodsRow> stored = StoredGoods(folder.path());
    EXPECT_EQ(StoredCodes(folder.path()), s.stored);
    if (s.check)
        s.check(*goods, stored);
    expectValidFile(s.name);
}

INSTANTIATE_TEST_SUITE_P(Keys, GridKeyScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// Moves by pages and to the rows shown, in a table longer than the grid.
TEST_F(GridEditingTest, PageAndRowMovesFollowTheVisibleRows)
{
    buildEditing(NumberedGoods(60));
    const int rows = grid->visibleRowCount();
    ASSERT_GT(rows, 3);
    struct Case {
        const char* script;
        int current;
    };
    const Case cases[] = {
        {"PgDn", 1 + rows},
        {"PgUp", 1},
        {"PgUp", 1}, // stops at the first record
        {"Down*2 C-Down", rows},
        {"C-Down", rows},    // already in the bottom row
        {"PgDn", 2 * rows},  // the rows follow: the current record is in the bottom row
        {"C-Up", rows + 1},  // the record in the first row shown
        {"C-PgDn", 2 * rows},
        {"C-PgUp", rows + 1},
        {"C-End", 60},
        {"PgDn", 60}, // stops at the last record
        {"C-Home", 1},
    };
    for (const Case& c : cases) {
        run(c.script);
        EXPECT_EQ(current(), c.current) << c.script;
        EXPECT_EQ(goods->table.state(), dsBrowse) << c.script;
    }
    expectValidFile();
}

// The typed text reaches its field whenever the table flushes, also for a post the grid did
// not start.
TEST_F(GridEditingTest, TheTablesFlushWritesThePendingText)
{
    buildEditing(NumberedGoods(3));
    run("Right*4 '7'");
    ASSERT_TRUE(grid->hasPendingText());
    goods->table.post();
    EXPECT_FALSE(grid->hasPendingText());
    EXPECT_EQ(StoredGoods(folder.path())[0].cena, 7.0);
    EXPECT_EQ(editorText(), "7.00"); // the editor shows the value as the field gives it
    expectValidFile();
}

} // namespace
} // namespace velkaro::test

namespace velkaro::test {
namespace {

// Paste and cut change the text under the same rules as typing.
TEST_F(GridEditingTest, PasteAndCutFollowTheTypingRules)
{
    buildEditing(NumberedGoods(3));
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("1a"));
    run("Right*3 F2");
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(beeps, 1); // a character Kolicina does not accept: nothing pasted
    EXPECT_EQ(editorText(), "1.00");
    EXPECT_EQ(goods->table.state(), dsBrowse);
    clipboard->setText(QStringLiteral("25"));
    run("Esc Enter");
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(editorText(), "25");
    EXPECT_EQ(goods->table.state(), dsEdit);
    run("Enter");
    EXPECT_EQ(goods->kolicina.asFloat(), 25.0);
    // In Vrednost neither cut nor paste changes anything.
    run("Esc End F2");
    ASSERT_EQ(goods->table.state(), dsBrowse);
    grid->cellEditor()->selectAll();
    key(Qt::Key_X, Qt::ControlModifier);
    key(Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(editorText(), "2.00");
    EXPECT_EQ(goods->table.state(), dsBrowse);
    EXPECT_EQ(beeps, 1);
}

} // namespace
} // namespace velkaro::test
