/*
 * Keeps the link between a table and its views consistent on both sides. Each change to the
 * binding, the enabled flag or the list of views ends by having the bound table update its buffer
 * count, and recordsWanted supplies this source's share.
 */
#include "data/data_source.h"

#include "data/table.h"

namespace velkaro {

TDataSource::TDataSource(QObject* parent) : QObject(parent) {}

TDataSource::~TDataSource()
{
    if (dataSet_) {
        TTable* table = dataSet_;
        dataSet_ = nullptr;
        table->removeDataSource(this);
        // An exception leaving a destructor would end the program.
        try {
            table->updateBufferCount(); // shrinks only: reads nothing
        } catch (...) {
        }
    }
}

void TDataSource::setDataSet(TTable* table)
{
    if (table == dataSet_)
        return;
    if (dataSet_) {
        TTable* old = dataSet_;
        // Cleared before the old table is told, so this source no longer points at it during those
        // calls.
        dataSet_ = nullptr;
        old->removeDataSource(this);
        old->updateBufferCount();
    }
    dataSet_ = table;
    if (dataSet_) {
        dataSet_->addDataSource(this);
        dataSet_->updateBufferCount();
    }
}

void TDataSource::setEnabled(bool value)
{
    if (value == enabled_)
        return;
    enabled_ = value;
    if (dataSet_)
        dataSet_->updateBufferCount();
}

void TDataSource::addView(DataSetView* view)
{
    // A view is listed once, so it gets each notice once.
    if (std::find(views_.begin(), views_.end(), view) != views_.end())
        return;
    views_.push_back(view);
    viewSizeChanged();
}

void TDataSource::removeView(DataSetView* view)
{
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
    viewSizeChanged();
}

void TDataSource::viewSizeChanged()
{
    if (dataSet_)
        dataSet_->updateBufferCount();
}

int TDataSource::recordsWanted() const
{
    if (!enabled_)
        return 0;
    // The maximum, not the sum: views asking for 20 and 1 give 20.
    int wanted = 0;
    for (const DataSetView* view : views_)
        wanted = std::max(wanted, view->recordsWanted());
    return wanted;
}

void TDataSource::edit()
{
    if (autoEdit_ && dataSet_ && dataSet_->state() == dsBrowse)
        dataSet_->edit();
}

ViewedDataSet* TDataSource::viewedDataSet() const
{
    return dataSet_;
}

} // namespace velkaro
