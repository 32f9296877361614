// WindowScrollBars: a window's own scroll bars, shown while its client area is smaller than
// its controls need (AutoScroll). What they need is measured from the controls' unscrolled
// places: the right edge of the rightmost control and the bottom edge of the lowest one. A bar
// is shown for each direction that does not fit (showing one narrows the room for the other),
// along the window's right or bottom edge, above the controls (with a plain square where the
// two meet); scrolling moves every control
// by the distance scrolled, so the client area is a view onto the whole layout. Shrinking the
// need or growing the window hides a bar and moves the controls back.
//
// The bars are not components of the window: they never take the keyboard focus, are not in
// its tab order and are not moved themselves. Everything is kept in step through an event
// filter on the window and its controls (resizes, moves, controls shown, hidden, added).
#pragma once

#include <QObject>
#include <QPoint>
#include <QSize>

class QScrollBar;
class QWidget;

namespace velkaro {

class WindowScrollBars : public QObject {
    Q_OBJECT

public:
    // Belongs to `window` (its Qt parent).
    explicit WindowScrollBars(QWidget& window);

    // Off: both bars hidden and the controls back in their unscrolled places.
    bool enabled() const { return enabled_; }
    void setEnabled(bool value);

    QScrollBar* horizontalBar() const { return horizontal_; }
    QScrollBar* verticalBar() const { return vertical_; }
    QWidget* corner() const { return corner_; }
    // The size the controls need, in unscrolled places.
    QSize neededSize() const;

    // Recomputes which bars show, their ranges and places.
    void update();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isControl(const QObject* object) const;
    void watch(QObject* child);
    void scrollTo(QPoint offset);

    QWidget& window_;
    QScrollBar* horizontal_;
    QScrollBar* vertical_;
    QWidget* corner_; // the square where both bars meet, in the window's colour
    QPoint offset_;
    bool enabled_ = true;
    bool moving_ = false;
    bool updating_ = false;
};

} // namespace velkaro
