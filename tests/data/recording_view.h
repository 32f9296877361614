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
        log.push_back("state");
        if (onStateChanged)
            onStateChanged();
    }
    void dataChanged() override { log.push_back("data"); }
    void scrolled(int distance) override { log.push_back("scrolled(" + std::to_string(distance) + ")"); }
    void recordChanged() override { log.push_back("record"); }
    void fieldChanged(TField* field) override
    {
        log.push_back("field(" + (field ? field->fieldName().toStdString() : std::string("none")) + ")");
    }
    void flush() override
    {
        log.push_back("flush");
        if (onFlush)
            onFlush();
    }
    void leaveEditingCheck() override { log.push_back("check"); }

    std::vector<std::string> take()
    {
        std::vector<std::string> taken;
        taken.swap(log);
        return taken;
    }

    std::vector<std::string> log;
    std::function<void()> onFlush;        // e.g. a view handing over its pending input
    std::function<void()> onStateChanged; // e.g. a view asking for another number of records

private:
    int wanted_;
};

} // namespace velkaro::test
