/*
 * Turns the engine's numeric result codes into sentences for the user, and errno values of failed
 * system calls into result codes. The two directions meet in Status: Status::fromSystem passes an
 * errno through SystemFailureCode and keeps the code that comes back, which ResultText can then
 * put into words. The sentences sit in one constant table that nothing changes at run time, so
 * both functions can be called from several threads without a lock. A new code in result_codes.h
 * needs an entry in this table too, since the compiler does not notice when one is missing.
 */
#include "data/storage/result_codes.h"

#include "data/storage/file_io.h"

#include <array>
#include <cerrno>

namespace velkaro::storage {

namespace {

// The table is searched, not indexed: the codes come in blocks with gaps between them (0x0104 is
// followed by 0x0201), so a code is no position in the table and an entry may stand anywhere in
// it.
struct CodeText {
    // Must occur once in the table: the search stops at the first match, so a second entry with
    // the same code would never be reached.
    ResultCode code;
    // Views a string literal, which lives as long as the program, so the view that ResultText
    // hands out never dangles. Where a long sentence is split over several literals, the compiler
    // joins them without a space; one piece must carry it at the break.
    std::string_view text;
};

// Every code the engine gives, with the sentence the user reads.
constexpr std::array CodeTexts{
    CodeText{Result::Ok, "The operation succeeded."},
    CodeText{Result::BeginningOfTable, "At the beginning of the table."},
    CodeText{Result::EndOfTable, "At the end of the table."},
    CodeText{Result::NoCurrentRecord, "There is no current record."},
    CodeText{Result::RecordNotFound, "The record was not found; another user may have deleted it."},
    CodeText{Result::NotStarted, "The database engine has not been started."},
    CodeText{Result::AlreadyStarted, "The database engine is already running."},
    CodeText{Result::InvalidHandle, "Invalid handle to the database engine."},
    CodeText{Result::InvalidArgument, "Invalid parameter."},
    CodeText{Result::UnknownDriver, "The table driver is unknown."},
    CodeText{Result::FileNotFound, "The table file does not exist."},
    CodeText{Result::ReadableOnly, "The table can be opened for reading only."},
    CodeText{Result::RightsNotSufficient, "Insufficient rights to open the table: a password is needed."},
    CodeText{Result::EncryptedTable, "The table is encrypted by another program, with a cipher this program does not support."},
    CodeText{Result::AccessDenied, "Access to the table file is denied."},
    CodeText{Result::TableInUseExclusively, "The table is in use by another user exclusively."},
    CodeText{Result::FileExists, "The file already exists."},
    CodeText{Result::IndexNotSupported, "Only the primary index of the table can be used."},
    CodeText{Result::TableInUse, "The table is in use by another program; it cannot be opened for this one alone."},
    CodeText{Result::NotARegularFile,
             "The file is not a regular file but a pipe, a device or a socket; tables and the files beside "
             "them can only be regular files."},
    CodeText{Result::FolderInPlaceOfFile, "A folder stands where a file of the table should be."},
    CodeText{Result::SymbolicLinkLoop, "The path of the file leads into a loop of symbolic links."},
    CodeText{Result::SymbolicLinkRefused,
             "The file is a symbolic link; a journal, index or lock file beside a table is never reached "
             "through a link."},
    CodeText{Result::FileHasOtherNames,
             "The file has a second name (a hard link) elsewhere; an index or lock file beside a table is never "
             "written while another name shares it, which would change that other file too. Give the table a copy "
             "of its own, or remove the other name."},
    CodeText{Result::NotATable, "The file is not a table file."},
    CodeText{Result::TruncatedFile, "The table file is shorter than its header says; it is truncated."},
    CodeText{Result::CorruptHeader, "The header of the table file is corrupt."},
    CodeText{Result::CorruptBlock, "A data block of the table file is corrupt."},
    CodeText{Result::BrokenChain, "The chain of data blocks in the table file is broken."},
    CodeText{Result::UnknownVersion, "The table file has a format version this program does not know."},
    CodeText{Result::UnknownFieldType, "The table has a field of an unknown type."},
    CodeText{Result::CorruptIndex, "The primary index file of the table is corrupt."},
    CodeText{Result::TableNeedsRepair, "The table file is marked as needing repair."},
    CodeText{Result::NotKeyed, "The table has no primary key; only keyed tables can be used."},
    CodeText{Result::RecordSizeMismatch, "The record size in the table header does not match its fields."},
    CodeText{Result::IndexMissing, "The primary index file of the table is missing."},
    CodeText{Result::UnfinishedChange,
             "The table holds a change that a stopped program left unfinished; it can be read again once a "
             "program that may write to the table has opened it and undone that change."},
    CodeText{Result::UntrustedJournal,
             "The journal beside the table was not left by a user who may write the table, or other users may "
             "change it; it is neither rolled back nor removed. The table can be read again once it is removed."},
    CodeText{Result::TableDamaged,
             "The table file is damaged; changes are refused to keep what can still be read. Run "
             "'velkaro-table check' on it; 'velkaro-table recover' copies what can be read into a new table."},
    CodeText{Result::KeyViolation, "Key violation: a record with this key already exists."},
    CodeText{Result::ValueNotStorable, "The value cannot be stored in this field."},
    CodeText{Result::TextNotInCodePage, "The text contains a character the table's character set cannot hold."},
    CodeText{Result::BlankKey, "The key field of a record must not be blank."},
    CodeText{Result::TableFull, "The table is full."},
    CodeText{Result::TableIsReadOnly, "The table is open for reading only."},
    CodeText{Result::FieldTypeNotWritable, "Values of this field type cannot be written."},
    CodeText{Result::FieldNotDecodable, "The value of this field type cannot be read."},
    CodeText{Result::InvalidFieldNumber, "Invalid field number."},
    CodeText{Result::InvalidRecord, "Invalid record buffer."},
    CodeText{Result::RecordChanged,
             "The record was changed by another user after this edit began, so it was not written over. Cancel "
             "the edit to see the record as it is stored now, then make the change again."},
    CodeText{Result::RecordLocked, "The record is locked by another user."},
    CodeText{Result::TableLocked, "The table is busy: another user is changing it."},
    CodeText{Result::NotLocked, "The record is not locked."},
    CodeText{Result::LocksLost,
             "The server of the shared folder no longer holds this workstation's locks on the table (the server or "
             "the connection to it was interrupted), so the change was not made: another workstation may have "
             "changed the table meanwhile. Make the change again."},
    CodeText{Result::ReadError, "The table file could not be read."},
    CodeText{Result::WriteError, "The table file could not be written."},
    CodeText{Result::OutOfMemory, "Not enough memory for the operation."},
    CodeText{Result::CodePageUnavailable, "The character set of the table is not available."},
    CodeText{Result::DeviceFull, "The device holding the table is full."},
    CodeText{Result::Interrupted, "The operation was stopped because the program is ending."},
    CodeText{Result::StaleSharedFolder,
             "The shared folder serves stale data: this workstation does not see the table as another workstation "
             "last changed it, so nothing was written."},
    CodeText{Result::ServerUnreachable,
             "The server of the shared folder cannot be reached, so the table could not be read or changed. Try "
             "again once the shared folder is back."},
    CodeText{Result::OpenLost,
             "The server of the shared folder was restarted and no longer serves this program's open of the table "
             "(the locks it held were lost with it), so nothing more can be read or written through it. Close the "
             "program and start it again."},
};

} // namespace

// Ok and answers such as EndOfTable have sentences too, so getting a text is no sign of failure;
// callers test the code itself. For example, 0x0705 matches the DeviceFull entry and gives "The
// device holding the table is full.", while 0x0999 matches no entry and gives the generic text.
std::string_view ResultText(ResultCode code)
{
    for (const auto& entry : CodeTexts) {
        if (entry.code == code)
            return entry.text;
    }
    // ResultCode is a plain 16-bit integer, so a value outside the table can arrive here; the
    // caller still gets a sentence, not an empty view.
    return "Unknown error of the database engine.";
}

// A listed errno wins over `usual`, whatever the engine was doing. MissingTable passes
// FileNotFound with ENOENT, which is not listed, so FileNotFound stays; the journal look in
// OpenTable::open passes UnfinishedChange, and an EISDIR there becomes FolderInPlaceOfFile. The
// errno is not lost by this: Status::fromSystem stores it beside the code.
ResultCode SystemFailureCode(ResultCode usual, int nativeCode)
{
    // The case values must all differ or the switch does not compile, so the two constants that
    // are not errno macros, SymbolicLinkError and NotRegularFileError, may not equal an errno
    // listed here.
    switch (nativeCode) {
    case ENOSPC:
    case EDQUOT: return Result::DeviceFull;
    case EISDIR: return Result::FolderInPlaceOfFile;
    case ELOOP: return Result::SymbolicLinkLoop;
    case SymbolicLinkError: return Result::SymbolicLinkRefused;
    case NotRegularFileError: return Result::NotARegularFile;
    case EINTR: return Result::Interrupted;
    case ENOTCONN: return Result::ServerUnreachable;
    // EBADFD is a different errno from EBADF; a plain bad descriptor falls through to `usual`.
    case EBADFD: return Result::OpenLost;
    // Errnos such as EACCES and ENOENT end here because their meaning depends on the call that
    // failed; the caller picks the code beforehand, as OpenTable::open does when it turns EACCES
    // into AccessDenied.
    default: return usual;
    }
}

} // namespace velkaro::storage
