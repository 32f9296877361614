/*
 * Runs a modal dialog in which the user types passwords to add to or remove from a list. Each edit
 * of the text passes through updateButtons, which decides what can be clicked. Add, Remove and
 * Remove all act on passwords_ at once rather than at OK, and cancelling does not undo them. OK
 * also takes whatever is still typed, and done() clears the field however the dialog ends.
 */
#include "ui/password_dialog.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace velkaro {

namespace {

// Masks every typed character with "*", whatever the platform's style would use.
class AsteriskStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        // With no delay a character is masked as soon as it is typed; some styles show the last
        // one for a moment.
        if (hint == SH_LineEdit_PasswordMaskDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

TPasswordDialog::TPasswordDialog(PasswordList& passwords, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      passwords_(passwords)
{
    setWindowTitle(QStringLiteral("Enter password"));
    setModal(true);

    group_ = new QGroupBox(QStringLiteral("Password"), this);
    edit_ = new QLineEdit(group_);
    auto* style = new AsteriskStyle;
    // setStyle() does not take ownership, so the edit is made the parent and deletes the style
    // with itself.
    style->setParent(edit_);
    edit_->setStyle(style);
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setMaxLength(255);
    add_ = new QPushButton(QStringLiteral("&Add"), group_);
    remove_ = new QPushButton(QStringLiteral("&Remove"), group_);
    removeAll_ = new QPushButton(QStringLiteral("Re&move all"), group_);
    // An auto-default button becomes the default when it gets the focus and would then take Enter
    // away from OK.
    for (QPushButton* button : {add_, remove_, removeAll_})
        button->setAutoDefault(false);

    auto* groupButtons = new QHBoxLayout;
    groupButtons->addWidget(add_);
    groupButtons->addWidget(remove_);
    groupButtons->addWidget(removeAll_);
    auto* groupLayout = new QVBoxLayout(group_);
    groupLayout->addWidget(edit_);
    groupLayout->addLayout(groupButtons);

    ok_ = new QPushButton(QStringLiteral("&OK"), this);
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setAutoDefault(false);
    auto* dialogButtons = new QHBoxLayout;
    dialogButtons->addStretch();
    dialogButtons->addWidget(ok_);
    dialogButtons->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group_);
    layout->addLayout(dialogButtons);
    layout->setSizeConstraint(QLayout::SetFixedSize); // a fixed border: the user cannot resize it

    connect(edit_, &QLineEdit::textChanged, this, &TPasswordDialog::updateButtons);
    connect(add_, &QPushButton::clicked, this, &TPasswordDialog::addTyped);
    connect(remove_, &QPushButton::clicked, this, &TPasswordDialog::removeTyped);
    connect(removeAll_, &QPushButton::clicked, this, &TPasswordDialog::removeEvery);
    connect(ok_, &QPushButton::clicked, this, &TPasswordDialog::confirm);
    connect(cancel_, &QPushButton::clicked, this, &TPasswordDialog::reject);

    edit_->setFocus();
    // No textChanged has come yet, so the first state is set by hand: with an empty field, Add and
    // Remove start disabled.
    updateButtons();
}

void TPasswordDialog::updateButtons()
{
    const bool typed = !edit_->text().isEmpty();
    add_->setEnabled(typed);
    remove_->setEnabled(typed);
    // Once a password has been added, OK works with an empty field too, so the user can add
    // several and then confirm.
    ok_->setEnabled(typed || added_);
}

void TPasswordDialog::addTyped()
{
    if (edit_->text().isEmpty())
        return;
    passwords_.add(edit_->text());
    // Set before the clear below, whose textChanged already runs updateButtons and would otherwise
    // disable OK for that moment.
    added_ = true;
    edit_->clear();
    edit_->setFocus();
    updateButtons();
}

void TPasswordDialog::removeTyped()
{
    if (edit_->text().isEmpty())
        return;
    passwords_.remove(edit_->text());
    // Clearing fires textChanged, which disables Add and Remove again without a direct call to
    // updateButtons.
    edit_->clear();
    edit_->setFocus();
}

void TPasswordDialog::removeEvery()
{
    passwords_.removeAll();
    edit_->setFocus();
}

void TPasswordDialog::confirm()
{
    if (!ok_->isEnabled())
        return;
    // Typing one password and pressing OK is enough, without Add. After adding "a" and typing "b",
    // OK leaves both added.
    if (!edit_->text().isEmpty())
        passwords_.add(edit_->text());
    accept();
}

// QDialog's accept() and reject() both end here. confirm() has read the text before it accepts, so
// clearing the field loses nothing it needs.
void TPasswordDialog::done(int result)
{
    edit_->clear(); // nothing typed outlives the dialog
    QDialog::done(result);
}

void TPasswordDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        // The frame, not the inside, is centred, because move() places a window by its frame's top
        // left corner.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

bool PasswordDialogPrompt::askPassword(PasswordList& passwords)
{
    TPasswordDialog dialog(passwords, parent_);
    // False covers Cancel, Esc and the close button alike, even when passwords were added before.
    return dialog.exec() == QDialog::Accepted;
}

} // namespace velkaro
