#include "ui/grid_scroll.h"

#include <QScrollBar>

#include <algorithm>

namespace velkaro {

VerticalScrollRange VerticalScrollRange::Compute(int recordCount, int visibleRows, int sequenceNumber,
                                                 bool inserting, int previousPosition)
{
    VerticalScrollRange range;
    range.minimum = 1;
    range.page = std::max(0, visibleRows);
    // A table that cannot tell its record count (-1) shows no range.
    range.maximum = std::max(0, recordCount) + range.page - 1;
    if (inserting || sequenceNumber < 1)
        range.position = previousPosition;
    else
        range.position = sequenceNumber;
    return range;
}

void VerticalScrollRange::applyTo(QScrollBar& bar) const
{
    // The thumb's last position is where the page ends on the maximum.
    const int lastPosition = std::max(minimum, maximum - std::max(page, 1) + 1);
    bar.setRange(minimum, lastPosition);
    bar.setPageStep(std::max(page, 1));
    bar.setSingleStep(1);
    bar.setValue(std::clamp(position, minimum, lastPosition));
}

} // namespace velkaro
