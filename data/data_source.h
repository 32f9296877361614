// TDataSource: links views (DataSetView) to one table. The table sends its notices to every
// enabled data source bound to it, which hands them on to its views; the views' record
// requests reach the table through it.
//
// The data source does not own its views or its table; a view detaches itself (removeView)
// before it is destroyed, and the data source detaches from its table when either goes away.
#pragma once

#include "data/dataset_view.h"
#include "data/viewed_dataset.h"

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace velkaro {

class TTable;

class TDataSource : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("data/table.h")
    Q_PROPERTY(velkaro::TTable* DataSet READ dataSet WRITE setDataSet)
    Q_PROPERTY(bool AutoEdit READ autoEdit WRITE setAutoEdit)
    Q_PROPERTY(bool Enabled READ enabled WRITE setEnabled)

public:
    Q_INVOKABLE explicit TDataSource(QObject* parent = nullptr);
    ~TDataSource() override;

    TTable* dataSet() const { return dataSet_; }
    void setDataSet(TTable* table);
    // The table as its views see it (viewed_dataset.h), or null.
    ViewedDataSet* viewedDataSet() const;
    // Whether typing into a view may start an edit of the current record (see edit()).
    bool autoEdit() const { return autoEdit_; }
    void setAutoEdit(bool value) { autoEdit_ = value; }
    // A disabled data source passes no notices and its views ask for no records.
    bool enabled() const { return enabled_; }
    void setEnabled(bool value);

    void addView(DataSetView* view);
    void removeView(DataSetView* view);
    const std::vector<DataSetView*>& views() const { return views_; }
    // A view calls this when the number of records it shows changed.
    void viewSizeChanged();

    // The largest number of records an attached view asks for (0 with no views or disabled).
    int recordsWanted() const;

    // Starts an edit of the current record when AutoEdit is on and the table is browsing.
    void edit();

    // Called by the table: hands a notice to every view.
    template <typename Notice> void notify(Notice notice)
    {
        if (!enabled_)
            return;
        // A view may detach from within a notice; work on a copy.
        const std::vector<DataSetView*> views = views_;
        for (DataSetView* view : views)
            if (std::find(views_.begin(), views_.end(), view) != views_.end())
                notice(*view);
    }

private:
    friend class TTable;
    void forgetDataSet() { dataSet_ = nullptr; }

    TTable* dataSet_ = nullptr;
    bool autoEdit_ = true;
    bool enabled_ = true;
    std::vector<DataSetView*> views_;
};

} // namespace velkaro
