// GridCellEditor: the grid's one-line editor over its current cell. A borderless QLineEdit,
// a child of the grid's viewport, that the grid opens, places, fills and closes. It decides
// nothing itself: every key, every text an input method commits and every change of focus
// goes to the grid first (TDBGrid), which either handles the key as a grid command, applies
// it to the text (applyKey) or drops it. So the rules for what may change a cell live in one
// place, and the editor cannot change a cell's text behind them: it has no context menu, no
// drag and drop and no middle-button paste. Mouse presses ask the grid too, which tells the
// second press of a double click (that one does nothing).
//
// The editor belongs to its grid; the grid calls detach() when it is destroyed, after which
// the editor hands nothing on.
#pragma once

#include <QLineEdit>

namespace velkaro {

class TDBGrid;

class GridCellEditor : public QLineEdit {
    Q_OBJECT

public:
    GridCellEditor(TDBGrid& grid, QWidget* parent);

    // Applies `event` to the text and caret as a plain line editor would.
    void applyKey(QKeyEvent* event);
    // The same, with the text protected: caret moves, selection and copying only.
    void applyKeyWithoutChange(QKeyEvent* event);
    // Applies `event` and returns true when it leaves the text as it is (so only the caret and
    // the selection move, as a plain line editor would move them); returns false, changing
    // nothing, for a key that would change the text.
    bool applyKeyIfTextStays(QKeyEvent* event);
    // Whether the whole text is selected (an empty text counts as selected).
    bool wholeTextSelected() const;

    void detach() { grid_ = nullptr; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    TDBGrid* grid_;
    // The button of a press the editor left out (the second press of a double click).
    Qt::MouseButton ignoredButton_ = Qt::NoButton;
};

} // namespace velkaro
