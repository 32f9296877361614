// The ten buttons of the navigator bar, in their order from left to right, with what each one
// carries: its image resource and its hint text. Each button is one bit, so that a set of
// buttons (the visible ones, the enabled ones) is a TButtonSet and a window definition can
// write it as "[nbFirst, nbPrior]".
#pragma once

#include <QFlags>
#include <QObject>
#include <QString>

#include <array>

namespace velkaro {

namespace NavigateButtons {
Q_NAMESPACE
enum TNavigateBtn {
    nbFirst = 0x0001,
    nbPrior = 0x0002,
    nbNext = 0x0004,
    nbLast = 0x0008,
    nbInsert = 0x0010,
    nbDelete = 0x0020,
    nbEdit = 0x0040,
    nbPost = 0x0080,
    nbCancel = 0x0100,
    nbRefresh = 0x0200,
};
Q_DECLARE_FLAGS(TButtonSet, TNavigateBtn)
Q_FLAG_NS(TButtonSet)
} // namespace NavigateButtons

using NavigateButtons::TButtonSet;
using NavigateButtons::TNavigateBtn;
using enum NavigateButtons::TNavigateBtn;

inline constexpr int NavigatorButtonCount = 10;

// Every button, left to right.
inline constexpr std::array<TNavigateBtn, NavigatorButtonCount> NavigatorButtons{
    nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh,
};

// All ten buttons.
TButtonSet AllNavigatorButtons();

// The button's place from the left, 0 for nbFirst.
int NavigatorButtonIndex(TNavigateBtn button);

// The name of the button's image resource, "DBN_FIRST" .. "DBN_REFRESH".
QString NavigatorButtonImageName(TNavigateBtn button);

// The hint text the button carries unless the navigator is given others: "First record", ...
QString NavigatorButtonHint(TNavigateBtn button);

// The Prior and Next buttons click repeatedly while held down.
bool NavigatorButtonRepeats(TNavigateBtn button);

} // namespace velkaro

Q_DECLARE_OPERATORS_FOR_FLAGS(velkaro::NavigateButtons::TButtonSet)
