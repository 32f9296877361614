// Holding a table for reading, and read bursts (engine.h): a read needs the table lock held
// shared, a hot journal rolled back before anything is read and the remembered state brought
// up to date. A read outside a burst takes that hold for itself (OpenTable::ReadScope); a
// burst takes it once for every read in it, so that they share one lock and one check of
// the file and all see one committed state of the table.
//
// Bursts nest; the outermost takes the hold and gives it back. A change or a transaction of
// this open needs the table lock exclusively, so it lets go of the hold (release) and takes it
// again when it is done (retake); when taking it again fails, the rest of the burst reads as
// reads outside a burst do, each taking its own hold and answering its own failure.
#pragma once

#include "data/storage/status.h"
#include "data/storage/journal/table_files.h"
#include "data/storage/reading/table_reader.h"

namespace velkaro::storage {

// Takes the table lock shared for reading (through the turnstile for an open that may
// write), rolls back a hot journal first and brings `reader` up to date (on a shared folder
// past what the folder's client cached, table_reader.h). On success the lock is held; on
// failure it is not.
Status HoldForReading(const TableFiles& files, TableReader& reader);

class ReadBursts {
public:
    ReadBursts(const TableFiles& files, TableReader& reader) : files_(files), reader_(reader) {}
    ~ReadBursts();
    ReadBursts(const ReadBursts&) = delete;
    ReadBursts& operator=(const ReadBursts&) = delete;

    // Opens a burst; the outermost takes the hold (and opens nothing when that fails), unless
    // this open holds the table already (`tableHeld`: a transaction), when it takes none now.
    Status begin(bool tableHeld = false);
    // Closes the innermost burst; InvalidArgument when none is open.
    Status end();
    // Whether a burst holds the table for its reads now.
    bool holding() const { return holding_; }
    // How many bursts are open.
    int depth() const { return depth_; }

    // Before this open takes the table lock exclusively: lets go of the hold.
    void release();
    // After this open let go of the table lock: a burst that is open takes its hold again.
    void retake();

private:
    const TableFiles& files_;
    TableReader& reader_;
    int depth_ = 0;
    bool holding_ = false;
};

} // namespace velkaro::storage
