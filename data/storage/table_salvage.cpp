/*
 * Reads records out of a table file whose structure may be damaged, opening it for reading only.
 * SalvageTable refuses a table with an unfinished change or encryption, parses the header into the
 * Salvage, and hands over to one SalvageReader. That walks the block chain, then the free list,
 * then reads the blocks in neither; the records found become candidates, which are sorted by key
 * at the end and stripped of repeated keys. Structural damage in the blocks is noted and reading
 * goes on, while a failed read ends it, except on the free list.
 */
#include "data/storage/table_salvage.h"

#include "data/storage/text/code_page.h"
#include "data/storage/layout/data_block.h"
#include "data/storage/layout/field_codec.h"
#include "data/storage/layout/table_header.h"
#include "data/storage/journal/rollback_journal.h"
#include "data/storage/layout/table_format.h"
#include "data/storage/table_paths.h"
#include "data/storage/layout/value_encoding.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>

namespace velkaro::storage {

namespace {

std::string BlockName(std::uint16_t number) { return "block " + std::to_string(number); }
std::string Capitalised(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

bool AllZero(const std::string& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

// Good for one call of read(), since inChain_ and candidates_ gather over the whole run. It keeps
// references to the file, the Salvage and the code page, which must outlive it. The layout must be
// filled in before construction, the field names before read().
class SalvageReader {
public:
    SalvageReader(File& file, std::uint64_t fileSize, Salvage& salvage, const CodePage& codePage)
        : file_(file), salvage_(salvage), layout_(salvage.layout), codePage_(codePage)
    {
        const std::uint64_t afterHeader = fileSize > layout_.headerSize ? fileSize - layout_.headerSize : 0;
        // Rounded up, so that a cut-off last block counts too: with a header of 2048, blocks of
        // 4096 and a file of 7000 bytes, 4952 bytes follow the header and make 2 blocks, the
        // second holding 856.
        blocksInFile_ = static_cast<std::uint16_t>(
            std::min<std::uint64_t>((afterHeader + layout_.blockSize - 1) / layout_.blockSize, format::MaxBlocks));
    }

    Status read(const HeaderCounts& counts)
    {
        // The chain goes first: the free list stops at blocks in inChain_, and of records with
        // equal keys the one found first is kept, so the chain's win over those of stray blocks.
        if (Status s = followChain(counts); !s.ok())
            return s;
        const std::set<std::uint16_t> freeBlocks = freeList(counts);
        // The counter is wider than a block number: with 65535 blocks a 16-bit one would wrap to 0
        // and the loop would not end.
        for (std::uint32_t number = 1; number <= blocksInFile_; ++number) {
            const auto n = static_cast<std::uint16_t>(number);
            if (inChain_.count(n) || freeBlocks.count(n))
                continue;
            std::vector<std::uint8_t> bytes;
            if (Status s = bytesOf(n, bytes); !s.ok())
                return s;
            if (const std::size_t found = takeRecords(n, bytes); found > 0)
                salvage_.damage.push_back(Capitalised(BlockName(n)) + " is in neither the chain nor the free list; "
                                          + std::to_string(found) + " record" + (found == 1 ? " was" : "s were")
                                          + " read from it.");
        }
        keepInKeyOrder();
        return Status();
    }

private:
    std::uint64_t offsetOf(std::uint16_t number) const
    {
        // Blocks are numbered from 1, and 0 must not come here, as it would wrap. With a header of
        // 2048 and blocks of 4096, block 3 begins at 10240.
        return layout_.headerSize + std::uint64_t{number - 1u} * layout_.blockSize;
    }

    Status bytesOf(std::uint16_t number, std::vector<std::uint8_t>& bytes)
    {
        bytes.assign(layout_.blockSize, 0);
        std::size_t done = 0;
        if (int e = file_.read(offsetOf(number), bytes.data(), bytes.size(), done))
            return Status::fromSystem(Result::ReadError, e);
        // A block cut off by the file's end is no failure; the shortened size tells the caller how
        // much is real.
        bytes.resize(done);
        return Status();
    }

    // Takes the records of each block on the way until the link is 0. A bad link is noted and ends
    // the walk with success, so that read() can still find the remaining records among the blocks
    // in neither list.
    Status followChain(const HeaderCounts& counts)
    {
        std::uint16_t number = counts.firstBlock;
        std::uint16_t from = 0;
        std::vector<std::uint8_t> bytes;
        while (number != 0) {
            const std::string link = from == 0 ? "The header's first block"
                                               : Capitalised(BlockName(from)) + "'s next block";
            if (number > blocksInFile_) {
                salvage_.damage.push_back(link + " is " + BlockName(number) + ", which lies beyond the end of the file.");
                return Status();
            }
            // Without this test a link back into the chain would loop forever.
            if (inChain_.count(number)) {
                salvage_.damage.push_back(link + " is " + BlockName(number) + ", which is in the chain already.");
                return Status();
            }
            if (number > counts.blocksTotal)
                salvage_.damage.push_back(Capitalised(BlockName(number)) + " lies beyond the "
                                          + std::to_string(counts.blocksTotal) + " blocks the header counts.");
            inChain_.insert(number);
            if (Status s = bytesOf(number, bytes); !s.ok())
                return s;
            takeRecords(number, bytes);
            if (bytes.size() < format::BlockHeaderSize)
                return Status();
            from = number;
            number = encoding::ReadU16(bytes.data());
        }
        return Status();
    }

    // The blocks of the free list, as far as it leads to blocks in the file outside the chain.
    std::set<std::uint16_t> freeList(const HeaderCounts& counts)
    {
        std::set<std::uint16_t> blocks;
        std::vector<std::uint8_t> bytes;
        std::uint16_t number = counts.firstFree;
        // Nothing is reported when the list breaks off. The blocks it did not reach are then
        // searched by read(), which at worst brings up records from free blocks.
        while (number >= 1 && number <= blocksInFile_ && !inChain_.count(number) && !blocks.count(number)) {
            blocks.insert(number);
            if (!bytesOf(number, bytes).ok() || bytes.size() < 2)
                break;
            number = encoding::ReadU16(bytes.data());
        }
        return blocks;
    }

    // Takes the records of one block (`bytes` as the file holds it) as candidates; answers how
    // many records it found.
    std::size_t takeRecords(std::uint16_t number, const std::vector<std::uint8_t>& bytes)
    {
        std::size_t found = 0;
        const std::string name = Capitalised(BlockName(number));
        if (bytes.size() < format::BlockHeaderSize) {
            salvage_.damage.push_back("The file ends inside the header of " + BlockName(number) + ".");
            return found;
        }
        const std::uint32_t capacity = layout_.capacity();
        const std::optional<std::uint16_t> exact = ExactRecordCount(bytes.data(), layout_.recordSize, capacity);
        // A damaged count word does not cost the block its records: every place is read, and the
        // all-zero ones are dropped below.
        const std::uint32_t places = exact ? *exact : capacity;
        if (!exact) {
            const int word = static_cast<std::int16_t>(encoding::ReadU16(bytes.data() + 4));
            salvage_.damage.push_back(name + "'s last-record offset word (" + std::to_string(word)
                                      + ") is damaged; all " + std::to_string(capacity)
                                      + " places of the block were read.");
        }
        // Only whole records count: 450 bytes after the block's header hold 4 records of 100
        // bytes.
        const std::uint32_t inFile = static_cast<std::uint32_t>((bytes.size() - format::BlockHeaderSize) / layout_.recordSize);
        const std::uint32_t readable = std::min(places, inFile);
        if (readable < places) {
            salvage_.damage.push_back("The file ends inside " + BlockName(number) + "; "
                                      + (exact ? std::to_string(readable) + " of its " + std::to_string(places)
                                                     + " records were read."
                                               : "its first " + std::to_string(readable) + " places were read."));
        }
        for (std::uint32_t i = 0; i < readable; ++i) {
            const auto* start = bytes.data() + format::BlockHeaderSize + i * layout_.recordSize;
            SalvagedRecord record{std::string(reinterpret_cast<const char*>(start), layout_.recordSize), number,
                                  static_cast<std::uint16_t>(i + 1)};
            // Past a damaged count word, zero bytes are places no record ever used.
            if (!exact && AllZero(record.bytes))
                continue;
            // Counted before the key check, so the number reported for a stray block includes
            // records that end up in skipped.
            ++found;
            if (layout_.hasBlankKeyField(record.bytes)) {
                salvage_.skipped.push_back(where(record) + ": a field of its key is blank.");
                continue;
            }
            candidates_.push_back(std::move(record));
        }
        return found;
    }

    std::string where(const SalvagedRecord& record) const
    {
        return "Block " + std::to_string(record.block) + ", record " + std::to_string(record.place);
    }

    std::string keyText(const std::string& bytes) const
    {
        std::string text;
        for (int i = 0; i < layout_.keyFieldCount; ++i) {
            // The key fields are the first ones of the table, and fieldNames runs parallel to
            // fields; a two-field key reads like "Order = 7, Line = 2".
            const FieldLayout& field = layout_.fields[static_cast<std::size_t>(i)];
            text += (i > 0 ? ", " : "") + salvage_.fieldNames[static_cast<std::size_t>(i)] + " = "
                    + FieldText(field, reinterpret_cast<const std::uint8_t*>(bytes.data()) + field.offset, codePage_);
        }
        return text;
    }

    // Sorts the candidates by key; of records with one key the first found is kept.
    void keepInKeyOrder()
    {
        const std::size_t keySize = layout_.keySize;
        // Stable, so records with equal keys stay in the order they were found. The comparison is
        // by plain bytes, taken as unsigned, whatever sort order the table names.
        std::stable_sort(candidates_.begin(), candidates_.end(), [keySize](const SalvagedRecord& a, const SalvagedRecord& b) {
            return a.bytes.compare(0, keySize, b.bytes, 0, keySize) < 0;
        });
        for (SalvagedRecord& record : candidates_) {
            const std::vector<SalvagedRecord>& kept = salvage_.records;
            // Equal keys are neighbours after the sort, so the last kept record is the only one to
            // compare with.
            if (!kept.empty() && kept.back().bytes.compare(0, keySize, record.bytes, 0, keySize) == 0) {
                salvage_.skipped.push_back(where(record) + ": its key (" + keyText(record.bytes)
                                           + ") is that of the record kept from " + BlockName(kept.back().block)
                                           + ", record " + std::to_string(kept.back().place) + ".");
                continue;
            }
            salvage_.records.push_back(std::move(record));
        }
        candidates_.clear();
    }

    File& file_;
    Salvage& salvage_;
    const TableLayout& layout_;
    const CodePage& codePage_;
    std::uint16_t blocksInFile_ = 0; // blocks that start inside the file
    std::set<std::uint16_t> inChain_;
    std::vector<SalvagedRecord> candidates_;
};

} // namespace

Status SalvageTable(FileSystem& fs, const std::string& path, Salvage& salvage)
{
    salvage = Salvage{};
    const TablePaths paths = TablePathsOf(path);
    const std::string context = "Table: " + paths.table;
    std::unique_ptr<File> file;
    if (int e = fs.open(paths.table, OpenFor::Reading, file)) {
        const ResultCode code = e == ENOENT || e == ENOTDIR ? Result::FileNotFound
                                : e == EACCES || e == EPERM ? Result::AccessDenied
                                                            : Result::ReadError;
        return Status::fromSystem(code, e).inContext(context);
    }
    const JournalPlace journal = JournalPlaceFor(fs, paths.table);
    // A journal with content marks a change that was cut short, so the blocks may be partly old
    // and partly new. The table is only read here, so the change is not undone but reported.
    if (fs.existsWithContent(journal.path) == 0)
        return Status(Result::UnfinishedChange).inContext(context).addDetail("File: " + journal.path);

    FileStamp stamp;
    if (int e = file->stamp(stamp))
        return Status::fromSystem(Result::ReadError, e).inContext(context);
    std::vector<std::uint8_t> header(format::FixedPartEnd);
    std::size_t done = 0;
    if (int e = file->read(0, header.data(), header.size(), done))
        return Status::fromSystem(Result::ReadError, e).inContext(context);
    header.resize(done);
    // The header's own size lies in the fixed part, so that is read first, and the whole header
    // only when it is longer. A file shorter than the fixed part goes to the parser as it is.
    if (header.size() == format::FixedPartEnd) {
        const std::size_t headerSize = encoding::ReadU16(&header[format::HeaderSize]);
        if (headerSize > header.size()) {
            header.resize(headerSize);
            if (int e = file->read(0, header.data(), header.size(), done))
                return Status::fromSystem(Result::ReadError, e).inContext(context);
            header.resize(done);
        }
    }
    if (Status s = ParseTableHeader(header.data(), header.size(), stamp.size, salvage.layout); !s.ok())
        return s.inContext(context);
    // Tested before the general encrypted flag, so that a table protected by this program gets the
    // advice that fits it.
    if (salvage.layout.protectionAt != 0)
        return Status(Result::RightsNotSufficient)
            .inContext(context)
            .addDetail("The table is protected with a password: its protection must be taken away before it can be "
                       "recovered.");
    if (salvage.layout.encrypted)
        return Status(Result::EncryptedTable).inContext(context);
    const CodePage codePage(salvage.layout.codePage);
    if (!codePage.available())
        return Status(Result::CodePageUnavailable)
            .inContext(context)
            .addDetail("Code page: " + std::to_string(salvage.layout.codePage));
    // The reader names key fields in its messages, so these must be ready before it runs.
    for (const FieldLayout& field : salvage.layout.fields)
        salvage.fieldNames.push_back(codePage.toUtf8(field.rawName));
    const HeaderCounts counts = HeaderCounts::read(header.data());
    salvage.headerRecords = counts.records;
    SalvageReader reader(*file, stamp.size, salvage, codePage);
    return reader.read(counts).inContext(context);
}

} // namespace velkaro::storage
