// The states of the goods table.
#pragma once

#include <QObject>

namespace velkaro {

namespace DataSetStates {
Q_NAMESPACE
enum TDataSetState {
    dsInactive,   // not open
    dsBrowse,     // open, no record being changed
    dsEdit,       // the current record is being edited (its record lock is held)
    dsInsert,     // a new record is being inserted or appended
    dsCalcFields, // the value calculation runs for a record just read
};
Q_ENUM_NS(TDataSetState)
} // namespace DataSetStates

using DataSetStates::TDataSetState;
using enum DataSetStates::TDataSetState;

} // namespace velkaro
