// A view that records every notice of the goods table, in order, as short words:
// "state", "data", "scrolled(-1)", "record", "field(Vrednost)", "flush", "check".
#pragma once

#include "data/dataset_view.h"
#include "data/field.h"

#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace velkaro::test {

class RecordingView : public DataSetView {
public:
    explicit RecordingView(int wanted = 1) : wanted_(wanted) {}

    int recordsWanted() const override { return wanted_; }
    void setWanted(int wanted) { wanted_ = wanted; }

    void stateChanged() override
    {
        log_.push_back("state");
        if (onStateChanged_)
            onStateChanged_();
    }
    void dataChanged() override { log_.push_back("data"); }
    void scrolled(int distance) override { log_.push_back("scrolled(" + std::to_string(distance) + ")"); }
    void recordChanged() override { log_.push_back("record"); }
    void fieldChanged(TField* field) override
    {
        log_.push_back("field(" + (field ? field->fieldName().toStdString() : std::string("none")) + ")");
    }
    void flush() override
    {
        log_.push_back("flush");
        if (onFlush_)
            onFlush_();
    }
    void leaveEditingCheck() override { log_.push_back("check"); }

    std::vector<std::string> take()
    {
        std::vector<std::string> taken;
        taken.swap(log_);
        return taken;
    }

    std::vector<std::string> log_;
    std::function<void()> onFlush_;        // e.g. a view handing over its pending input
    std::function<void()> onStateChanged_; // e.g. a view asking for another number of records

private:
    int wanted_;
};

} // namespace velkaro::test
