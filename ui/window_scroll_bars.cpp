/*
 * Scrolls a window by moving its child widgets, with no viewport in between. Events caught by the
 * filter lead to a recompute, which measures the children and sets the bars' ranges and places; a
 * changed bar value comes back as a signal that shifts the children. The stored offset ties these
 * together: a child stands at its unscrolled place minus the offset, so the two must change
 * together. Two flags stop moves and recomputes from setting each other off.
 */
#include "ui/window_scroll_bars.h"

#include <QChildEvent>
#include <QEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace velkaro {

namespace {

QScrollBar* MakeBar(QWidget& window, Qt::Orientation orientation)
{
    auto* bar = new QScrollBar(orientation, &window);
    bar->setFocusPolicy(Qt::NoFocus);
    bar->hide();
    return bar;
}

} // namespace

WindowScrollBars::WindowScrollBars(QWidget& window)
    : QObject(&window), window_(window), horizontal_(MakeBar(window, Qt::Horizontal)),
      vertical_(MakeBar(window, Qt::Vertical)), corner_(new QWidget(&window))
{
    corner_->setAutoFillBackground(true);
    corner_->hide();
    connect(horizontal_, &QScrollBar::valueChanged, this, [this](int x) { scrollTo(QPoint(x, offset_.y())); });
    connect(vertical_, &QScrollBar::valueChanged, this, [this](int y) { scrollTo(QPoint(offset_.x(), y)); });
    window_.installEventFilter(this);
    // The list already holds the bars, the corner and this object; isControl() drops them by
    // comparing with the members set above. Later children arrive through ChildAdded.
    for (QObject* child : window_.children())
        watch(child);
}

void WindowScrollBars::setEnabled(bool value)
{
    enabled_ = value;
    update();
}

bool WindowScrollBars::isControl(const QObject* object) const
{
    return object && object->isWidgetType() && object != horizontal_ && object != vertical_ && object != corner_ &&
           object->parent() == &window_ && !static_cast<const QWidget*>(object)->isWindow();
}

void WindowScrollBars::watch(QObject* child)
{
    if (isControl(child))
        child->installEventFilter(this);
}

QSize WindowScrollBars::neededSize() const
{
    int right = 0;
    int bottom = 0;
    for (QObject* child : window_.children()) {
        if (!isControl(child))
            continue;
        const auto* control = static_cast<const QWidget*>(child);
        // Unlike isVisible(), this also counts controls while the window itself is not shown yet.
        if (!control->isVisibleTo(&window_))
            continue;
        // Adding the offset undoes the scrolling: at offset 50, a control 100 wide standing at x =
        // -30 belongs at 20 and needs 120.
        const QRect place = control->geometry().translated(offset_);
        right = std::max(right, place.x() + place.width());
        bottom = std::max(bottom, place.y() + place.height());
    }
    return {right, bottom};
}

void WindowScrollBars::update()
{
    if (updating_)
        return;
    updating_ = true;
    const QSize needed = neededSize();
    const int barWidth = window_.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, vertical_);
    const int barHeight = window_.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, horizontal_);
    int clientWidth = window_.width();
    int clientHeight = window_.height();
    bool showHorizontal = false;
    bool showVertical = false;
    if (enabled_) {
        // Each bar shown takes room from the other direction: decide twice.
        for (int pass = 0; pass < 2; ++pass) {
            // With a 200 x 100 window, bars of 16 and a need of 190 x 120, the first pass shows
            // only the vertical bar; that leaves a width of 184, so the second shows the
            // horizontal one too. The ranges then end at 6 and 36.
            showHorizontal = needed.width() > clientWidth;
            showVertical = needed.height() > clientHeight;
            clientWidth = window_.width() - (showVertical ? barWidth : 0);
            clientHeight = window_.height() - (showHorizontal ? barHeight : 0);
        }
        showHorizontal = needed.width() > clientWidth;
        showVertical = needed.height() > clientHeight;
    }

    // A range of 0 forces the value to 0, so hiding a bar or switching off also scrolls the
    // controls back through valueChanged.
    horizontal_->setRange(0, showHorizontal ? needed.width() - clientWidth : 0);
    horizontal_->setPageStep(std::max(1, clientWidth));
    horizontal_->setSingleStep(std::max(1, clientWidth / 10));
    vertical_->setRange(0, showVertical ? needed.height() - clientHeight : 0);
    vertical_->setPageStep(std::max(1, clientHeight));
    vertical_->setSingleStep(std::max(1, clientHeight / 10));
    horizontal_->setGeometry(0, window_.height() - barHeight, clientWidth, barHeight);
    vertical_->setGeometry(window_.width() - barWidth, 0, barWidth, clientHeight);
    corner_->setGeometry(clientWidth, clientHeight, barWidth, barHeight);
    horizontal_->setVisible(showHorizontal);
    vertical_->setVisible(showVertical);
    corner_->setVisible(showHorizontal && showVertical);
    horizontal_->raise();
    vertical_->raise();
    corner_->raise();
    updating_ = false;
    // A range that shrank has moved a bar's value, and with it the controls, already.
    scrollTo(QPoint(horizontal_->value(), vertical_->value()));
}

void WindowScrollBars::scrollTo(QPoint offset)
{
    if (offset == offset_)
        return;
    const QPoint distance = offset_ - offset;
    offset_ = offset;
    // offset_ is already new while some controls still stand at their old places; a recompute
    // started by one of these moves would measure a mixed layout.
    moving_ = true;
    for (QObject* child : window_.children())
        if (isControl(child))
            static_cast<QWidget*>(child)->move(static_cast<QWidget*>(child)->pos() + distance);
    moving_ = false;
}

bool WindowScrollBars::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (watched == &window_)
            watch(static_cast<QChildEvent*>(event)->child());
        break;
    case QEvent::ChildRemoved:
        if (watched == &window_)
            update();
        break;
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
        // The window's own moves do not matter; the controls' moves by scrolling neither.
        if ((watched == &window_ && event->type() == QEvent::Move) || moving_)
            break;
        // A control given another parent keeps the filter, but isControl() then ignores its
        // events.
        if (watched == &window_ || isControl(watched))
            update();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velkaro
