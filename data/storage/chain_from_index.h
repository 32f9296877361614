// The chain summary as the primary index file states it: its level-1 entries give each table
// block's number, record count and first key in chain order, so one read of the index file
// stands in for a walk of the whole table file. What it gives is a claim, used only when
// the index agrees with the table as far as can be seen without reading table blocks: the
// index file is exactly what this engine would write for the chain it states (its upper
// levels, block numbers and header counts included), its entries are as many as the table's
// blocks in use and hold as many records as the table's header counts, their block numbers
// lie in the table file and are not repeated, the first is the table's first block, the keys
// ascend, the table file is as long as its header says, and the table's "index update
// required" flag is clear. The reader then checks each block against its claim when it
// loads it (table_reader.h).
#pragma once

#include "data/storage/chain_summary.h"
#include "data/storage/status.h"
#include "data/storage/table_files.h"
#include "data/storage/table_header.h"

#include <cstdint>
#include <vector>

namespace velkaro::storage {

// With the table lock held and the index file open: fills `summary` and sets `usable` when
// the index file's claims can stand in for a walk. Only a failed read fails (ReadError).
Status ChainFromIndex(const TableFiles& files, const TableLayout& table, const std::vector<std::uint8_t>& tableHeader,
                      std::uint64_t tableFileSize, ChainSummary& summary, bool& usable);

} // namespace velkaro::storage
