// Test helpers for grid editing: the grid's window over a real table file (db_grid_fixture.h),
// keys pressed as the user presses them, written as a short script ("Right*4 '5' Enter"), a
// beep counter, the delete confirmation answered by a responder, and the file checked with
// the table checker after every scenario.
//
// Script words: Up Down Left Right Home End PgUp PgDn Tab BTab (Shift+Tab) Ins Del Esc Enter
// F2 BS and the letters A to Z (for C-Z, C-X and the like), with C- (Ctrl), S- (Shift) and
// A- (Alt) in front; 'text' types each character; *n
// repeats a word. A word marked ! is expected to fail: the grid reports the failure in the
// error box, which the fixture's responder answers; the box's text is kept in `failures_`
// ("" when no box came). Every message box goes to that responder, which answers `answer_`.
#pragma once

#include "data/storage/check/table_check.h"
#include "db_grid_fixture.h"
#include "ui/grid_cell_editor.h"
#include "ui/message_box.h"

#include <QKeyEvent>

#include <map>
#include <sstream>

namespace velkaro::test {

class GridEditingTest : public GridTest {
protected:
    void buildEditing(const std::vector<GoodsRecord>& rows, bool readOnly = false)
    {
        responder_ = std::make_unique<ScopedMessageResponder>([this](const MessageRequest&) { return answer_; });
        build(rows, QSize(561, 225), readOnly);
        grid_->setBeepHandler([this] { ++beeps_; });
        focusGrid();
    }

    // The texts of the error boxes shown so far, and how many delete confirmations were asked.
    QStringList errorBoxes() const
    {
        QStringList texts;
        for (const MessageRequest& request : responder_->requests())
            if (request.icon == MessageIcon::Error)
                texts << request.text;
        return texts;
    }
    QList<MessageRequest> confirmations() const
    {
        QList<MessageRequest> asked;
        for (const MessageRequest& request : responder_->requests())
            if (request.title == "Confirm")
                asked << request;
        return asked;
    }

    // Runs `step`, which should fail, and keeps the error box's text.
    template <typename Step> void expectFailure(Step step)
    {
        const qsizetype before = errorBoxes().size();
        step();
        const QStringList after = errorBoxes();
        failures_.push_back(after.size() > before ? after.back() : QString());
    }

    // The widget that has the keyboard focus: the grid or its cell editor.
    QWidget* target()
    {
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus == grid_ || focus == grid_->cellEditor()) << "focus is elsewhere";
        return focus ? focus : grid_;
    }

    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(target(), k, modifiers); }

    void typeText(const std::string& text)
    {
        for (char c : text)
            QTest::keyClick(target(), c);
    }

    // Runs a script (see the header comment).
    void run(const std::string& script)
    {
        static const std::map<std::string, Qt::Key> keys = {
            {"Up", Qt::Key_Up},         {"Down", Qt::Key_Down},     {"Left", Qt::Key_Left},
            {"Right", Qt::Key_Right},   {"Home", Qt::Key_Home},     {"End", Qt::Key_End},
            {"PgUp", Qt::Key_PageUp},   {"PgDn", Qt::Key_PageDown}, {"Tab", Qt::Key_Tab},
            {"BTab", Qt::Key_Backtab},  {"Ins", Qt::Key_Insert},    {"Del", Qt::Key_Delete},
            {"Esc", Qt::Key_Escape},    {"Enter", Qt::Key_Return},  {"F2", Qt::Key_F2},
            {"BS", Qt::Key_Backspace},
        };
        std::istringstream words(script);
        std::string word;
        while (words >> word) {
            int times = 1;
            if (const auto star = word.rfind('*'); star != std::string::npos && star > 0 && word[0] != '\'') {
                times = std::stoi(word.substr(star + 1));
                word.resize(star);
            }
            const bool raises = word[0] == '!';
            if (raises)
                word.erase(0, 1);
            for (int i = 0; i < times; ++i) {
                if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'') {
                    typeText(word.substr(1, word.size() - 2));
                    continue;
                }
                Qt::KeyboardModifiers modifiers;
                std::string name = word;
                while (name.size() > 2 && name[1] == '-') {
                    modifiers |= name[0] == 'C' ? Qt::ControlModifier
                                 : name[0] == 'S' ? Qt::ShiftModifier
                                                  : Qt::AltModifier;
                    name.erase(0, 2);
                }
                Qt::Key k;
                if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') {
                    k = Qt::Key(Qt::Key_A + (name[0] - 'A'));
                } else {
                    const auto found = keys.find(name);
                    ASSERT_NE(found, keys.end()) << "unknown key " << word;
                    k = found->second;
                }
                if (k == Qt::Key_Backtab)
                    modifiers |= Qt::ShiftModifier;
                if (raises)
                    expectFailure([&] { key(k, modifiers); });
                else
                    key(k, modifiers);
            }
        }
    }

    // The table file is valid as the checker sees it.
    void expectValidFile(const std::string& context = {})
    {
        const std::vector<storage::check::Problem> problems = storage::check::CheckTable(folder_.file("Robe.db")).problems;
        std::string all;
        for (const storage::check::Problem& problem : problems)
            all += problem.line() + "\n";
        EXPECT_TRUE(problems.empty()) << context << "\n" << all;
    }

    // Sifra of the current record, -1 for none (a new record).
    int current() const { return goods_->sifra.isNull() ? -1 : goods_->sifra.asInteger(); }
    QString editorText() const { return grid_->cellEditor()->text(); }

    void TearDown() override
    {
        GridTest::TearDown();
        responder_.reset();
    }

    std::unique_ptr<ScopedMessageResponder> responder_;
    MessageButton answer_ = MessageButton::Ok;
    int beeps_ = 0;
    QStringList failures_;
};

} // namespace velkaro::test
