// BareTableWindow: the yardstick for paging in the program's window. A plain top-level
// widget holding a QTableView over GoodsRowsModel, a QAbstractTableModel with the same rows
// in memory, in the same window size and font, with the view in the grid's place and size and
// the same six column titles. Laid out like the grid, it also takes the grid's column widths,
// row height (so that the same rows show) and an indicator-wide vertical header; with Qt's
// own sizes it keeps the view's default header sections (taller rows, so fewer rows show).
// Nothing of it is tuned: the view's own delegate paints every cell from the model's values.
#pragma once

#include "bench/bench_rows.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <vector>

class QTableView;

namespace velkaro {
class TDBGrid;
}

namespace velkaro::bench {

// The goods rows with their value (quantity times price), as a table model of six columns.
class GoodsRowsModel : public QAbstractTableModel {
public:
    explicit GoodsRowsModel(const std::vector<Row>& rows, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Goods {
        int sifra;
        QString naziv;
        QString jedMere;
        double kolicina;
        double cena;
        double vrednost;
    };
    std::vector<Goods> rows_;
};

class BareTableWindow : public QWidget {
public:
    enum class Sizes { LikeTheGrid, QtDefaults };
    // A window like `like`'s (its size and font), whose view takes the grid's place and, laid
    // out like the grid, its columns and row height.
    BareTableWindow(const std::vector<Row>& rows, const QWidget& like, const TDBGrid& grid, Sizes sizes);

    QTableView& view() const { return *view_; }
    // The row of the current cell.
    int currentRow() const;

private:
    GoodsRowsModel* model_;
    QTableView* view_;
};

} // namespace velkaro::bench
