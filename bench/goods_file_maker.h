// MakeGoodsFile: writes a goods table file "Robe.db" (the program's own table) of a given
// number of records into a folder, for the benchmarks that run the program's window over it.
// The rows are those of bench_rows.h with the short key Sifra from -32767 upwards, at every
// size. 65,535 records fill the key: -32768 has the bit pattern of a blank and cannot be
// stored.
#pragma once

#include "bench/bench_rows.h"

#include <filesystem>
#include <vector>

namespace velkaro::bench {

// The rows of a goods table of `records` records, in key order.
std::vector<Row> GoodsRows(int records);

// Creates folder/Robe.db holding GoodsRows(records); throws std::runtime_error on a failure.
void MakeGoodsFile(const std::filesystem::path& folder, int records);

} // namespace velkaro::bench
