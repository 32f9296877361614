// One button of the navigator bar: a raised 3-D button showing its image (the normal half of
// the image pair while enabled, the grey embossed half while disabled), drawn pressed while
// the left mouse button holds it with the pointer over it.
//
// A click is a left press and a release over the enabled button; the click handler runs at
// the release. A repeating button (Prior, Next) also clicks while held: 400 ms after the press,
// then every 100 ms, each time only if the pointer is over the button at that moment. Moving
// off therefore pauses the repeats and moving back resumes them on the running 100 ms beat,
// without a new initial delay. Releasing off the button does not click.
//
// The button never takes the keyboard focus. Disabling or hiding it while held lets it go:
// the repeat timer stops and the release that follows clicks nothing.
//
// A failure of the click handler is reported at the button (ui/event_failures.h); before the
// error box shows, the button has been let go (not held, timer stopped), so nothing repeats
// behind the box and a later release clicks nothing.
#pragma once

#include "ui/navigator_buttons.h"

#include <QBasicTimer>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>

namespace velkaro {

class NavigatorButton : public QWidget {
    Q_OBJECT

public:
    static constexpr int RepeatDelayMs = 400;
    static constexpr int RepeatIntervalMs = 100;

    NavigatorButton(TNavigateBtn kind, QWidget* parent);

    TNavigateBtn kind() const { return kind_; }

    // Called for every click; may throw (see above).
    void setClickHandler(std::function<void()> handler) { onClick_ = std::move(handler); }

    bool repeats() const { return repeats_; }

    // The hint text is carried always; it shows as a tooltip only while hints are shown.
    const QString& hint() const { return hint_; }
    void setHint(const QString& hint);
    void setShowHint(bool value);

    // The left button went down on this button and has not been released (nor the button let go).
    bool isHeld() const { return held_; }
    // Held with the pointer over the button: drawn pressed.
    bool isDrawnDown() const { return held_ && over_; }
    // The repeat timer runs.
    bool isRepeating() const { return timer_.isActive(); }
    // The repeat timer's id (0 when it does not run), for tests that deliver its tick
    // through the application's event handling themselves.
    int repeatTimerId() const { return timer_.timerId(); }

    // The image drawn now: the normal one while enabled, the disabled one otherwise.
    const QPixmap& currentImage() const { return isEnabled() ? normalImage_ : disabledImage_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Ends holding: not held, timer stopped, drawn up.
    void letGo();
    void click();
    void updateToolTip();

    TNavigateBtn kind_;
    std::function<void()> onClick_;
    const bool repeats_;
    QString hint_;
    bool showHint_ = false;
    bool held_ = false;
    bool over_ = false;
    bool repeatStarted_ = false; // the first repeat (after the initial delay) has come
    QBasicTimer timer_;
    QPixmap normalImage_;
    QPixmap disabledImage_;
};

} // namespace velkaro
