// The accessible interface of a navigator button: a push button whose name and description
// are its hint text ("First record", ...), disabled while the button is, offering the press
// action, which does what a click does (a failure is reported in the error box, as for a
// click). The hint text is only read here; it is never shown (hints stay off).
#pragma once

#include <QAccessibleWidget>

namespace velkaro {

class NavigatorButton;

class NavigatorButtonAccessible : public QAccessibleWidget {
public:
    explicit NavigatorButtonAccessible(NavigatorButton* button);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    NavigatorButton* button() const;
};

} // namespace velkaro
