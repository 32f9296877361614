// The storage engine's result codes. Every engine operation returns one of these; Ok is the
// only success. The text of each code lives beside it in result_codes.cpp (one table: code,
// text, when it is given), so callers never spell out an engine text themselves.
#pragma once

#include <cstdint>
#include <string_view>

namespace velkaro::storage {

using ResultCode = std::uint16_t;

namespace Result {
// Success.
inline constexpr ResultCode Ok = 0x0000;

// Answers while moving through a table (not failures of the table itself).
inline constexpr ResultCode BeginningOfTable = 0x0101; // read prior before the first record
inline constexpr ResultCode EndOfTable = 0x0102;       // read next after the last record
inline constexpr ResultCode NoCurrentRecord = 0x0103;  // read current on a position between records
inline constexpr ResultCode RecordNotFound = 0x0104;   // the record (marker, sequence number) is gone

// Engine life cycle and handles.
inline constexpr ResultCode NotStarted = 0x0201;
inline constexpr ResultCode AlreadyStarted = 0x0202;   // start while running: callers count it as success
inline constexpr ResultCode InvalidHandle = 0x0203;
inline constexpr ResultCode InvalidArgument = 0x0204;
inline constexpr ResultCode UnknownDriver = 0x0205;

// Opening a table.
inline constexpr ResultCode FileNotFound = 0x0301;
inline constexpr ResultCode ReadableOnly = 0x0302;        // the file can be opened for reading only
inline constexpr ResultCode RightsNotSufficient = 0x0303; // a password is needed
inline constexpr ResultCode EncryptedTable = 0x0304;      // the table's cipher is not supported
inline constexpr ResultCode AccessDenied = 0x0305;        // the file cannot even be read
inline constexpr ResultCode TableInUseExclusively = 0x0306;
inline constexpr ResultCode FileExists = 0x0307;          // creating a table over an existing file
inline constexpr ResultCode IndexNotSupported = 0x0308;   // an index name other than the primary index
inline constexpr ResultCode TableInUse = 0x0309;          // an exclusive open while others have the table open
inline constexpr ResultCode NotARegularFile = 0x030A;     // a pipe, a device or a socket in place of a file
inline constexpr ResultCode FolderInPlaceOfFile = 0x030B;
inline constexpr ResultCode SymbolicLinkLoop = 0x030C;
inline constexpr ResultCode SymbolicLinkRefused = 0x030D; // a journal, index or lock file that is a symbolic link
inline constexpr ResultCode FileHasOtherNames = 0x030E;   // an index or lock file that has a second name (a hard link)

// A file that is not a valid table.
inline constexpr ResultCode NotATable = 0x0401;
inline constexpr ResultCode TruncatedFile = 0x0402;
inline constexpr ResultCode CorruptHeader = 0x0403;
inline constexpr ResultCode CorruptBlock = 0x0404;
inline constexpr ResultCode BrokenChain = 0x0405;
inline constexpr ResultCode UnknownVersion = 0x0406;
inline constexpr ResultCode UnknownFieldType = 0x0407;
inline constexpr ResultCode CorruptIndex = 0x0408;
inline constexpr ResultCode TableNeedsRepair = 0x0409;
inline constexpr ResultCode NotKeyed = 0x040A;           // an unkeyed table (this engine reads keyed tables only)
inline constexpr ResultCode RecordSizeMismatch = 0x040B; // record size is not the sum of the field sizes
inline constexpr ResultCode IndexMissing = 0x040C;       // a keyed table without its primary index file
inline constexpr ResultCode UnfinishedChange = 0x040D;   // a hot journal that this open may not roll back
inline constexpr ResultCode UntrustedJournal = 0x040E;   // a journal that no user who may write the table wrote
inline constexpr ResultCode TableDamaged = 0x040F;       // readable in part; every change refused (chain_verification.h)

// Changing records.
inline constexpr ResultCode KeyViolation = 0x0501;       // a record with this key exists already
inline constexpr ResultCode ValueNotStorable = 0x0502;   // -32768 in a short field, NaN or infinity in a number
inline constexpr ResultCode TextNotInCodePage = 0x0503;  // a character the table's code page cannot hold
inline constexpr ResultCode BlankKey = 0x0504;
inline constexpr ResultCode TableFull = 0x0505;
inline constexpr ResultCode TableIsReadOnly = 0x0506;
inline constexpr ResultCode FieldTypeNotWritable = 0x0507;
inline constexpr ResultCode FieldNotDecodable = 0x0508;  // a non-blank value of a type the engine cannot decode
inline constexpr ResultCode InvalidFieldNumber = 0x0509;
inline constexpr ResultCode InvalidRecord = 0x050A;      // a record buffer of the wrong size
inline constexpr ResultCode RecordChanged = 0x050B;      // the record is not as the edit read it: changed elsewhere

// Locks.
inline constexpr ResultCode RecordLocked = 0x0601;  // another process or open holds the record lock
inline constexpr ResultCode TableLocked = 0x0602;   // the table write lock could not be had
inline constexpr ResultCode NotLocked = 0x0603;
inline constexpr ResultCode LocksLost = 0x0604;     // the shared folder's server no longer holds this open's locks

// The operating system.
inline constexpr ResultCode ReadError = 0x0701;
inline constexpr ResultCode WriteError = 0x0702;
inline constexpr ResultCode OutOfMemory = 0x0703;
inline constexpr ResultCode CodePageUnavailable = 0x0704; // iconv has no converter for the table's code page
inline constexpr ResultCode DeviceFull = 0x0705;          // no space left, or the disk quota is used up
inline constexpr ResultCode Interrupted = 0x0706;         // a call given up because the program is ending
inline constexpr ResultCode StaleSharedFolder = 0x0707;   // the folder's file system client serves older bytes than were committed
inline constexpr ResultCode ServerUnreachable = 0x0708;   // the shared folder's server cannot be reached (ENOTCONN)
inline constexpr ResultCode OpenLost = 0x0709;            // the shared folder's server dropped this open of the file (EBADFD)
} // namespace Result

// The engine's text for a code: a short English sentence; a generic text for an unknown code.
std::string_view ResultText(ResultCode code);

// The code for a failed call of the operating system (file_io.h) whose errno `nativeCode`
// names a cause with words of its own: a full device, a folder or a link where a file should
// be, a loop of links, a file that is no regular file, a call given up because the program
// is ending, a shared folder's server that cannot be reached or that dropped the open. Any other errno keeps `usual`, the code of what the engine was doing.
ResultCode SystemFailureCode(ResultCode usual, int nativeCode);

} // namespace velkaro::storage
