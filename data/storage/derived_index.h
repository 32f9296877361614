// The primary index file of a table open for writing, kept derived from the table file: its
// header as last read under the table write lock, and the index changes that make the file
// what the block chain implies (primary_index.h). Only the index blocks whose bytes differ are
// written, and the header when its counts change (all of it when it was made up because the
// file's was missing, cut short or not this table's).
#pragma once

#include "data/storage/chain_summary.h"
#include "data/storage/change_writer.h"
#include "data/storage/code_page.h"
#include "data/storage/status.h"
#include "data/storage/table_files.h"
#include "data/storage/table_header.h"

#include <cstdint>
#include <vector>

namespace velkaro::storage {

class DerivedIndex {
public:
    DerivedIndex(const TableFiles& files, const TableLayout& table, const CodePage& codePage)
        : files_(files), table_(table), codePage_(codePage) {}

    // Takes the index header from the file, or a fresh one when it is missing or damaged.
    // Needs the table write lock (at open, and at the start of each change).
    Status readHeader();
    // Adds to `writer` the index blocks and header that differ from what `chain` implies;
    // `header` receives the index header as it will be once the change is written.
    Status addChanges(ChangeWriter& writer, const ChainSummary& chain, std::vector<std::uint8_t>& header) const;
    // The header as last read or written; made up (not the file's) while headerMadeUp().
    const std::vector<std::uint8_t>& header() const { return header_; }
    bool headerMadeUp() const { return headerFresh_; }
    // After the change was written: `header` is the file's index header now.
    void adoptHeader(std::vector<std::uint8_t> header)
    {
        header_ = std::move(header);
        headerFresh_ = false;
    }

private:
    const TableFiles& files_;
    const TableLayout& table_;
    const CodePage& codePage_;
    IndexLayout layout_;
    std::vector<std::uint8_t> header_;
    bool headerFresh_ = false; // header_ was made up: the file's must be rewritten
};

} // namespace velkaro::storage
