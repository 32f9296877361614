// The one way the program shows a message box. Every box goes through ShowMessageBox, which
// asks the installed responder or, when none is installed, shows a real application-modal
// QMessageBox. Tests install a responder (ScopedMessageResponder) to see each request and
// answer it without a dialog.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace velkaro {

enum class MessageIcon { Error, Question, Warning, Information };
enum class MessageButton { Ok, Cancel };
// Where the box appears: centred on its owner window (on the screen when it has none), or
// centred on the screen whatever its owner.
enum class MessagePlace { OwnerCentre, ScreenCentre };

struct MessageRequest {
    QString title;
    QString text;
    MessageIcon icon = MessageIcon::Error;
    QList<MessageButton> buttons{MessageButton::Ok};
    MessageButton defaultButton = MessageButton::Ok;
    // The answer to Esc and to closing the box.
    MessageButton escapeButton = MessageButton::Ok;
    // The window the box belongs to (it is placed on that window's screen); none: the box
    // belongs to no window. Either way every window of the program is blocked while it is open.
    QPointer<QWidget> owner;
    MessagePlace place = MessagePlace::OwnerCentre;
};

using MessageResponder = std::function<MessageButton(const MessageRequest&)>;

// Shows the box (or asks the responder) and returns the button that answered it.
MessageButton ShowMessageBox(const MessageRequest& request);

// The error box of the event loop: `title` (the application title), the stop icon, one OK.
// Owned by the active window, if any.
void ShowErrorBox(const QString& title, const QString& text);

// The fatal error box: "Application Error", the stop icon, one OK; owned by no window.
void ShowFatalErrorBox(const QString& text);

// "Confirm" / "Delete record?": question icon, OK (the default) and Cancel; Esc and closing
// the box answer Cancel. Owned by `owner` (modal to it) but centred on the screen that window
// is on. True when the answer is OK.
bool ConfirmDeleteRecord(QWidget* owner);

// Installs `responder` (empty: the real boxes again) and returns the one it replaces.
MessageResponder SetMessageResponder(MessageResponder responder);

// Installs a responder for its lifetime and records every request it saw.
class ScopedMessageResponder {
public:
    explicit ScopedMessageResponder(std::function<MessageButton(const MessageRequest&)> answer = {});
    ~ScopedMessageResponder();
    ScopedMessageResponder(const ScopedMessageResponder&) = delete;
    ScopedMessageResponder& operator=(const ScopedMessageResponder&) = delete;

    const QList<MessageRequest>& requests() const { return requests_; }

private:
    MessageResponder previous_;
    QList<MessageRequest> requests_;
};

} // namespace velkaro
