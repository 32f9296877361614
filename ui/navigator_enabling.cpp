/*
 * Reduces a table and the navigator's setting to plain facts, then computes the enabled buttons
 * from those facts alone, so the second step needs no table.
 */
#include "ui/navigator_enabling.h"

#include "data/table.h"

namespace velkaro {

NavigatorFacts NavigatorFactsOf(bool navigatorEnabled, const TTable* table)
{
    NavigatorFacts facts;
    facts.navigatorEnabled = navigatorEnabled;
    // The untouched defaults describe a closed table, which enables no button.
    if (!table || !table->active())
        return facts;
    facts.tableOpen = true;
    facts.canModify = table->canModify();
    const TDataSetState state = table->state();
    facts.editing = state == dsEdit || state == dsInsert;
    facts.bof = table->bof();
    facts.eof = table->eof();
    return facts;
}

TButtonSet EnabledNavigatorButtons(const NavigatorFacts& facts)
{
    const bool a = facts.navigatorEnabled && facts.tableOpen;
    const bool m = a && facts.canModify;
    // Needs no check of its own for an open table, as it is used only together with m.
    const bool e = facts.editing;
    TButtonSet enabled;
    enabled.setFlag(nbFirst, a && !facts.bof);
    enabled.setFlag(nbPrior, a && !facts.bof);
    enabled.setFlag(nbNext, a && !facts.eof);
    enabled.setFlag(nbLast, a && !facts.eof);
    // Takes both ends at once to disable Delete: with bof true and eof false, First and Prior go
    // off but Delete stays on.
    enabled.setFlag(nbDelete, m && !(facts.bof && facts.eof));
    enabled.setFlag(nbInsert, m);
    enabled.setFlag(nbRefresh, m);
    enabled.setFlag(nbEdit, m && !e);
    enabled.setFlag(nbPost, m && e);
    enabled.setFlag(nbCancel, m && e);
    return enabled;
}

} // namespace velkaro
