// The component classes a window definition may name. Each class is added here, by the
// developer who owns it, in one line; a list kept in one place cannot be dropped by the
// linker the way self-registering statics in a static library can.
#include "data/data_source.h"
#include "data/float_field.h"
#include "data/smallint_field.h"
#include "data/string_field.h"
#include "data/table.h"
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
    registry.add<TDataSource>(QStringLiteral("TDataSource"));
    // A table gets its storage engine from the window that loads it (TForm1::loaded).
    registry.add<TTable>(QStringLiteral("TTable"));
    registry.add<TSmallintField>(QStringLiteral("TSmallintField"));
    registry.add<TStringField>(QStringLiteral("TStringField"));
    registry.add<TFloatField>(QStringLiteral("TFloatField"));
}

} // namespace velkaro
