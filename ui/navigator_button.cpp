#include "ui/navigator_button.h"

#include "resources/program_resources.h"

#include "ui/event_failures.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <qdrawutil.h>

namespace velkaro {

NavigatorButton::NavigatorButton(TNavigateBtn kind, QWidget* parent)
    : QWidget(parent),
      kind_(kind),
      repeats_(NavigatorButtonRepeats(kind)),
      hint_(NavigatorButtonHint(kind)),
      normalImage_(resources::NavigatorImage(NavigatorButtonImageName(kind), true)),
      disabledImage_(resources::NavigatorImage(NavigatorButtonImageName(kind), false))
{
    // Clicking must leave the keyboard focus where it is (the grid or its cell editor).
    setFocusPolicy(Qt::NoFocus);
    setObjectName(NavigatorButtonImageName(kind));
}

void NavigatorButton::setHint(const QString& hint)
{
    hint_ = hint;
    updateToolTip();
}

void NavigatorButton::setShowHint(bool value)
{
    showHint_ = value;
    updateToolTip();
}

void NavigatorButton::updateToolTip()
{
    setToolTip(showHint_ ? hint_ : QString());
}

void NavigatorButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool down = isDrawnDown();
    const QBrush face = palette().brush(QPalette::Button);
    qDrawWinButton(&painter, rect(), palette(), down, &face);

    const QPixmap& image = currentImage();
    if (image.isNull())
        return;
    const QSize size = image.deviceIndependentSize().toSize();
    int x = (width() - size.width()) / 2;
    int y = (height() - size.height()) / 2;
    if (down) {
        // The image sinks with the button.
        ++x;
        ++y;
    }
    painter.drawPixmap(x, y, image);
}

void NavigatorButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    held_ = true;
    over_ = rect().contains(event->position().toPoint());
    repeatStarted_ = false;
    if (repeats_)
        timer_.start(RepeatDelayMs, Qt::PreciseTimer, this);
    update();
}

void NavigatorButton::mouseMoveEvent(QMouseEvent* event)
{
    if (!held_) {
        event->ignore();
        return;
    }
    event->accept();
    const bool over = rect().contains(event->position().toPoint());
    if (over != over_) {
        over_ = over;
        update();
    }
}

void NavigatorButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !held_) {
        event->ignore();
        return;
    }
    event->accept();
    const bool over = rect().contains(event->position().toPoint());
    letGo();
    if (over)
        click();
}

void NavigatorButton::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer_.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    if (!repeatStarted_) {
        // After the initial delay the beat goes on every interval, whether or not the pointer
        // is over the button, so that coming back resumes the repeats on that beat.
        repeatStarted_ = true;
        timer_.start(RepeatIntervalMs, Qt::PreciseTimer, this);
    }
    if (held_ && over_ && isEnabled())
        click();
}

void NavigatorButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled())
            letGo();
        update();
    }
    QWidget::changeEvent(event);
}

void NavigatorButton::hideEvent(QHideEvent* event)
{
    letGo();
    QWidget::hideEvent(event);
}

void NavigatorButton::letGo()
{
    timer_.stop();
    repeatStarted_ = false;
    if (held_ || over_) {
        held_ = false;
        over_ = false;
        update();
    }
}

void NavigatorButton::click()
{
    if (!onClick_)
        return;
    // A failing click is reported in the error box here, at the button's own handler, so it
    // never unwinds through Qt's event delivery. The button is let go before the box shows:
    // held, it would go on repeating behind the box, whose event loop runs the timer, and the
    // release that would end the hold does not come through the box.
    GuardEvent(onClick_, [this] { letGo(); });
}

} // namespace velkaro
