// The password prompt "Enter password": a modal dialog in which the user types passwords for
// a table the engine will not open without one. "&Add" hands the typed password to the engine
// and keeps the dialog open, "&Remove" takes it away again, "Re&move all" takes all away;
// "&OK" hands the typed password over and closes the dialog so that the open is tried again;
// "Cancel" or Esc closes it and the open fails. The typed text is shown as "*" only, never
// kept by the dialog beyond its input line, and cleared when the dialog closes.
#pragma once

#include "data/password_prompt.h"

#include <QDialog>

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace velkaro {

class TPasswordDialog : public QDialog {
    Q_OBJECT

public:
    TPasswordDialog(PasswordList& passwords, QWidget* parent = nullptr);

    QLineEdit* passwordEdit() const { return edit_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* removeAllButton() const { return removeAll_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateButtons();
    void addTyped();
    void removeTyped();
    void removeEvery();
    void confirm();

    PasswordList& passwords_;
    bool added_ = false;
    QGroupBox* group_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* removeAll_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// The goods table's password prompt: shows TPasswordDialog modally.
class PasswordDialogPrompt : public PasswordPrompt {
public:
    explicit PasswordDialogPrompt(QWidget* parent = nullptr) : parent_(parent) {}
    bool askPassword(PasswordList& passwords) override;

private:
    QWidget* parent_;
};

} // namespace velkaro
