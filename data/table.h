// TTable: the goods table. Opens one table file through the storage engine, binds its field
// objects, holds a window of consecutive records in the table's key order (as many as its
// views ask for; RecordWindow, read through the table's cursor), and offers the operations
// that move through the records and change them, telling its views (through TDataSource) of
// every change by a notice. The table keeps the states, the edits and the notices; the
// window keeps the records and their places.
//
// Its code: table.cpp (settings, loading, field objects and views, field values),
// table_opening.cpp (open and close), table_reading.cpp (reading records, the value
// calculation at each read, moving) and table_editing.cpp (the changes of records).
//
// Contract:
// - The engine is given before the table opens (constructor or setEngine) and outlives the
//   table; the table never starts a second one and never stops it (the application does).
// - The password prompt is optional; without one a request for a password counts as cancelled.
// - Failures are exceptions: the table's own refusals are EDatabaseError with the table's name
//   in front ("Table1: ..."), engine failures EDBEngineError with the composed engine message.
// - A failure of the value calculation or of the engine while records are read into the window
//   never leaves the window half-made: the records read so far are kept (the record whose
//   calculation failed without any calculated value), the views get their notices, and then
//   the first such error is raised, also when a view asked for another number of records in
//   answer to one of those notices. No stored record changes because of it.
// - Each fill, move or re-read of the window is one read burst of the engine (engine.h): the
//   records it reads are of one committed state of the table.
// - Everything runs on the one user-interface thread.
#pragma once

#include "data/dataset_state.h"
#include "data/errors.h"
#include "data/held_record.h"
#include "data/record_source.h"
#include "data/record_window.h"
#include "data/viewed_dataset.h"
#include "data/storage/engine.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <exception>
#include <functional>
#include <vector>

namespace velkaro {

class PasswordPrompt;
class TDataSource;
class TField;
class DataSetView;

class TTable : public QObject, public ViewedDataSet, private RecordSource {
    Q_OBJECT
    Q_PROPERTY(QString TableName READ tableName WRITE setTableName)
    Q_PROPERTY(QString DatabaseName READ databaseName WRITE setDatabaseName)
    Q_PROPERTY(bool Active READ active WRITE setActive)
    Q_PROPERTY(bool ReadOnly READ readOnly WRITE setReadOnly)
    Q_PROPERTY(bool Exclusive READ exclusive WRITE setExclusive)
    Q_PROPERTY(bool AutoCalcFields READ autoCalcFields WRITE setAutoCalcFields)
    Q_PROPERTY(bool DefaultIndex READ defaultIndex WRITE setDefaultIndex)
    Q_PROPERTY(QString IndexName READ indexName WRITE setIndexName)
    Q_PROPERTY(bool StoreDefs READ storeDefs WRITE setStoreDefs)
    Q_PROPERTY(QVariantList FieldDefs READ fieldDefs WRITE setFieldDefs)
    Q_PROPERTY(QVariantList IndexDefs READ indexDefs WRITE setIndexDefs)

public:
    // The value calculation: called with the table whenever a calculation is due.
    using CalcFieldsHandler = std::function<void(TTable*)>;

    Q_INVOKABLE explicit TTable(QObject* parent = nullptr);
    explicit TTable(storage::Engine& engine, QObject* parent = nullptr);
    ~TTable() override;

    void setEngine(storage::Engine& engine) { engine_ = &engine; }
    storage::Engine* engine() const { return engine_; }
    void setPasswordPrompt(PasswordPrompt* prompt) { prompt_ = prompt; }

    // Settings.
    const QString& tableName() const { return tableName_; }
    void setTableName(const QString& name);
    // Empty: a bare table name is found in the working directory; else the directory to use.
    const QString& databaseName() const { return databaseName_; }
    void setDatabaseName(const QString& name);
    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool value);
    bool exclusive() const { return exclusive_; }
    void setExclusive(bool value);
    bool autoCalcFields() const { return autoCalcFields_; }
    void setAutoCalcFields(bool value) { autoCalcFields_ = value; }
    bool defaultIndex() const { return defaultIndex_; }
    void setDefaultIndex(bool value) { defaultIndex_ = value; }
    const QString& indexName() const { return indexName_; }
    void setIndexName(const QString& name);

    // The table definition stored with the table (table_definitions.h). Setting it is allowed
    // only while the table is closed; the items are checked. Opening replaces FieldDefs by the
    // fields the engine reports for the file; while open, IndexDefs are read from the file.
    bool storeDefs() const { return storeDefs_; }
    void setStoreDefs(bool value) { storeDefs_ = value; }
    QVariantList fieldDefs() const;
    void setFieldDefs(const QVariantList& items);
    QVariantList indexDefs() const;
    void setIndexDefs(const QVariantList& items);

    // The calculation hook (OnCalcFields).
    void setOnCalcFields(CalcFieldsHandler handler) { onCalcFields_ = std::move(handler); }
    // Binds OnCalcFields to the method `methodName` of `receiver` (a slot or invokable taking
    // one velkaro::TTable*), as a window definition names its handler. False when no such
    // method exists.
    Q_INVOKABLE bool bindOnCalcFields(QObject* receiver, const QByteArray& methodName);

    // Loading from a window definition: between beginLoading and loaded, Active only records
    // the wish; loaded() then opens the table when Active was set. A failure of the open fails
    // the loading. A failure of the first reads once the table is open (the value calculation's
    // overflow, an engine read error) does not: the table stays open and the failure is kept
    // for the window to report once it is shown (takeFailureAfterLoading; null when none).
    Q_INVOKABLE void beginLoading() { loading_ = true; }
    Q_INVOKABLE void loaded();
    std::exception_ptr takeFailureAfterLoading();

    // Life cycle.
    bool active() const override { return state_ != dsInactive; }
    void setActive(bool value);
    void open();
    // Drops everything held, including an unposted change (no post, no cancel), releases the
    // record lock and closes the cursor.
    void close();
    // Opened for reading and writing, not a temporary table, and ReadOnly False.
    bool canModify() const override { return canModify_; }

    // State of the record window.
    TDataSetState state() const override { return state_; }
    bool modified() const override { return modified_; }
    bool bof() const override { return window_.bof(); }
    bool eof() const override { return window_.eof(); }
    bool isEmpty() const override { return window_.empty(); }
    int heldCount() const override { return window_.heldCount(); }
    // Place of the current record in the window (0 when empty).
    int activePlace() const override { return window_.activePlace(); }
    // How many records the window holds at most (what the views ask for, at least 1).
    int bufferCount() const { return window_.bufferCount(); }
    // The views' wishes changed; grows or shrinks the window.
    void updateBufferCount();

    // Moving.
    void first() override;
    void last() override;
    int moveBy(int distance) override;
    void next() { moveBy(1); }
    void prior() { moveBy(-1); }
    // Nothing happens (and nothing is raised) when the engine has no such record.
    void goToSequenceNumber(std::int32_t sequenceNumber) override;

    // Keeps the reads of the open table's moves in one read burst of the engine (engine.h)
    // for its lifetime, for a run of moves such as a listing: they share one lock on the
    // table and one check of its file. Other programs' changes wait meanwhile, so it is short.
    class ReadBurst {
    public:
        explicit ReadBurst(TTable& table);
        ~ReadBurst();
        ReadBurst(const ReadBurst&) = delete;
        ReadBurst& operator=(const ReadBurst&) = delete;

    private:
        TTable& table_;
        storage::CursorHandle cursor_ = -1; // the cursor the burst is on; -1: none began
    };
    // -1 when the engine cannot tell.
    std::int32_t recordCount() override;
    // Of the current record (of the record being calculated while calculating); -1 for a new
    // record or none.
    std::int32_t sequenceNumber() const override;

    // Changing.
    void edit() override;
    void insert() override;
    void append() override;
    void post() override;
    void cancel() override;
    void deleteRecord() override;
    void refresh() override;
    void leaveEditing() override;
    void flush();

    // Field objects, in the order they joined the table.
    const std::vector<TField*>& fields() const { return fields_; }
    TField* findField(const QString& name) const override;
    // The field descriptions of the open file.
    const storage::TableDescription& description() const { return description_; }

    // The table's refusal with its name in front ("Table1: text").
    EDatabaseError error(const QString& text) const;

    // Used by the field objects.
    storage::FieldValue fieldValue(const TField& field) const;
    void setFieldValue(TField& field, const storage::FieldValue& value);
    // UTF-8 text as the table's code page can hold it: characters it cannot hold become "?".
    std::string storableText(const std::string& utf8);
    // Whether the open table's code page can hold `character` (true while closed).
    bool canHoldCharacter(char32_t character) const;

private:
    friend class TField;
    friend class TDataSource;
    // The place the field objects read (HeldRecordScope).
    int readingPlace() const override { return drawingPlace_; }
    void setReadingPlace(int place) override { drawingPlace_ = place; }

    void addField(TField* field);
    void removeField(TField* field);
    void addDataSource(TDataSource* source);
    void removeDataSource(TDataSource* source);

    void checkActive() const;
    void checkInactive() const;
    void openCursor();
    void bindFields();
    void releaseHandles();

    void notifyViews(const std::function<void(DataSetView&)>& notice);
    void setState(TDataSetState state);

    HeldRecord newRecord(HeldRecordKind kind, const storage::PositionMarker& marker);
    HeldRecord* recordForReading() const;
    HeldRecord* recordForWriting();

    // Reading records. fetch never throws: a failed calculation leaves the record without
    // calculated values and is kept as the pending error; an engine failure other than the
    // beginning or end of the table is kept too and answered with its code.
    storage::ResultCode fetch(storage::ReadDirection direction, storage::LockMode lock, HeldRecord& record);
    // The record window reads through the table's cursor (RecordSource).
    void setToBegin() override;
    void setToEnd() override;
    void setAt(const HeldRecord& record) override;
    ReadOutcome read(storage::ReadDirection direction, HeldRecord& record) override;
    // Re-reads the window around the cursor's position (keeping `place` for the record
    // there), tells the views and raises what the reads kept.
    void reReadAround(int place);
    // Runs a fill or move of the window (`work`) as one read burst of the engine, in which the
    // cursor is not put back on the record it stands on already.
    void readInBurst(const std::function<void()>& work);
    void calculate(HeldRecord& record);
    void calculateCurrent();
    void keepPending(std::exception_ptr error);
    void keepPendingEngineError(storage::ResultCode code);
    void raisePending();

    int wantedBufferCount() const;

    storage::Engine* engine_ = nullptr;
    PasswordPrompt* prompt_ = nullptr;
    CalcFieldsHandler onCalcFields_;

    QString tableName_;
    QString databaseName_;
    QString indexName_;
    bool readOnly_ = false;
    bool exclusive_ = false;
    bool autoCalcFields_ = true;
    bool defaultIndex_ = true;
    bool loading_ = false;
    bool activeWhenLoaded_ = false;
    bool storeDefs_ = false;
    QVariantList fieldDefs_;
    QVariantList indexDefs_;

    storage::DatabaseHandle database_ = -1;
    storage::CursorHandle cursor_ = -1;
    storage::TableDescription description_;
    bool canModify_ = false;
    int calculatedCount_ = 0;

    TDataSetState state_ = dsInactive;
    bool modified_ = false;
    RecordWindow window_;
    HeldRecord* calculating_ = nullptr; // the record being calculated (dsCalcFields)
    int drawingPlace_ = -1;             // set by HeldRecordScope
    std::exception_ptr pending_;
    std::exception_ptr failureAfterLoading_;
    // Inside readInBurst, once a read put the cursor on a record: that record's marker.
    bool inReadBurst_ = false;
    bool cursorOnMarker_ = false;
    storage::PositionMarker cursorMarker_;

    std::vector<TField*> fields_;
    std::vector<TDataSource*> dataSources_;
};

} // namespace velkaro
