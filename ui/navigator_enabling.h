// Which navigator buttons are enabled, from the navigator's own Enabled setting and the state
// of the table behind its data source. Kept apart from the widget so the rule reads as one
// table:
//
//   A = the navigator is enabled and the table is open
//   M = A and the table can be modified
//   E = the table is in edit or insert state
//
//   First, Prior     A and not BOF
//   Next, Last       A and not EOF
//   Delete           M and not (BOF and EOF)
//   Insert, Refresh  M
//   Edit             M and not E
//   Post, Cancel     M and E
#pragma once

#include "ui/navigator_buttons.h"

namespace velkaro {

class TTable;

struct NavigatorFacts {
    bool navigatorEnabled = false;
    bool tableOpen = false;
    bool canModify = false;
    bool editing = false; // edit or insert state
    bool bof = true;
    bool eof = true;
};

// The facts for a navigator (enabled or not) showing `table`, which may be null.
NavigatorFacts NavigatorFactsOf(bool navigatorEnabled, const TTable* table);

// The enabled buttons; none when A is false.
TButtonSet EnabledNavigatorButtons(const NavigatorFacts& facts);

} // namespace velkaro
