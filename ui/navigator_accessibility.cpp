/*
 * Answers accessibility queries from the navigator button's current state and passes the press
 * action on to the navigator that is its parent. Name and description share the hint, and other
 * texts fall back to the base class.
 */
#include "ui/navigator_accessibility.h"

#include "ui/db_navigator.h"
#include "ui/event_failures.h"
#include "ui/navigator_button.h"

namespace velkaro {

NavigatorButtonAccessible::NavigatorButtonAccessible(NavigatorButton* button)
    : QAccessibleWidget(button, QAccessible::Button)
{
}

NavigatorButton* NavigatorButtonAccessible::button() const
{
    // The cast holds because the constructor accepts nothing but a NavigatorButton.
    return static_cast<NavigatorButton*>(widget());
}

QString NavigatorButtonAccessible::text(QAccessible::Text t) const
{
    switch (t) {
    case QAccessible::Name:
    case QAccessible::Description:
        return button()->hint();
    default:
        return QAccessibleWidget::text(t);
    }
}

QAccessible::State NavigatorButtonAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    // A button still held with the pointer moved off it reports as not pressed.
    s.pressed = button()->isDrawnDown();
    return s;
}

QStringList NavigatorButtonAccessible::actionNames() const
{
    return {pressAction()};
}

void NavigatorButtonAccessible::doAction(const QString& actionName)
{
    // As a click: nothing on a disabled or hidden button.
    if (actionName != pressAction() || !button()->isEnabled() || !button()->isVisible())
        return;
    // The press goes to the navigator by button kind, not through the button's click handler;
    // under any other parent it does nothing.
    auto* navigator = qobject_cast<TDBNavigator*>(button()->parentWidget());
    if (!navigator)
        return;
    const TNavigateBtn kind = button()->kind();
    GuardEvent([navigator, kind] { navigator->click(kind); });
}

QStringList NavigatorButtonAccessible::keyBindingsForAction(const QString&) const
{
    return {}; // the buttons have no keys
}

} // namespace velkaro
