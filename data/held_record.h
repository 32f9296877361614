// One record of the goods table's record window: the stored values as the engine delivered
// them, the calculated part (kept only in memory), where the record is in the table, and
// whether it is a stored record or a new one being inserted or appended.
#pragma once

#include "data/storage/engine.h"

#include <cstdint>
#include <vector>

namespace velkaro {

// The value of one calculated field of a held record; null until a calculation set it.
struct CalculatedValue {
    bool null = true;
    double value = 0.0;
};

enum class HeldRecordKind {
    Stored,    // read from the table
    Inserted,  // new, inserted before the record `marker` names (empty marker: before the first)
    Appended,  // new, after the table's last record
};

struct HeldRecord {
    storage::RecordBuffer data;
    std::vector<CalculatedValue> calculated;
    storage::PositionMarker marker;
    std::int32_t sequenceNumber = -1; // 1-based place in the table when read; -1 for a new record
    HeldRecordKind kind = HeldRecordKind::Stored;

    void clearCalculated()
    {
        for (CalculatedValue& value : calculated)
            value = CalculatedValue{};
    }
};

} // namespace velkaro
