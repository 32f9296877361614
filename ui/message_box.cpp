#include "ui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace velkaro {

namespace {

MessageResponder& Responder()
{
    static MessageResponder responder;
    return responder;
}

QMessageBox::StandardButton StandardButtonOf(MessageButton button)
{
    return button == MessageButton::Cancel ? QMessageBox::Cancel : QMessageBox::Ok;
}

QMessageBox::Icon IconOf(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Information: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

// A message box that, when asked, centres itself on the screen rather than on its owner.
// Qt places a box with an owner over the owner; the place is set again once the box knows its
// size and before it appears.
class PlacedMessageBox : public QMessageBox {
public:
    PlacedMessageBox(QWidget* owner, MessagePlace place) : QMessageBox(owner), place_(place) {}

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event); // settles the box's size
        if (place_ == MessagePlace::ScreenCentre && !event->spontaneous())
            centreOnScreen();
    }

private:
    void centreOnScreen()
    {
        QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
        QScreen* screen = owner && owner->screen() ? owner->screen() : this->screen();
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        // The box's frame is not known before it first appears: the owner's frame stands for
        // it, as both get theirs from the same window manager.
        const QMargins known = FrameOf(*this);
        QMargins frame = known;
        if (frame.isNull() && owner)
            frame = FrameOf(*owner);
        QRect outer(QPoint(), size().grownBy(frame));
        outer.moveCenter(screen->availableGeometry().center());
        // Qt places a window's frame at the point it is moved to as far as it knows the frame;
        // before the box first appears it knows none and places the inside there.
        move(outer.topLeft() + QPoint(frame.left() - known.left(), frame.top() - known.top()));
    }

    static QMargins FrameOf(const QWidget& window)
    {
        const QRect inner = window.geometry();
        const QRect outer = window.frameGeometry();
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                        outer.bottom() - inner.bottom());
    }

    MessagePlace place_;
};

MessageButton ShowRealBox(const MessageRequest& request)
{
    PlacedMessageBox box(request.owner.data(), request.place);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowTitle(request.title);
    box.setTextFormat(Qt::PlainText);
    box.setText(request.text);
    box.setIcon(IconOf(request.icon));
    QMessageBox::StandardButtons buttons;
    for (MessageButton b : request.buttons)
        buttons |= StandardButtonOf(b);
    box.setStandardButtons(buttons);
    box.setDefaultButton(StandardButtonOf(request.defaultButton));
    box.setEscapeButton(box.button(StandardButtonOf(request.escapeButton)));
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    if (!clicked)
        return request.escapeButton;
    return box.standardButton(clicked) == QMessageBox::Cancel ? MessageButton::Cancel : MessageButton::Ok;
}

} // namespace

MessageButton ShowMessageBox(const MessageRequest& request)
{
    if (Responder())
        return Responder()(request);
    return ShowRealBox(request);
}

void ShowErrorBox(const QString& title, const QString& text)
{
    MessageRequest request;
    request.title = title;
    request.text = text;
    request.icon = MessageIcon::Error;
    request.owner = QApplication::activeWindow();
    ShowMessageBox(request);
}

void ShowFatalErrorBox(const QString& text)
{
    MessageRequest request;
    request.title = QStringLiteral("Application Error");
    request.text = text;
    request.icon = MessageIcon::Error;
    ShowMessageBox(request);
}

bool ConfirmDeleteRecord(QWidget* owner)
{
    MessageRequest request;
    request.title = QStringLiteral("Confirm");
    request.text = QStringLiteral("Delete record?");
    request.icon = MessageIcon::Question;
    request.buttons = {MessageButton::Ok, MessageButton::Cancel};
    request.defaultButton = MessageButton::Ok;
    request.escapeButton = MessageButton::Cancel;
    request.owner = owner;
    request.place = MessagePlace::ScreenCentre;
    return ShowMessageBox(request) == MessageButton::Ok;
}

MessageResponder SetMessageResponder(MessageResponder responder)
{
    MessageResponder previous = std::move(Responder());
    Responder() = std::move(responder);
    return previous;
}

ScopedMessageResponder::ScopedMessageResponder(std::function<MessageButton(const MessageRequest&)> answer)
{
    previous_ = SetMessageResponder([this, answer = std::move(answer)](const MessageRequest& request) {
        requests_.push_back(request);
        return answer ? answer(request) : request.defaultButton;
    });
}

ScopedMessageResponder::~ScopedMessageResponder()
{
    SetMessageResponder(std::move(previous_));
}

} // namespace velkaro
