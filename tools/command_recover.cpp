// recover FILE NEW: copies every record that can still be read from a damaged table into a
// new table with the same fields, key and code page, and tells what it read past and what it
// left out. FILE is only read (table_salvage.h); NEW must not exist.
#include "tools/command.h"
#include "tools/table_session.h"

#include "data/errors.h"
#include "data/storage/file_io.h"
#include "data/storage/format/primary_index_path.h"
#include "data/storage/table_creation.h"
#include "data/storage/table_salvage.h"

#include <QString>

#include <cstdio>
#include <ostream>

namespace velkaro::tool {
namespace {

// A failure of the salvage: the file and the code's text on one line, then the context and
// every detail.
[[noreturn]] void ThrowSalvageFailure(const storage::Status& failure, const std::string& path)
{
    std::string message = path + ": " + std::string(storage::ResultText(failure.code()));
    if (!failure.context().empty())
        message += "\n" + failure.context();
    for (const std::string& detail : failure.details())
        message += "\n" + detail;
    throw EDBEngineError(QString::fromStdString(message),
                         {storage::ErrorEntry{failure.code(), failure.nativeCode(), failure.context()}});
}

// The table definition that creates a table of the same structure.
storage::TableDefinition DefinitionOf(const storage::Salvage& salvage)
{
    storage::TableDefinition definition;
    definition.fields.clear();
    for (std::size_t i = 0; i < salvage.layout.fields.size(); ++i) {
        const storage::FieldLayout& field = salvage.layout.fields[i];
        const bool sized = storage::FixedFieldSize(field.type) == 0;
        definition.fields.push_back({salvage.fieldNames[i], field.type, sized ? field.size : std::uint16_t{0}});
    }
    definition.keyFieldCount = salvage.layout.keyFieldCount;
    definition.codePage = salvage.layout.codePage;
    return definition;
}

// Copies the salvaged records into the open new table. Each value goes through the engine's
// field access, so that the new table holds only what the format can hold: a value it cannot
// (NaN, a byte no character of the code page stands for) is mended or left blank and told.
class RecordCopy {
public:
    RecordCopy(TableSession& session, const storage::Salvage& salvage) : session_(session), salvage_(salvage) {}

    void copy(const storage::SalvagedRecord& salvaged)
    {
        storage::Engine& engine = session_.engine();
        const storage::CursorHandle cursor = session_.cursor();
        const storage::RecordBuffer stored(salvaged.bytes.begin(), salvaged.bytes.end());
        storage::RecordBuffer record;
        session_.check(engine.blankRecord(cursor, record));
        const std::string where = "Block " + std::to_string(salvaged.block) + ", record " + std::to_string(salvaged.place);
        std::vector<std::string> mended;
        for (std::size_t i = 0; i < salvage_.fieldNames.size(); ++i) {
            const int number = static_cast<int>(i + 1);
            const std::string& name = salvage_.fieldNames[i];
            const bool key = number <= salvage_.layout.keyFieldCount;
            storage::FieldValue value;
            if (engine.getField(cursor, stored, number, value) != storage::Result::Ok) {
                if (key)
                    return leaveOut(where + ": its key field " + name + " cannot be read.");
                mended.push_back(name + " cannot be read; it was left blank.");
                continue;
            }
            if (value.blank)
                continue;
            if (salvage_.layout.fields[i].type == storage::FieldType::Alpha) {
                std::string tableText;
                std::string readable;
                engine.toTableText(cursor, value.text, true, tableText);
                engine.fromTableText(cursor, tableText, readable);
                if (readable != value.text) {
                    mended.push_back(name + " held bytes that are no character of code page "
                                     + std::to_string(salvage_.layout.codePage) + "; each became '?'.");
                    value.text = readable;
                }
            }
            if (engine.putField(cursor, record, number, value) != storage::Result::Ok) {
                if (key)
                    return leaveOut(where + ": its key field " + name + " holds a value the format cannot hold.");
                mended.push_back(name + " held a value the format cannot hold; it was left blank.");
            }
        }
        if (engine.insertRecord(cursor, record) != storage::Result::Ok)
            return leaveOut(where + ": " + EngineFailureMessage(engine, "it could not be added"));
        ++copied_;
        for (const std::string& sentence : mended)
            mended_.push_back(where + ": " + sentence);
    }

    std::size_t copied() const { return copied_; }
    const std::vector<std::string>& leftOut() const { return leftOut_; }
    const std::vector<std::string>& mended() const { return mended_; }

private:
    void leaveOut(std::string sentence) { leftOut_.push_back(std::move(sentence)); }

    TableSession& session_;
    const storage::Salvage& salvage_;
    std::size_t copied_ = 0;
    std::vector<std::string> leftOut_;
    std::vector<std::string> mended_;
};

void PrintSection(std::ostream& out, const std::string& title, const std::vector<std::string>& lines)
{
    if (lines.empty())
        return;
    out << title << " (" << lines.size() << "):\n";
    for (const std::string& line : lines)
        out << "  " << line << '\n';
}

int RunRecover(const Arguments& arguments, CommandStreams& streams)
{
    const Arguments operands = ExpectOperands(arguments, 2, 2);
    const std::string& path = operands[0];
    const std::string& newPath = operands[1];
    storage::FileSystem& fileSystem = storage::ThePosixFileSystem();
    storage::Salvage salvage;
    if (storage::Status s = storage::SalvageTable(fileSystem, path, salvage); !s.ok()) {
        if (s == storage::Result::UnfinishedChange)
            s.addDetail("Open the table once, for instance with 'velkaro-table list " + path
                        + "', which rolls that change back; then recover it.");
        ThrowSalvageFailure(s, path);
    }

    if (const storage::Status created = storage::CreateTable(fileSystem, newPath, DefinitionOf(salvage)); !created.ok())
        ThrowCreationFailure(created, newPath);
    std::vector<std::string> leftOut = salvage.skipped;
    std::vector<std::string> mended;
    std::size_t copied = 0;
    // The new files are ours: a failure removes them, so nothing half-made remains. The records
    // go in as one transaction, written and flushed once at its commit (a record refused
    // inside it, such as a repeated key, changes nothing and the copy goes on).
    try {
        TableSession session(newPath, storage::OpenMode::ReadWrite, storage::ShareMode::Exclusive);
        session.check(session.engine().beginTransaction(session.cursor()));
        RecordCopy copy(session, salvage);
        for (const storage::SalvagedRecord& record : salvage.records)
            copy.copy(record);
        session.check(session.engine().commitTransaction(session.cursor()));
        copied = copy.copied();
        leftOut.insert(leftOut.end(), copy.leftOut().begin(), copy.leftOut().end());
        mended = copy.mended();
    } catch (...) {
        fileSystem.remove(newPath);
        fileSystem.remove(storage::PrimaryIndexPath(newPath));
        throw;
    }

    streams.out << "Recovered " << copied << " record" << (copied == 1 ? "" : "s") << " of " << path << " into "
                << newPath << "; the header of " << path << " counts " << salvage.headerRecords << ".\n";
    if (salvage.layout.sortOrder != 0)
        salvage.damage.push_back("The table sorts text keys in the order '" + salvage.layout.sortOrderName
                                 + "'; the new table sorts them as plain bytes.");
    PrintSection(streams.out, "Damage read past", salvage.damage);
    PrintSection(streams.out, "Records left out", leftOut);
    PrintSection(streams.out, "Values mended", mended);
    return 0;
}

} // namespace

const Command& RecoverCommand()
{
    static const Command command{
        "recover",
        "recover FILE NEW",
        "Copy every record of a damaged table FILE that can still be read into a new table NEW.",
        "Reads FILE without changing it, past the damage that makes the storage engine refuse\n"
        "to change it: the chain of blocks as far as its links lead, then every other block of\n"
        "the file that is not on the free list, and all the places of a block whose record\n"
        "count is damaged. NEW gets the fields, key and code page of FILE and the records in\n"
        "key order. A record is left out when part of it lies beyond the end of the file, when\n"
        "a field of its key is blank, or when a record found before it has the same key (the\n"
        "chain's records come first). A value the file format cannot hold is left blank, and a\n"
        "byte of text that is no character of the code page becomes '?'. Prints how many\n"
        "records were copied, then each damage read past, each record left out and each value\n"
        "mended, with the reason. NEW (and its index) must not exist. A table with a journal\n"
        "beside it is refused: open it once with this tool's list, which rolls the unfinished\n"
        "change back, then recover it.\n",
        &RunRecover,
    };
    return command;
}

} // namespace velkaro::tool
