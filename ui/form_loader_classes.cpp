// The component classes a window definition may name. Each class is added here, by the
// developer who owns it, in one line; a list kept in one place cannot be dropped by the
// linker the way self-registering statics in a static library can.
#include "ui/db_grid.h"
#include "ui/db_navigator.h"
#include "ui/form_loader.h"
#include "ui/label.h"

namespace velkaro {

void RegisterStandardFormClasses(FormClassRegistry& registry)
{
    registry.add<TLabel>(QStringLiteral("TLabel"));
    registry.add<TDBGrid>(QStringLiteral("TDBGrid"));
    registry.add<TDBNavigator>(QStringLiteral("TDBNavigator"));
}

} // namespace velkaro
