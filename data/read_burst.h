// EngineReadBurst: a read burst (engine.h) on one engine cursor for the lifetime of a scope,
// so that the reads in it share one lock on the table and one check of its file, and all see
// one committed state of it. When the burst cannot begin, the reads go on one by one as
// outside a burst, each answering its own failure; the scope raises nothing itself.
#pragma once

#include "data/storage/engine.h"

namespace velkaro {

class EngineReadBurst {
public:
    EngineReadBurst(storage::Engine& engine, storage::CursorHandle cursor)
        : engine_(engine), cursor_(cursor), open_(engine.beginReadBurst(cursor) == storage::Result::Ok)
    {
    }
    ~EngineReadBurst()
    {
        if (open_)
            engine_.endReadBurst(cursor_);
    }
    EngineReadBurst(const EngineReadBurst&) = delete;
    EngineReadBurst& operator=(const EngineReadBurst&) = delete;
    // Whether the burst began (its reads share one hold of the table).
    bool began() const { return open_; }

private:
    storage::Engine& engine_;
    storage::CursorHandle cursor_;
    bool open_;
};

} // namespace velkaro
