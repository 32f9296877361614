// The primary index file of a table open for writing, kept derived from the table file: its
// header as last read under the table write lock, and the index changes that make the file
// what the block chain implies (primary_index.h). Only the index blocks whose bytes differ are
// written, and the header when its counts change (all of it when it was made up because the
// file's was missing, cut short or not this table's).
//
// Between changes it keeps the image of the index blocks it wrote (kept_index_image.h), while
// both files are as its last change left them (FilesState): a change then works out only the
// index blocks of the table blocks it touched, and takes the bytes they replace from memory.
// Without a kept image (at the open, after another program's change, after a failed write) the
// whole image is built and compared with the file's blocks, read in one go.
#pragma once

#include "data/storage/blocks/chain_summary.h"
#include "data/storage/journal/change_writer.h"
#include "data/storage/text/code_page.h"
#include "data/storage/index/kept_index_image.h"
#include "data/storage/status.h"
#include "data/storage/journal/table_files.h"
#include "data/storage/layout/table_header.h"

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
    // `header` receives the index header as it will be once the change is written. The chain
    // became what it is from the one of the kept image through `moves`, its entries at
    // `changedPlaces` changed in place (ChainEdit); null: not known, the whole image is built.
    Status addChanges(ChangeWriter& writer, const ChainSummary& chain, const std::vector<std::size_t>* changedPlaces,
                      const std::vector<ChainEntryMove>* moves, std::vector<std::uint8_t>& header);
    // The header as last read or written; made up (not the file's) while headerMadeUp().
    const std::vector<std::uint8_t>& header() const { return header_; }
    bool headerMadeUp() const { return headerFresh_; }
    // After the change was written (or found nothing to write): `header` is the file's index
    // header now, and the image addChanges worked out is the file's blocks.
    void adoptHeader(std::vector<std::uint8_t> header);

    // What tells that both files are still as this open's last change left them.
    struct FilesState {
        std::uint64_t bothFilesView = 0; // commit_token.h
        std::uint64_t commits = 0;       // the token's count
        FileStamp table;
        bool operator==(const FilesState&) const = default;
    };
    // At the end of a change: the files are in `state`, which the kept image belongs to.
    void noteFiles(const FilesState& state) { keptFor_ = state; }
    // At the start of a change: the kept image is forgotten unless the files are as noted.
    void checkFiles(const FilesState& state);
    bool keepsImage() const { return kept_.valid(); }
    // After a failed write: what the file holds is not known.
    void forgetImage() { kept_.forget(); }

private:
    const TableFiles& files_;
    const TableLayout& table_;
    const CodePage& codePage_;
    IndexLayout layout_;
    std::vector<std::uint8_t> header_;
    bool headerFresh_ = false; // header_ was made up: the file's must be rewritten
    KeptIndexImage kept_;
    FilesState keptFor_;
    IndexImageChange pending_; // worked out by addChanges, the file's once adopted
};

} // namespace velkaro::storage
