// TableSession: one table file opened through the native storage engine for the length of a
// command. It starts the engine, opens a database for the file's folder and a cursor on the
// table, and closes all of them again when it goes away.
//
// Every engine failure becomes an EDBEngineError whose message names the file the failure is
// about and the engine's first text on one line ("Robe.db: The table file does not exist."),
// then the engine's other texts and contexts, one per line.
#pragma once

#include "data/storage/native_engine.h"
#include "data/storage/status.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro::tool {

class PasswordSource;

class TableSession {
public:
    // `why` is added to the failure message of the open, e.g. why an exclusive open is needed.
    // A protected table's password is asked for through `passwords` (password_source.h).
    TableSession(const std::string& path, storage::OpenMode mode, storage::ShareMode share, std::string_view why = {},
                 PasswordSource* passwords = nullptr);
    ~TableSession();
    TableSession(const TableSession&) = delete;
    TableSession& operator=(const TableSession&) = delete;

    storage::Engine& engine() { return engine_; }
    storage::CursorHandle cursor() const { return cursor_; }
    const storage::TableDescription& description() const { return description_; }
    const std::string& path() const { return path_; }

    // Throws EDBEngineError for anything but Ok, about `subject` (the table's path when empty).
    void check(storage::ResultCode result, std::string_view subject = {});
    [[noreturn]] void fail(std::string_view subject = {});

    // Reads records in key order: first call after rewind gives the first record. False at
    // the end of the table.
    void rewind();
    bool next(storage::RecordBuffer& record);
    // The same, with the record's position.
    bool next(storage::RecordBuffer& record, storage::PositionMarker& marker);

    storage::FieldValue field(const storage::RecordBuffer& record, int fieldNumber);

    // Number of key fields (the first fields of the table).
    int keyFieldCount() const { return static_cast<int>(description_.indexFields.size()); }

private:
    storage::NativeEngine engine_;
    std::string path_;
    storage::DatabaseHandle database_ = -1;
    storage::CursorHandle cursor_ = -1;
    bool databaseOpen_ = false;
    bool cursorOpen_ = false;
    storage::TableDescription description_;
};

// The message for the engine's last failure: `subject` (a file, or what was being done) and
// the engine's first text on one line, "SUBJECT: TEXT", then its other texts and contexts,
// each trimmed, empty ones and repeats (letter case ignored) left out.
std::string EngineFailureMessage(const storage::Engine& engine, std::string_view subject);

// `message` with a last line that points to recover when the engine's entries say the table
// file at `path` is damaged (and the message does not name recover already).
std::string WithRecoverHint(std::string message, const std::vector<storage::ErrorEntry>& entries, const std::string& path);

// Throws EDBEngineError for a failure of table creation, about the file `subject`.
[[noreturn]] void ThrowCreationFailure(const storage::Status& failure, std::string_view subject);

} // namespace velkaro::tool
