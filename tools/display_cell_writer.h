// DisplayCellWriter: the texts the window's cells show for a table's field objects, appended
// to a listing's buffer in UTF-8 with their control characters escaped. Each text is the field
// object's displayText() as it is, but read straight from the field's stored value: a small
// integer in decimal, text up to its first NUL, a float field of the display pattern through
// DisplayNumberWriter. Field objects of any other kind or setting are asked for their
// displayText().
#pragma once

#include "data/field.h"
#include "data/number_format_settings.h"
#include "tools/display_number_writer.h"

#include <string>
#include <vector>

namespace velkaro::tool {

class DisplayCellWriter {
public:
    // `columns` are bound to their table and outlive the writer; `separator` is the listing's
    // (escaped inside texts).
    DisplayCellWriter(const std::vector<TField*>& columns, const NumberFormatSettings& settings, char separator = '\t');

    // Column `column`'s text of the record the field objects address.
    void append(std::string& out, std::size_t column) const;

private:
    enum class Kind { Integer, Text, PatternNumber, Other };

    std::vector<TField*> columns_;
    std::vector<Kind> kinds_;
    char separator_;
    DisplayNumberWriter numbers_;
};

} // namespace velkaro::tool
