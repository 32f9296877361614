/*
 * Copies the bench rows into a table model and shows them in a stock QTableView measured after an
 * existing grid. The model converts the strings and multiplies out the value once, in its
 * constructor, so painting reads finished values. The window owns model and view as Qt children
 * and reads the other window and the grid during construction alone, so later changes to them do
 * not reach it.
 */
#include "bench/bare_table_window.h"

#include "data/goods_table_definition.h"
#include "ui/db_grid.h"

#include <QHeaderView>
#include <QTableView>

namespace velkaro::bench {

GoodsRowsModel::GoodsRowsModel(const std::vector<Row>& rows, QObject* parent) : QAbstractTableModel(parent)
{
    rows_.reserve(rows.size());
    for (const Row& row : rows) {
        rows_.push_back({row.key, QString::fromStdString(row.name), QString::fromStdString(row.unit), row.quantity,
                         row.price, row.quantity * row.price});
    }
}

int GoodsRowsModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children, so just the invalid
    // root index reports rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int GoodsRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 6;
}

QVariant GoodsRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int column = index.column();
    const bool text = column == 1 || column == 2;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | (text ? Qt::AlignLeft : Qt::AlignRight));
    if (role != Qt::DisplayRole)
        return {};
    const Goods& goods = rows_[static_cast<std::size_t>(index.row())];
    switch (column) {
    case 0:
        return goods.sifra;
    case 1:
        return goods.naziv;
    case 2:
        return goods.jedMere;
    case 3:
        return goods.kolicina;
    case 4:
        return goods.cena;
    // With six columns this is column 5, the product computed in the constructor.
    default:
        return goods.vrednost;
    }
}

QVariant GoodsRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The base class numbers the rows from 1 in the vertical header.
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The window's titles: the goods fields' names, then the calculated field's.
    if (section >= 0 && section < static_cast<int>(std::size(GoodsFileFields)))
        return QString::fromLatin1(GoodsFileFields[section].name);
    return section == static_cast<int>(std::size(GoodsFileFields)) ? QString::fromLatin1(GoodsValueFieldName) : QVariant();
}

BareTableWindow::BareTableWindow(const std::vector<Row>& rows, const QWidget& like, const TDBGrid& grid, Sizes sizes)
    : model_(new GoodsRowsModel(rows, this)), view_(new QTableView(this))
{
    resize(like.size());
    setFont(like.font());
    view_->setModel(model_);
    view_->setGeometry(grid.geometry());
    view_->setFocus();
    view_->setCurrentIndex(model_->index(0, 0));
    if (sizes == Sizes::QtDefaults)
        return;
    QHeaderView* across = view_->horizontalHeader();
    across->setMinimumSectionSize(1);
    // A section of a Qt view includes its grid line; the grid's cells are followed by theirs.
    const GridGeometry& g = grid.gridGeometry();
    across->setFixedHeight(g.dataTop());
    // Stops at the smaller column count, because columnWidths is indexed by grid column. A width
    // of 80 with a line of 1 makes a section of 81.
    for (int c = 0; c < model_->columnCount() && c < g.columnCount(); ++c)
        across->resizeSection(c, g.columnWidths[static_cast<std::size_t>(c)] + g.colLineWidth);
    QHeaderView* down = view_->verticalHeader();
    down->setMinimumSectionSize(1);
    // Fixed sections keep the default size set next, so one number gives every row the grid's
    // height.
    down->setSectionResizeMode(QHeaderView::Fixed);
    down->setDefaultSectionSize(g.rowHeight + g.rowLineWidth);
    down->setFixedWidth(g.dataLeft());
}

int BareTableWindow::currentRow() const
{
    // Gives -1 when there is no current cell, as with an empty model, whose index(0, 0) is
    // invalid.
    return view_->currentIndex().row();
}

} // namespace velkaro::bench
