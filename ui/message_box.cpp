#include "ui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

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

MessageButton ShowRealBox(const MessageRequest& request)
{
    QMessageBox box(request.owner.data());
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
