// Fuzz target for the table checker: the input becomes a table file, its index file and,
// when there is more, its rollback journal, which the checker reads as `velkaro-table check`
// does. Any crash, hang, sanitizer report or unbounded growth is a fault; problems and notes
// are the expected answer to damage.
//
// Input layout: a 4-byte little-endian length n, a 4-byte little-endian length m, n bytes of
// the table file and m bytes of the index file (each cut to what is there), then the journal.
// When the journal part's first byte is even, the rest is sealed as an intact journal (its
// mark and length put before it and its checksum after it), so that the fuzzer reaches the
// rollback of saved ranges and sizes rather than stopping at the checksum; when it is odd, the
// rest is written as it is.
#include "data/storage/check/table_check.h"
#include "support/fuzz_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using velkaro::test::FuzzFolder;
using velkaro::test::WriteFuzzFile;

namespace {

std::uint32_t Crc32(const std::vector<std::uint8_t>& bytes)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t byte : bytes) {
        c ^= byte;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::size_t Length(const std::uint8_t* data, std::size_t size, std::size_t at)
{
    if (size < at + 4)
        return 0;
    return static_cast<std::size_t>(data[at] | (data[at + 1] << 8) | (data[at + 2] << 16)) | (std::size_t{data[at + 3]} << 24);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::size_t start = size >= 8 ? 8 : size;
    std::size_t rest = size - start;
    const std::size_t dbSize = std::min(Length(data, size, 0), rest);
    rest -= dbSize;
    const std::size_t pxSize = std::min(Length(data, size, 4), rest);
    rest -= pxSize;
    const std::uint8_t* db = data + start;
    const std::uint8_t* px = db + dbSize;
    const std::uint8_t* journal = px + pxSize;

    const std::string& folder = FuzzFolder("check");
    const std::string dbPath = folder + "/Robe.db";
    WriteFuzzFile(dbPath, db, dbSize);
    WriteFuzzFile(folder + "/Robe.px", px, pxSize);
    const std::string journalPath = dbPath + "-journal";
    if (rest == 0) {
        std::remove(journalPath.c_str());
    } else if (journal[0] % 2 == 1) {
        WriteFuzzFile(journalPath, journal + 1, rest - 1);
    } else {
        std::vector<std::uint8_t> sealed = {'V', 'L', 'K', 'J', 'R', 'N', 'L', '1'};
        Put32(sealed, static_cast<std::uint32_t>(8 + 4 + (rest - 1) + 4));
        sealed.insert(sealed.end(), journal + 1, journal + rest);
        Put32(sealed, Crc32(sealed));
        WriteFuzzFile(journalPath, sealed.data(), sealed.size());
    }

    const velkaro::storage::check::CheckResult result = velkaro::storage::check::CheckTable(dbPath);
    std::size_t length = 0;
    for (const auto& problem : result.problems)
        length += problem.line().size();
    for (const auto& note : result.notes)
        length += note.line().size();
    return length == static_cast<std::size_t>(-1) ? 1 : 0;
}
