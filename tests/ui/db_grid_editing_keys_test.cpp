// Grid editing with the keyboard: scenarios of keys pressed on a real grid over a real table
// file, each followed by the table's state, the current record and column, the cell editor,
// the beeps, the failures raised, the records in the file and the checker's verdict on it.
#include "db_grid_editing_fixture.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cmath>

namespace velkaro::test {
namespace {

// The values follow the grid's column order, so each doubles as the index that selectedIndex()
// returns: from Sifra, "Right*4" lands on 4, which is Cena. A change in the order of the columns
// must be made here too, and in the counts of Right and Left in the scripts.
enum Column { Sifra, Naziv, JedMere, Kolicina, Cena, Vrednost };

// The rows below fill this struct with designated initializers, which C++ accepts only in the
// order in which the members are declared. Moving a member therefore breaks the rows that name it.
// A new member needs a default value if the existing rows are to go on meaning what they mean now.
struct KeyScenario {
    const char* name;
    int records;        // NumberedGoods(records): Sifra = Kolicina = n, Cena 2
    // A std::string and not a const char*, because the NazivStopsAt30 row puts its script together
    // at run time from 35 letters, which would otherwise need storage of its own.
    std::string script; // see db_grid_editing_fixture.h
    TDataSetState state;
    // A new record gives -1 only until a Sifra is written to it. With '7' typed on an empty table
    // the text is still in the editor and the value is -1. In DuplicateSifraIsRefusedAtTheMove Tab
    // has written the typed 2, so 2 is expected although the state is dsInsert. An empty table in
    // dsBrowse gives -1 as well.
    int current;        // Sifra of the current record; -1 for a new one
    int column;
    // The codes in the file after the script, compared as a whole list, so that order and count
    // matter too. A 9 inserted while record 3 is current is expected as {1, 2, 3, 9}. A record
    // that was appended but not posted must not appear here.
    std::vector<int> stored;
    // Compared for each row, so a row that leaves it out requires the editor to be closed at the
    // end of its script.
    bool editorOpen = false;
    const char* editorText = nullptr; // checked when set
    // One beep for each refused character: 'xy' in Vrednost expects 2. Digits in Vrednost are
    // dropped without a beep, so '12' there expects 0.
    int beeps = 0;
    const char* failure = ""; // the message the last ! key raised; "*" any message
    // Further checks of the record in memory and of the stored records.
    std::function<void(ViewedGoodsTable&, const std::vector<GoodsRecord>&)> check = {};
    bool readOnly = false;
    MessageButton answer = MessageButton::Ok; // to the delete confirmation
    // Also compared when left at 0, so the rows with Ctrl+Delete on an empty or a read-only table
    // require that no question is asked at all.
    int confirmations = 0;
};

// GoogleTest prints the parameter of a failed test through this operator, and finds it because it
// stands in the same namespace as KeyScenario. Without it the message would show the raw bytes of
// the struct instead of the name and the keys.
std::ostream& operator<<(std::ostream& out, const KeyScenario& s)
{
    return out << s.name << ": " << s.script;
}

// Must stay above Scenarios: both are initialized at run time, in the order of their definitions
// in this file, and the rows copy this vector.
const std::vector<int> Three = {1, 2, 3};

// The value a float field holds now, NAN for null.
double Value(const TField& field)
{
    // NAN is equal to nothing, not even to itself, so a null field fails EXPECT_EQ against any
    // number and cannot pass for a 0. For the same reason an expected null has to be checked with
    // isNull(), as BackspaceEmptiesTheCell does.
    return field.isNull() ? NAN : field.asFloat();
}

// Each row becomes a test with its own grid and file, and its script starts on Sifra of the first
// record with the editor closed. So '40000' with no move before it goes into Sifra of record 1,
// Right*3 reaches Kolicina and Right*4 Cena. A character typed with the editor closed replaces the
// cell's text, while F2 opens the editor with the old text and the caret at its end: '5' gives "5"
// in the first case and "2.005" in the second.
const KeyScenario Scenarios[] = {
    // Typing, Enter, Esc.
    {.name = "TypeCenaAndEnter", .records = 3, .script = "Right*4 '5' Enter", .state = dsEdit, .current = 1,
     .column = Cena, .stored = Three, .check = [](ViewedGoodsTable& g, const auto& stored) {
         EXPECT_EQ(Value(g.cena), 5);
         EXPECT_EQ(Value(g.vrednost), 5); // recomputed at once: 1 x 5
         // Enter writes the text to the record in memory and does not post it, so the file still
         // has the 2 it was built with. It takes a move to another record to store the value, as
         // in DownPostsTheTypedValue.
         EXPECT_EQ(stored[0].cena, 2.0);
     }},
    {.name = "TypeEnterThenEscCancelsTheRecord", .records = 3, .script = "Right*4 '5' Enter Esc", .state = dsBrowse,
     .current = 1, .column = Cena, .stored = Three,
     .check = [](ViewedGoodsTable& g, const auto&) { EXPECT_EQ(Value(g.cena), 2); }},
    {.name = "EscOnceUndoesOnlyTheCell", .records = 3, .script = "Right*3 '7' Tab '9' Esc", .state = dsEdit,
     .current = 1, .column = Cena, .stored = Three, .check = [](ViewedGoodsTable& g, const auto&) {
         // Tab had already written the 7 to the record, so this Esc finds only the '9' typed in
         // Cena to undo. The state stays dsEdit, and the next row needs a second Esc to cancel the
         // record and bring Kolicina back to 1.
         EXPECT_EQ(Value(g.kolicina), 7);
         EXPECT_EQ(Value(g.cena), 2);
     }},
    {.name = "EscTwiceUndoesTheRecord", .records = 3, .script = "Right*3 '7' Tab '9' Esc Esc", .state = dsBrowse,
     .current = 1, .column = Cena, .stored = Three,
     .check = [](ViewedGoodsTable& g, const auto&) { EXPECT_EQ(Value(g.kolicina), 1); }},
    {.name = "EscWithTheEditorOpenRestoresItsText", .records = 3, .script = "Right*4 '77' Esc F2", .state = dsEdit,
     .current = 1, .column = Cena, .stored = Three, .editorOpen = true, .editorText = "2.00"},
    {.name = "DownPostsTheTypedValue", .records = 3, .script = "Right*4 '5' Down", .state = dsBrowse, .current = 2,
     .column = Cena, .stored = Three,
     .check = [](ViewedGoodsTable&, const auto& stored) { EXPECT_EQ(stored[0].cena, 5.0); }},
    {.name = "BackspaceEmptiesTheCell", .records = 3, .script = "Right*3 BS Enter", .state = dsEdit, .current = 1,
     .column = Kolicina, .stored = Three,
     .check = [](ViewedGoodsTable& g, const auto&) { EXPECT_TRUE(g.kolicina.isNull()); }},
    {.name = "ExponentIsTyped", .records = 3, .script = "Right*3 '1e2' Enter", .state = dsEdit, .current = 1,
     .column = Kolicina, .stored = Three,
     .check = [](ViewedGoodsTable& g, const auto&) { EXPECT_EQ(Value(g.kolicina), 100); }},
    {.name = "TypedTextReplacesTheSelection", .records = 3, .script = "Right*3 '4'", .state = dsEdit, .current = 1,
     .column = Kolicina, .stored = Three, .editorOpen = true, .editorText = "4"},
    {.name = "F2PutsTheCaretAtTheEnd", .records = 3, .script = "Right*4 F2 '5'", .state = dsEdit, .current = 1,
     .column = Cena, .stored = Three, .editorOpen = true, .editorText = "2.005"},
    {.name = "NazivStopsAt30", .records = 3, .script = "Right '" + std::string(35, 'n') + "'", .state = dsEdit,
     .current = 1, .column = Naziv, .stored = Three, .editorOpen = true,
     .editorText = "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
    {.name = "JedMereStopsAt3", .records = 3, .script = "Right*2 'abcdef'", .state = dsEdit, .current = 1,
     .column = JedMere, .stored = Three, .editorOpen = true, .editorText = "abc"},
    // Up on the first record posts it; the record stays current, and so the editor stays open.
    {.name = "EnteredNazivIsStored", .records = 3, .script = "Right 'Nails' Up", .state = dsBrowse, .current = 1,
     .column = Naziv, .stored = Three, .editorOpen = true, .editorText = "Nails",
     .check = [](ViewedGoodsTable&, const auto& stored) { EXPECT_EQ(stored[0].naziv, "Nails"); }},

    // Keys that leave the text as it is start no editing: no edit state, no lock, nothing pending.
    {.name = "DeleteAtTheEndChangesNothing", .records = 3, .script = "Right*4 F2 Del", .state = dsBrowse,
     .current = 1, .column = Cena, .stored = Three, .editorOpen = true, .editorText = "2.00"},
    {.name = "BackspaceAtTheStartChangesNothing", .records = 3, .script = "Right*4 F2 Home BS", .state = dsBrowse,
     .current = 1, .column = Cena, .stored = Three, .editorOpen = true, .editorText = "2.00"},
    {.name = "UndoWithNothingToUndoChangesNothing", .records = 3, .script = "Right*4 F2 C-Z", .state = dsBrowse,
     .current = 1, .column = Cena, .stored = Three, .editorOpen = true, .editorText = "2.00"},
    {.name = "CutWithNothingSelectedChangesNothing", .records = 3, .script = "Right*4 F2 C-X", .state = dsBrowse,
     .current = 1, .column = Cena, .stored = Three, .editorOpen = true, .editorText = "2.00"},
    {.name = "TypingIntoAFullJedMereChangesNothing", .records = 3, .script = "Right*2 F2 'x'", .state = dsBrowse,
     .current = 1, .column = JedMere, .stored = Three, .editorOpen = true, .editorText = "kom"},
    {.name = "BackspaceOnAnEmptyCellOpensTheEditorOnly", .records = 3, .script = "Right*3 BS Down Up BS",
     .state = dsBrowse, .current = 1, .column = Kolicina, .stored = Three, .editorOpen = true, .editorText = ""},
    {.name = "TheFirstChangingKeyStartsEditing", .records = 3, .script = "Right*4 F2 Del Home Del", .state = dsEdit,
     .current = 1, .column = Cena, .stored = Three, .editorOpen = true, .editorText = ".00"},
    {.name = "UndoAfterTypingChangesTheTextBack", .records = 3, .script = "Right*4 F2 '5' C-Z", .state = dsEdit,
     .current = 1, .column = Cena, .stored = Three, .editorOpen = true, .editorText = "2.00"},
    // The caret still moves as the key moves it: typing the selected text again, then more.
    {.name = "RetypingTheSelectedTextMovesTheCaret", .records = 3, .script = "Right*3 Enter '1' '5'",
     .state = dsEdit, .current = 1, .column = Kolicina, .stored = Three, .editorOpen = true, .editorText = "15"},

    // Refused characters and cells that cannot change.
    {.name = "LetterInKolicinaBeeps", .records = 3, .script = "Right*3 'a'", .state = dsBrowse, .current = 1,
     .column = Kolicina, .stored = Three, .beeps = 1},
    {.name = "CommaInSifraBeeps", .records = 3, .script = "','", .state = dsBrowse, .current = 1, .column = Sifra,
     .stored = Three, .beeps = 1},
    {.name = "DigitsInVrednostAreDroppedSilently", .records = 3, .script = "End '12'", .state = dsBrowse, .current = 1,
     .column = Vrednost, .stored = Three},
    {.name = "LettersInVrednostBeep", .records = 3, .script = "End 'xy'", .state = dsBrowse, .current = 1,
     .column = Vrednost, .stored = Three, .beeps = 2},
    {.name = "F2InVrednostShowsTheValueOnly", .records = 3, .script = "End F2 '3' BS", .state = dsBrowse, .current = 1,
     .column = Vrednost, .stored = Three, .editorOpen = true, .editorText = "2.00"},
    {.name = "ReadOnlyTableTakesNoTyping", .records = 3, .script = "Right*3 '4' BS", .state = dsBrowse, .current = 1,
     .column = Kolicina, .stored = Three, .readOnly = true},
    {.name = "ReadOnlyTableStillBeepsForRefusedCharacters", .records = 3, .script = "Right*3 'q'", .state = dsBrowse,
     .current = 1, .column = Kolicina, .stored = Three, .beeps = 1, .readOnly = true},

    // Moving down and up.
    {.name = "DownOnTheLastRecordAppends", .records = 3, .script = "C-End Down", .state = dsInsert, .current = -1,
     .column = Sifra, .stored = Three},
    {.name = "UpFromAnUntouchedAppendedRecordDropsIt", .records = 3, .script = "C-End Down Up", .state = dsBrowse,
     .current = 3, .column = Sifra, .stored = Three},
    // The editor closes only when another record becomes current.
    {.name = "UpOnTheFirstRecordKeepsTheEditorOpen", .records = 3, .script = "Right*4 F2 Up", .state = dsBrowse,
     .current = 1, .column = Cena, .stored = Three, .editorOpen = true, .editorText = "2.00"},
    {.name = "CtrlUpInTheFirstRowKeepsTheEditorOpen", .records = 3, .script = "Right*4 F2 C-Up C-PgUp",
     .state = dsBrowse, .current = 1, .column = Cena, .stored = Three, .editorOpen = true, .editorText = "2.00"},
    {.name = "PageUpOnTheFirstRecordKeepsTheEditorOpen", .records = 3, .script = "Right*4 F2 PgUp",
     .state = dsBrowse, .current = 1, .column = Cena, .stored = Three, .editorOpen = true, .editorText = "2.00"},
    {.name = "PageDownOnTheLastRecordKeepsTheEditorOpen", .records = 3, .script = "C-End Right*4 F2 PgDn C-Down",
     .state = dsBrowse, .current = 3, .column = Cena, .stored = Three, .editorOpen = true, .editorText = "2.00"},
    {.name = "DownOnAnUntouchedAppendedRecordKeepsTheEditorOpen", .records = 3, .script = "C-End Down F2 Down",
     .state = dsInsert, .current = -1, .column = Sifra, .stored = Three, .editorOpen = true, .editorText = ""},
    {.name = "ReadOnlyDownOnTheLastRecordKeepsTheEditorOpen", .records = 3, .script = "C-End F2 Down",
     .state = dsBrowse, .current = 3, .column = Sifra, .stored = Three, .editorOpen = true, .editorText = "3",
     .readOnly = true},
    {.name = "UpToAnotherRecordClosesTheEditor", .records = 3, .script = "Down Right*4 F2 Up", .state = dsBrowse,
     .current = 1, .column = Cena, .stored = Three},
    {.name = "UpFromAnAppendedRecordClosesTheEditor", .records = 3, .script = "C-End Down F2 Up", .state = dsBrowse,
     .current = 3, .column = Sifra, .stored = Three},
    {.name = "DownOnAnUntouchedAppendedRecordStays", .records = 3, .script = "C-End Down Down", .state = dsInsert,
     .current = -1, .column = Sifra, .stored = Three,
     .check = [](ViewedGoodsTable& g, const auto&) { EXPECT_EQ(g.heldCodes(), (std::vector<int>{1, 2, 3, -1})); }},
    {.name = "InsertThenDownDropsTheNewRecord", .records = 3, .script = "Down Ins Down", .state = dsBrowse,
     .current = 2, .column = Sifra, .stored = Three},
    {.name = "InsertTypedThenUpPosts", .records = 3, .script = "Down*2 Ins '9' Up", .state = dsBrowse, .current = 3,
     .column = Sifra, .stored = {1, 2, 3, 9}},
    {.name = "AppendedTypedThenDownPostsAndAppendsAgain", .records = 3, .script = "C-End Down '8' Down",
     .state = dsInsert, .current = -1, .column = Sifra, .stored = {1, 2, 3, 8}},
    {.name = "EmptyTableTypingStartsARecord", .records = 0, .script = "'7'", .state = dsInsert, .current = -1,
     .column = Sifra, .stored = {}, .editorOpen = true, .editorText = "7"},
    {.name = "EmptyTableDownAppends", .records = 0, .script = "Down", .state = dsInsert, .current = -1,
     .column = Sifra, .stored = {}},
    {.name = "EmptyTableTypedRecordIsPosted", .records = 0, .script = "'7' Tab 'Screw' Enter Up", .state = dsBrowse,
     .current = 7, .column = Naziv, .stored = {7}},
    {.name = "ReadOnlyDownAtTheEndAppendsNothing", .records = 3, .script = "C-End Down", .state = dsBrowse,
     .current = 3, .column = Sifra, .stored = Three, .readOnly = true},
    {.name = "ReadOnlyInsertDoesNothing", .records = 3, .script = "Ins", .state = dsBrowse, .current = 1,
     .column = Sifra, .stored = Three, .readOnly = true},

    // Columns and Tab.
    {.name = "EndGoesToVrednost", .records = 3, .script = "End", .state = dsBrowse, .current = 1, .column = Vrednost,
     .stored = Three},
    {.name = "RightStopsAtTheLastColumn", .records = 3, .script = "Right*8", .state = dsBrowse, .current = 1,
     .column = Vrednost, .stored = Three},
    {.name = "LeftStopsAtTheFirstColumn", .records = 3, .script = "Right Left*3", .state = dsBrowse, .current = 1,
     .column = Sifra, .stored = Three},
    {.name = "HomeAndCtrlLeftGoToTheFirstColumn", .records = 3, .script = "End Home Right*2 C-Left", .state = dsBrowse,
     .current = 1, .column = Sifra, .stored = Three},
    {.name = "CtrlRightGoesToTheLastColumn", .records = 3, .script = "C-Right", .state = dsBrowse, .current = 1,
     .column = Vrednost, .stored = Three},
    {.name = "TabFromCenaGoesToTheNextSifra", .records = 3, .script = "Right*4 Tab", .state = dsBrowse, .current = 2,
     .column = Sifra, .stored = Three},
    {.name = "TabFromVrednostGoesToTheNextSifra", .records = 3, .script = "End Tab", .state = dsBrowse, .current = 2,
     .column = Sifra, .stored = Three},
    {.name = "ShiftTabFromSifraGoesToThePreviousCena", .records = 3, .script = "Down BTab", .state = dsBrowse,
     .current = 1, .column = Cena, .stored = Three},
    {.name = "ShiftTabOnTheFirstRecordStaysInIt", .records = 3, .script = "BTab", .state = dsBrowse, .current = 1,
     .column = Cena, .stored = Three},
    {.name = "AltTabDoesNothing", .records = 3, .script = "A-Tab", .state = dsBrowse, .current = 1, .column = Sifra,
     .stored = Three},
    {.name = "TabThroughTheLastRecordAppends", .records = 3, .script = "C-End Right*4 Tab", .state = dsInsert,
     .current = -1, .column = Sifra, .stored = Three},
    {.name = "TabCyclesInAnUntouchedAppendedRecord", .records = 3, .script = "C-End Right*4 Tab Tab*5",
     .state = dsInsert, .current = -1, .column = Sifra, .stored = Three},
    {.name = "ShiftTabFromAnAppendedRecordDropsIt", .records = 3, .script = "C-End Down BTab", .state = dsBrowse,
     .current = 3, .column = Cena, .stored = Three},
    {.name = "TabWritesTheCellAndKeepsEditing", .records = 3, .script = "Right*3 '6' Tab", .state = dsEdit,
     .current = 1, .column = Cena, .stored = Three,
     .check = [](ViewedGoodsTable& g, const auto&) { EXPECT_EQ(Value(g.vrednost), 12); }},

    // Refused text: the action stops, the text stays pending in the open editor.
    {.name = "RefusedTextStopsDown", .records = 3, .script = "Right*3 '+' !Down", .state = dsEdit, .current = 1,
     .column = Kolicina, .stored = Three, .editorOpen = true, .editorText = "+",
     .failure = "'+' is not a valid floating point value for field 'Kolicina'"},
    {.name = "RefusedTextStopsTab", .records = 3, .script = "Right*3 '1-' !Tab", .state = dsEdit, .current = 1,
     .column = Kolicina, .stored = Three, .editorOpen = true, .editorText = "1-",
     .failure = "'1-' is not a valid floating point value for field 'Kolicina'"},
    {.name = "RefusedTextStopsEnter", .records = 3, .script = "Right*4 'e' !Enter", .state = dsEdit, .current = 1,
     .column = Cena, .stored = Three, .editorOpen = true, .editorText = "e",
     .failure = "'e' is not a valid floating point value for field 'Cena'"},
    {.name = "RefusedTextStopsCtrlPageDown", .records = 3, .script = "'--' !C-PgDn", .state = dsEdit, .current = 1,
     .column = Sifra, .stored = Three, .editorOpen = true, .editorText = "--",
     .failure = "'--' is not a valid integer value for field 'Sifra'"},
    {.name = "SifraOutOfRangeIsRefused", .records = 3, .script = "'40000' !Down", .state = dsEdit, .current = 1,
     .column = Sifra, .stored = Three, .editorOpen = true, .editorText = "40000",
     .failure = "40000 is not a valid value for field 'Sifra'. The allowed range is -32768 to 32767"},
    {.name = "OverflowIsRefused", .records = 3, .script = "Right*4 '1e400' !Down", .state = dsEdit, .current = 1,
     .column = Cena, .stored = Three, .editorOpen = true, .editorText = "1e400",
     .failure = "Floating point overflow"},
    {.name = "RefusedTextThenEscKeepsTheEdit", .records = 3, .script = "Right*3 '+' !Down Esc", .state = dsEdit,
     .current = 1, .column = Kolicina, .stored = Three,
     .failure = "'+' is not a valid floating point value for field 'Kolicina'",
     .check = [](ViewedGoodsTable& g, const auto&) { EXPECT_EQ(Value(g.kolicina), 1); }},
    {.name = "RefusedTextCorrectedThenDown", .records = 3, .script = "Right*3 '+' !Down BS '4' Down",
     .state = dsBrowse, .current = 2, .column = Kolicina, .stored = Three,
     .failure = "'+' is not a valid floating point value for field 'Kolicina'",
     .check = [](ViewedGoodsTable&, const auto& stored) { EXPECT_EQ(stored[0].kolicina, 4.0); }},
    {.name = "CtrlEndInTheEditorMovesTheCaret", .records = 3, .script = "Right*4 F2 Home C-End '1'", .state = dsEdit,
     .current = 1, .column = Cena, .stored = Three, .editorOpen = true, .editorText = "2.001"},
    {.name = "HomeInTheEditorMovesTheCaret", .records = 3, .script = "Right*4 F2 Home '1'", .state = dsEdit,
     .current = 1, .column = Cena, .stored = Three, .editorOpen = true, .editorText = "12.00"},

    // A post the engine refuses: the move stops, the record keeps its values.
    {.name = "DuplicateSifraIsRefusedAtTheMove", .records = 3, .script = "C-End Down '2' Tab 'Dup' !Up",
     .state = dsInsert, .current = 2, .column = Naziv, .stored = Three, .editorOpen = true, .editorText = "Dup",
     .failure = "*", .check = [](ViewedGoodsTable& g, const auto&) { EXPECT_EQ(g.naziv.asString(), "Dup"); }},
    {.name = "DuplicateSifraCorrected", .records = 3, .script = "C-End Down '2' Tab 'Dup' !Up BTab '5' Up",
     .state = dsBrowse, .current = 3, .column = Sifra, .stored = {1, 2, 3, 5}, .failure = "*"},
    {.name = "DuplicateSifraDroppedWithEsc", .records = 3, .script = "C-End Down '2' !Up Esc", .state = dsBrowse,
     .current = 3, .column = Sifra, .stored = Three, .failure = "*"},

    // Ctrl+Delete and its confirmation.
    {.name = "CtrlDeleteAnsweredOkDeletes", .records = 3, .script = "Down C-Del", .state = dsBrowse, .current = 3,
     .column = Sifra, .stored = {1, 3}, .confirmations = 1},
    {.name = "CtrlDeleteAnsweredCancelKeeps", .records = 3, .script = "Down C-Del", .state = dsBrowse, .current = 2,
     .column = Sifra, .stored = Three, .answer = MessageButton::Cancel, .confirmations = 1},
    {.name = "CtrlDeleteOfTheLastRecord", .records = 3, .script = "C-End C-Del", .state = dsBrowse, .current = 2,
     .column = Sifra, .stored = {1, 2}, .confirmations = 1},
    {.name = "CtrlDeleteOfANewRecordOnlyDropsIt", .records = 3, .script = "C-End Down C-Del", .state = dsBrowse,
     .current = 3, .column = Sifra, .stored = Three, .confirmations = 1},
    {.name = "CtrlDeleteWhileEditingDropsTheChanges", .records = 3, .script = "Right*3 '9' C-Del", .state = dsBrowse,
     .current = 2, .column = Kolicina, .stored = {2, 3}, .confirmations = 1},
    {.name = "CtrlDeleteOnAnEmptyTableDoesNothing", .records = 0, .script = "C-Del", .state = dsBrowse, .current = -1,
     .column = Sifra, .stored = {}},
    {.name = "CtrlDeleteOnAReadOnlyTableDoesNothing", .records = 3, .script = "C-Del", .state = dsBrowse, .current = 1,
     .column = Sifra, .stored = Three, .readOnly = true},
};

// Adds the parameter to the shared fixture. It has to be a class of its own because
// GridEditingTest is used with TEST_F further down, and GoogleTest does not let one suite name
// stand for two different fixture classes.
class GridKeyScenario : public GridEditingTest, public ::testing::WithParamInterface<KeyScenario> {};

// Runs the row's script, then compares from the outside in: first the table and the grid, then the
// messages raised and the questions asked, and at the end the records in the file and the
// checker's verdict. The EXPECT checks do not stop the test, so one run shows each difference of a
// row, up to the count of confirmations, which does stop it.
TEST_P(GridKeyScenario, LeavesTheTableAndTheFileAsExpected)
{
    const KeyScenario& s = GetParam();
    // Has to be set before the script runs, because C-Del asks its question and gets the answer in
    // the middle of it.
    answer_ = s.answer;
    buildEditing(NumberedGoods(s.records), s.readOnly);
    run(s.script);

    EXPECT_EQ(goods_->table.state(), s.state);
    EXPECT_EQ(current(), s.current);
    EXPECT_EQ(grid_->selectedIndex(), s.column);
    EXPECT_EQ(grid_->editorOpen(), s.editorOpen);
    if (s.editorText) {
        // Both sides are made std::string so that the characters are compared and GoogleTest
        // prints them as text when they differ.
        EXPECT_EQ(editorText().toStdString(), std::string(s.editorText));
    }
    EXPECT_EQ(beeps_, s.beeps);
    // back() must not be called on an empty list, so a script that recorded no failure is taken to
    // have raised an empty message.
    const QString raised = failures_.empty() ? QString() : failures_.back();
    // "*" stands for the refusals of a duplicate Sifra, where some message is required but its
    // wording is left open. The conversion to std::string matters: == between two const char*
    // would compare addresses.
    if (std::string(s.failure) == "*") {
        EXPECT_FALSE(raised.isEmpty());
    } else {
        EXPECT_EQ(raised.toStdString(), std::string(s.failure));
    }
    // A failure shows one error box; nothing else does.
    EXPECT_EQ(errorBoxes().size(), failures_.size() - failures_.count(QString()));
    // A wrong count ends the test here, before the requests are looked at and before the file is
    // read.
    ASSERT_EQ(confirmations().size(), s.confirmations);
    // The question must be the same whichever answer the row gives: the deletion is proposed as
    // the default, and Esc stands for Cancel.
    for (const MessageRequest& request : confirmations()) {
        EXPECT_EQ(request.title, "Confirm");
        EXPECT_EQ(request.text, "Delete record?");
        EXPECT_EQ(request.icon, MessageIcon::Question);
        EXPECT_EQ(request.defaultButton, MessageButton::Ok);
        EXPECT_EQ(request.escapeButton, MessageButton::Cancel);
        // window() is the top-level widget that the grid sits in, so the box has to belong to that
        // and not to some widget inside it.
        EXPECT_EQ(request.owner.data(), grid_->window());
        EXPECT_EQ(request.place, MessagePlace::ScreenCentre);
    }
    // Read from the folder while goods_ still holds the table, so a posted record has to be in the
    // file without the table being closed first, and an edit that was not posted must not be
    // there.
    const std::vector<GoodsRecord> stored = StoredGoods(folder_.path());
    EXPECT_EQ(StoredCodes(folder_.path()), s.stored);
    // Calling an empty std::function throws std::bad_function_call, and the rows without further
    // checks leave it empty.
    if (s.check)
        s.check(*goods_, stored);
    // The checker is run for each row, also where the script ends with an edit or an appended
    // record that is not posted: the file has to be valid at that moment too.
    expectValidFile(s.name);
}

// The row's name becomes the last part of the test's name, as in
// Keys/GridKeyScenario.LeavesTheTableAndTheFileAsExpected/EndGoesToVrednost. GoogleTest therefore
// needs each name to be unique and made of letters, digits and underscores, with no spaces or
// hyphens.
INSTANTIATE_TEST_SUITE_P(Keys, GridKeyScenario, ::testing::ValuesIn(Scenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// Moves by pages and to the rows shown, in a table longer than the grid.
TEST_F(GridEditingTest, PageAndRowMovesFollowTheVisibleRows)
{
    // The table has to hold at least two full pages, because the cases expect record 2 * rows to
    // exist. With more than 30 visible rows the second PgDn would stop at 60 and the expected
    // numbers would no longer hold.
    buildEditing(NumberedGoods(60));
    const int rows = grid_->visibleRowCount();
    // Down*2 leads to record 3, and C-Down must still have a lower row to go to. With 3 visible
    // rows it would already be at the bottom and the case would show nothing.
    ASSERT_GT(rows, 3);
    struct Case {
        const char* script;
        int current;
    };
    // The cases form one walk: each starts from the record and the scroll position that the one
    // before it left, so they cannot be reordered or run alone. With 10 visible rows the current
    // record goes 11, 1, 1, 10, 10, 20, 11, 20, 11, 60, 60, 1. After the 20 the grid shows records
    // 11 to 20, which is why C-Up then gives 11.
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
        // None of these keys may start an edit or append a record. PgDn on record 60 in particular
        // has to stay in dsBrowse, where Down on the last record would append.
        EXPECT_EQ(goods_->table.state(), dsBrowse) << c.script;
    }
    expectValidFile();
}

// The typed text reaches its field whenever the table flushes, also for a post the grid did
// not start.
TEST_F(GridEditingTest, TheTablesFlushWritesThePendingText)
{
    buildEditing(NumberedGoods(3));
    // No Enter follows the 7, so it exists only as text in the editor and the field has not
    // received it yet.
    run("Right*4 '7'");
    // Without pending text the post below would have nothing to fetch and the rest of the test
    // would prove nothing, so the test stops here in that case.
    ASSERT_TRUE(grid_->hasPendingText());
    // Called on the table directly, past the grid's keys. The text can reach the field only if the
    // table asks the grid for it while posting.
    goods_->table.post();
    EXPECT_FALSE(grid_->hasPendingText());
    EXPECT_EQ(StoredGoods(folder_.path())[0].cena, 7.0);
    EXPECT_EQ(editorText(), "7.00"); // the editor shows the value as the field gives it
    expectValidFile();
}

} // namespace
} // namespace velkaro::test

namespace velkaro::test {
namespace {

// Paste and cut change the text where the cell can be changed. Pasted text goes into the
// editor as it is, with no beep; the field judges it when it is written, with its own message.
TEST_F(GridEditingTest, PasteGoesInAsItIsAndTheFieldJudgesItOnWrite)
{
    buildEditing(NumberedGoods(3));
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The letter is chosen because typing an 'a' in Kolicina beeps and is refused. If the paste
    // went through the same filter as the keys, the editor would not show "1a" and the count of
    // beeps would not be 0.
    clipboard->setText(QStringLiteral("1a"));
    // Enter opens the editor with its text selected, so the paste replaces all of it and leaves
    // exactly "1a".
    run("Right*3 Enter C-V");
    EXPECT_EQ(beeps_, 0);
    EXPECT_EQ(editorText(), "1a");
    EXPECT_EQ(goods_->table.state(), dsEdit);
    EXPECT_TRUE(grid_->hasPendingText());
    run("!Enter");
    EXPECT_EQ(failures_.back().toStdString(), "'1a' is not a valid floating point value for field 'Kolicina'");
    EXPECT_TRUE(grid_->editorOpen());
    EXPECT_EQ(editorText(), "1a"); // kept, still pending, for the user to correct
    EXPECT_TRUE(grid_->hasPendingText());
    // The refused write must not touch the field: it still has the 1 of the first record, while
    // the editor keeps "1a".
    EXPECT_EQ(goods_->kolicina.asFloat(), 1.0);

    // Shift+Insert pastes too; a text the field takes is stored.
    clipboard->setText(QStringLiteral("25"));
    // C-A selects the refused "1a" so that the paste replaces it and is not added to it. Enter
    // then writes 25 to the field, and Down posts the record and makes record 2 current.
    run("C-A S-Ins Enter Down");
    EXPECT_EQ(StoredGoods(folder_.path())[0].kolicina, 25.0);

    // Ctrl+X cuts the selected text into the clipboard and starts editing.
    run("Up Left*2 Enter C-X");
    // Up returns to record 1, and two steps left of Kolicina is Naziv. Enter selects the whole
    // text there, so the cut takes all of it; after F2 nothing is selected and C-X would change
    // nothing.
    EXPECT_EQ(clipboard->text(), "Article 1");
    EXPECT_EQ(editorText(), "");
    EXPECT_EQ(goods_->table.state(), dsEdit);
    // The first Esc gives up the emptied text and the second cancels the record, so the name is
    // not lost. The steps below recognize a key without effect by the state dsBrowse, so the test
    // goes on only from that state.
    run("Esc Esc");
    ASSERT_EQ(goods_->table.state(), dsBrowse);

    // A paste that changes nothing starts nothing: an empty clipboard, the caret at the end.
    clipboard->clear();
    // Right*3 leads from Naziv to Cena, and F2 places the caret at the end with nothing selected.
    // With a selection, even an empty paste might have text to remove.
    run("Right*3 F2 C-V S-Ins");
    EXPECT_EQ(editorText(), "2.00");
    EXPECT_EQ(goods_->table.state(), dsBrowse);

    // In Vrednost, which cannot be changed, cut and paste are ignored, without a beep.
    clipboard->setText(QStringLiteral("ab"));
    // Esc closes the editor left open on Cena before End moves to Vrednost. C-A selects the value
    // first, so that the cut has something it could take and the pastes something they could
    // replace.
    run("Esc End F2 C-A C-X S-Ins C-V");
    EXPECT_EQ(editorText(), "50.00"); // 25 x 2
    // A cut that left the cell alone but still copied it would have put "50.00" here.
    EXPECT_EQ(clipboard->text(), "ab");
    EXPECT_EQ(goods_->table.state(), dsBrowse);
    EXPECT_EQ(beeps_, 0);
    // The only box of the whole test comes from the Enter that was refused with "1a"; the pastes
    // and the cuts, also those ignored in Vrednost, add none.
    EXPECT_EQ(errorBoxes().size(), 1);
    expectValidFile();
}

} // namespace
} // namespace velkaro::test
