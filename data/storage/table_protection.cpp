/*
 * Rewrites a table's files from the clear to encrypted, from one key to another, or back to the
 * clear. The old password opens the table and gives the old cipher; the new one makes a new cipher
 * and a record for the header. With both at hand, the blocks and header of the table file, then
 * those of the index file if there is one, go to the ChangeWriter together with their former
 * bytes. A separate path only reads and parses a header to tell whether a table is protected.
 */
#include "data/storage/table_protection.h"

#include "data/storage/format/protection_format.h"
#include "data/storage/layout/table_format.h"
#include "data/storage/layout/table_header.h"
#include "data/storage/layout/value_encoding.h"
#include "data/storage/protection/cipher_file.h"
#include "data/storage/protection/table_cipher.h"
#include "data/storage/table/open_table.h"
#include "data/storage/table_paths.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <memory>
#include <vector>

namespace velkaro::storage {

namespace pf = protection_format;

namespace {

// Reads `length` bytes at `offset` of a file as stored; fewer is a damaged file.
Status ReadStored(File& file, std::uint64_t offset, std::vector<std::uint8_t>& bytes, std::size_t length)
{
    bytes.assign(length, 0);
    std::size_t done = 0;
    if (int e = file.read(offset, bytes.data(), length, done))
        return Status::fromSystem(Result::ReadError, e);
    // A read can succeed and still bring fewer bytes, so the count is checked apart from the
    // error.
    if (done != length)
        return Status(Result::TruncatedFile).addDetail("The file is shorter than its header says.");
    return Status();
}

// Puts every block of one file, decrypted with `from` and encrypted with `to` (either may be
// null: the clear), into the writer. Blocks follow the header to the end of the file.
Status RewriteBlocks(File& stored, TargetFile which, CipherTarget target, std::uint64_t headerSize,
                     std::uint32_t blockSize, const TableCipher* from, const TableCipher* to, ChangeWriter& writer)
{
    // The index file's sizes come straight from its bytes; a block size code of 0 would otherwise
    // divide by zero below.
    if (headerSize < format::FixedPartEnd || blockSize < 1024)
        return Status(Result::TableDamaged).addDetail("A file of the table has a header that places no blocks.");
    FileStamp stamp;
    if (int e = stored.stamp(stamp))
        return Status::fromSystem(Result::ReadError, e);
    // The first test keeps the unsigned subtraction from wrapping. With a header of 2048 bytes and
    // blocks of 4096, a file of 10240 bytes has two blocks, at 2048 and 6144.
    if (stamp.size < headerSize || (stamp.size - headerSize) % blockSize != 0)
        return Status(Result::TableDamaged).addDetail("A file of the table does not end on a whole block.");
    const std::uint64_t count = (stamp.size - headerSize) / blockSize;
    for (std::uint64_t n = 1; n <= count; ++n) {
        const std::uint64_t offset = headerSize + (n - 1) * blockSize;
        std::vector<std::uint8_t> bytes;
        if (Status s = ReadStored(stored, offset, bytes, blockSize); !s.ok())
            return s;
        // The ciphers work in place, so the stored bytes are copied before the first of them runs.
        std::vector<std::uint8_t> original = bytes;
        // Decryption comes first; on a password change the same buffer then goes through the new
        // cipher. Both get the file's target and the block's number, counted from 1.
        if ((from && !from->decrypt(target, n, bytes.data(), bytes.size()))
            || (to && !to->encrypt(target, n, bytes.data(), bytes.size())))
            return Status(Result::ReadError).addDetail("The cryptographic library failed on a block.");
        writer.putBlock(which, offset, std::move(bytes), std::move(original));
    }
    return Status();
}

// The table file's header with `record` (empty: none) as its encryption data in place of the
// one it has, and the encryption word to match. The header keeps its size: the bytes after
// the encryption data move, and the zeros at the header's end make the room.
Status RewriteHeader(std::vector<std::uint8_t>& header, const TableLayout& layout,
                     const std::vector<std::uint8_t>& record)
{
    const std::size_t at = layout.namesEnd;
    // Taking out the old record first lets a password change reuse its room instead of needing
    // more.
    if (layout.protectionAt != 0)
        header.erase(header.begin() + static_cast<std::ptrdiff_t>(at),
                     header.begin() + static_cast<std::ptrdiff_t>(at + pf::RecordLength));
    header.insert(header.begin() + static_cast<std::ptrdiff_t>(at), record.begin(), record.end());
    if (header.size() > layout.headerSize) {
        const auto cut = header.begin() + layout.headerSize;
        // Only zeros may fall off the end; cutting other bytes would lose header data.
        if (std::any_of(cut, header.end(), [](std::uint8_t b) { return b != 0; }))
            return Status(Result::InvalidArgument).addDetail("The table's header has no room for a protection record.");
        header.erase(cut, header.end());
    }
    // When a record was only taken out, the header is shorter now and is filled up with zeros at
    // its end.
    header.resize(layout.headerSize, 0);
    encoding::WriteU32(&header[format::EncryptionNew], record.empty() ? 0 : pf::ProtectedWord);
    header[format::ChangeCount] = static_cast<std::uint8_t>(header[format::ChangeCount] + 1);
    return Status();
}

// Reads up to 65535 bytes from the start, the most a 16-bit header size can name, so the parser
// gets the whole header at once. `size` is the length of the whole file, while `header` shrinks to
// the bytes really read.
Status ReadHeaderOf(FileSystem& fs, const std::string& path, std::vector<std::uint8_t>& header, std::uint64_t& size)
{
    std::unique_ptr<File> file;
    if (int e = fs.open(path, OpenFor::Reading, file))
        return Status::fromSystem(e == ENOENT ? Result::FileNotFound : Result::ReadError, e);
    FileStamp stamp;
    if (int e = file->stamp(stamp))
        return Status::fromSystem(Result::ReadError, e);
    size = stamp.size;
    header.assign(std::min<std::uint64_t>(stamp.size, 0xFFFF), 0);
    std::size_t done = 0;
    if (int e = file->read(0, header.data(), header.size(), done))
        return Status::fromSystem(Result::ReadError, e);
    header.resize(done);
    return Status();
}

} // namespace

// Both ends of each range are accepted. ChangeProtectionOf applies the same test to new costs, so
// it writes no record that a reader would refuse for them.
bool AcceptableKdfParameters(const KdfParameters& p)
{
    return p.passes >= pf::MinPasses && p.passes <= pf::MaxPasses && p.memoryKiB >= pf::MinMemoryKiB
           && p.memoryKiB <= pf::MaxMemoryKiB;
}

Status IsTableProtected(FileSystem& fs, const std::string& path, bool& isProtected)
{
    // Set first, so a failure leaves false behind; callers must look at the Status to tell that
    // from a table in the clear.
    isProtected = false;
    std::vector<std::uint8_t> header;
    std::uint64_t size = 0;
    const std::string table = TablePathsOf(path).table;
    if (Status s = ReadHeaderOf(fs, table, header, size); !s.ok())
        return s.inContext("Table: " + table);
    TableLayout layout;
    if (Status s = ParseTableHeader(header.data(), header.size(), size, layout); !s.ok())
        return s.inContext("Table: " + table);
    isProtected = layout.protectionAt != 0;
    return Status();
}

namespace {

// Checks the new password's length, opens the table with the old password, compares its state with
// the passwords given, and only then derives the new key and rewrites the files.
Status ChangeProtectionOf(FileSystem& fs, const std::string& path, const ProtectionChange& change)
{
    const std::string context = "Table: " + TablePathsOf(path).table;
    if (change.newPassword && (change.newPassword->empty() || change.newPassword->size() > 255))
        return Status(Result::InvalidArgument).inContext(context).addDetail("A password has 1 to 255 characters.");

    std::vector<SecretBytes> passwords;
    if (change.oldPassword)
        passwords.push_back(SecretBytes::copyOf(change.oldPassword->view()));
    std::unique_ptr<OpenTable> table;
    if (Status s = OpenTable::open(fs, path, OpenMode::ReadWrite, ShareMode::Exclusive, table, &passwords); !s.ok()) {
        // No password was offered, so this refusal is taken to mean that the table has one
        // already.
        if (s == Result::RightsNotSufficient && !change.oldPassword)
            return Status(Result::InvalidArgument).inContext(context).addDetail("The table is protected already.");
        return s;
    }
    if (table->layout().protectionAt == 0 && change.oldPassword)
        return Status(Result::InvalidArgument).inContext(context).addDetail("The table is not protected.");
    if (Status s = table->damage(); !s.ok())
        return s;
    const TableLayout& layout = table->layout();
    if (!layout.extended)
        return Status(Result::InvalidArgument)
            .inContext(context)
            .addDetail("Only tables of format version 4 and later can be protected.");

    // The new cipher and record, made before the table is locked for the change.
    std::unique_ptr<TableCipher> newCipher;
    std::vector<std::uint8_t> record;
    // When protection is taken away, newCipher stays null and record empty; the steps below read
    // these as the clear.
    if (change.newPassword) {
        if (!AcceptableKdfParameters(change.kdf))
            return Status(Result::InvalidArgument)
                .inContext(context)
                .addDetail("The key derivation costs are outside the accepted range.");
        ProtectionRecord made;
        if (Status s = TableCipher::create(change.newPassword->view(), change.kdf, made, newCipher); !s.ok())
            return s.inContext(context);
        record = EncodeProtectionRecord(made);
    }

    return table->rewriteStored([&](const TableFiles& files, ChangeWriter& writer) -> Status {
        const TableCipher* oldCipher = files.cipher ? files.cipher->cipher.get() : nullptr;
        File& db = files.db->stored();
        std::vector<std::uint8_t> header;
        if (Status s = ReadStored(db, 0, header, layout.headerSize); !s.ok())
            return s;
        std::vector<std::uint8_t> before = header;
        if (Status s = RewriteHeader(header, layout, record); !s.ok())
            return s;
        if (Status s = RewriteBlocks(db, TargetFile::Table, CipherTarget::Table, layout.headerSize, layout.blockSize,
                                     oldCipher, newCipher.get(), writer);
            !s.ok())
            return s;
        writer.putHeader(TargetFile::Table, 0, std::move(header), std::move(before));
        if (!files.px)
            return Status();
        File& px = files.px->stored();
        std::vector<std::uint8_t> indexStart;
        if (Status s = ReadStored(px, 0, indexStart, format::FixedPartEnd); !s.ok())
            return s.addDetail("File: " + files.indexPath);
        // The index file has its own header and block sizes, so the table's layout does not serve
        // here. A size code of 4 means blocks of 4096 bytes.
        const std::uint16_t indexHeaderSize = encoding::ReadU16(&indexStart[format::HeaderSize]);
        const std::uint32_t indexBlockSize = indexStart[format::BlockSizeCode] * 1024u;
        if (Status s = RewriteBlocks(px, TargetFile::Index, CipherTarget::Index, indexHeaderSize, indexBlockSize,
                                     oldCipher, newCipher.get(), writer);
            !s.ok())
            return s.addDetail("File: " + files.indexPath);
        std::vector<std::uint8_t> indexBefore = indexStart;
        // The index header gets only the word, not the record, so the key parameters stay in the
        // table file alone.
        encoding::WriteU32(&indexStart[format::EncryptionOld], newCipher ? pf::ProtectedWord : 0);
        writer.putHeader(TargetFile::Index, 0, std::move(indexStart), std::move(indexBefore));
        return Status();
    });
}

} // namespace

Status ChangeTableProtection(FileSystem& fs, const std::string& path, const ProtectionChange& change)
{
    // Locked memory for the keys may be refused; that is a failure like any other.
    try {
        return ChangeProtectionOf(fs, path, change);
    } catch (const std::bad_alloc&) {
        return Status::fromSystem(Result::OutOfMemory, ENOMEM).inContext("Table: " + TablePathsOf(path).table);
    }
}

} // namespace velkaro::storage
