/*
 * Derives a button's image name and hint from its single flag bit, whose position is the row in
 * one constant table. The rows must therefore stay in the order of the enum's bits.
 */
#include "ui/navigator_buttons.h"

#include <bit>

namespace velkaro {

namespace {

struct ButtonTraits {
    const char* imageName;
    const char* hint;
};

// In button order.
constexpr std::array<ButtonTraits, NavigatorButtonCount> Traits{{
    {"DBN_FIRST", "First record"},
    {"DBN_PRIOR", "Prior record"},
    {"DBN_NEXT", "Next record"},
    {"DBN_LAST", "Last record"},
    {"DBN_INSERT", "Insert record"},
    {"DBN_DELETE", "Delete record"},
    {"DBN_EDIT", "Edit record"},
    {"DBN_POST", "Post edit"},
    {"DBN_CANCEL", "Cancel edit"},
    {"DBN_REFRESH", "Refresh data"},
}};

} // namespace

TButtonSet AllNavigatorButtons()
{
    TButtonSet all;
    for (TNavigateBtn button : NavigatorButtons)
        all |= button;
    return all;
}

int NavigatorButtonIndex(TNavigateBtn button)
{
    // nbInsert is 0x0010, whose four trailing zeros give index 4, the fifth row. A value of 0
    // would give the full bit width of unsigned, which Traits.at() answers with an exception.
    return std::countr_zero(static_cast<unsigned>(button));
}

QString NavigatorButtonImageName(TNavigateBtn button)
{
    return QLatin1String(Traits.at(NavigatorButtonIndex(button)).imageName);
}

QString NavigatorButtonHint(TNavigateBtn button)
{
    return QLatin1String(Traits.at(NavigatorButtonIndex(button)).hint);
}

bool NavigatorButtonRepeats(TNavigateBtn button)
{
    return button == nbPrior || button == nbNext;
}

} // namespace velkaro
