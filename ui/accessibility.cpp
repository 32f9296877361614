#include "ui/accessibility.h"

#include "ui/db_grid.h"
#include "ui/grid_accessibility.h"
#include "ui/navigator_accessibility.h"
#include "ui/navigator_button.h"

#include <QAccessible>

#include <mutex>

namespace velkaro {

namespace {

// Asked with the class name of the object and of each of its base classes in turn.
QAccessibleInterface* AccessibleInterfaceFor(const QString& className, QObject* object)
{
    if (className == QLatin1String(NavigatorButton::staticMetaObject.className())) {
        if (auto* button = qobject_cast<NavigatorButton*>(object))
            return new NavigatorButtonAccessible(button);
    } else if (className == QLatin1String(TDBGrid::staticMetaObject.className())) {
        if (auto* grid = qobject_cast<TDBGrid*>(object))
            return new GridAccessible(grid);
    }
    return nullptr;
}

} // namespace

void InstallAccessibleInterfaces()
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(AccessibleInterfaceFor); });
}

} // namespace velkaro
