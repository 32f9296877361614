#include "ui/db_grid.h"

#include "data/data_source.h"
#include "data/viewed_dataset.h"
#include "resources/program_resources.h"
#include "ui/event_failures.h"
#include "ui/grid_cell_editor.h"
#include "ui/grid_painter.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace velkaro {

TDBGrid::TDBGridOptions TDBGrid::defaultOptions()
{
    return TDBGridOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs |
                          dgConfirmDelete | dgCancelOnExit);
}

TDBGrid::TDBGrid(QWidget* parent) : QAbstractScrollArea(parent), options_(defaultOptions())
{
    // Korean input composes characters in an editor, so there the cell editor stays open.
    if (QLocale::system().language() == QLocale::Korean)
        options_ |= dgAlwaysShowEditor;

    setFrameStyle(QFrame::WinPanel | QFrame::Sunken); // a sunken two-pixel client edge
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);

    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScrollBar* vertical = verticalScrollBar();
    vertical->setFocusPolicy(Qt::NoFocus);
    // The thumb only moves the table when it is released.
    vertical->setTracking(false);
    connect(vertical, &QScrollBar::actionTriggered, this, &TDBGrid::onVerticalAction);
    connect(vertical, &QScrollBar::sliderReleased, this, &TDBGrid::onVerticalReleased);
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setFocusPolicy(Qt::NoFocus);
    connect(horizontal, &QScrollBar::valueChanged, this, &TDBGrid::onHorizontalValue);
    verticalRange_.applyTo(*vertical);

    arrowImage_ = resources::IndicatorImage(QStringLiteral("DBGARROW"));
    editImage_ = resources::IndicatorImage(QStringLiteral("DBEDIT"));
    insertImage_ = resources::IndicatorImage(QStringLiteral("DBINSERT"));

    viewport()->setMouseTracking(true); // the sizing cursor over the titles' edges
    editor_ = new GridCellEditor(*this, viewport());
    connect(editor_, &QLineEdit::textEdited, this, [this] { pending_ = true; });
    beep_ = [] { QApplication::beep(); };

    geometry_ = cellMeasures();
}

TDBGrid::~TDBGrid()
{
    // The editor goes with the viewport, after this body: it must not report to a grid that
    // is going away (hiding it moves the focus, which it would tell the grid).
    editor_->detach();
    // The columns are deleted with the grid's children, after this body: they must not call
    // back into a grid that is going away.
    for (TColumn* column : columns_)
        disconnect(column, nullptr, this, nullptr);
    columns_.clear();
    shownColumns_.clear();
    if (TDataSource* source = dataSource_.data()) {
        // Detaching lets the table shrink its window, which reads nothing; a destructor has
        // no one to report to, so nothing may escape it.
        try {
            source->removeView(this);
        } catch (...) {
        }
    }
}

// ---- settings ----

void TDBGrid::setDataSource(TDataSource* source)
{
    if (source == dataSource_.data())
        return;
    if (TDataSource* old = dataSource_.data()) {
        dataSource_ = nullptr;
        old->removeView(this);
    }
    dataSource_ = source;
    if (source)
        source->addView(this);
    updateLayout();
}

ViewedDataSet* TDBGrid::table() const
{
    const TDataSource* source = dataSource_.data();
    return source ? source->viewedDataSet() : nullptr;
}

void TDBGrid::setTabStop(bool value)
{
    tabStop_ = value;
    setFocusPolicy(value ? Qt::StrongFocus : Qt::ClickFocus);
}

QColor TDBGrid::color() const
{
    return color_.isValid() ? color_ : palette().color(QPalette::Base);
}

void TDBGrid::setColor(const QColor& color)
{
    color_ = color;
    viewport()->update();
}

void TDBGrid::setOptions(TDBGridOptions options)
{
    if (options == options_)
        return;
    options_ = options;
    updateLayout();
}

QFont TDBGrid::titleFont() const
{
    return titleFontSet_ ? titleFont_ : font();
}

void TDBGrid::setTitleFont(const QFont& font)
{
    titleFont_ = font;
    titleFontSet_ = true;
    updateLayout();
}

QColor TDBGrid::titleTextColor() const
{
    return titleFontSet_ && titleColor_.isValid() ? titleColor_ : palette().color(QPalette::Text);
}

StoredFont TDBGrid::storedTitleFont() const
{
    StoredFont result;
    result.font = titleFont();
    result.color = titleTextColor();
    result.charset = titleFontSet_ ? titleCharset_ : charset_;
    return result;
}

void TDBGrid::setStoredTitleFont(const StoredFont& font)
{
    titleColor_ = font.color;
    titleCharset_ = font.charset;
    setTitleFont(font.font);
}

StoredFont TDBGrid::storedFont() const
{
    return StoredFontOf(*this, QPalette::Text, charset_);
}

void TDBGrid::setStoredFont(const StoredFont& font)
{
    charset_ = font.charset;
    ApplyStoredFont(*this, font, QPalette::Text);
}

bool TDBGrid::parentFont() const
{
    return !testAttribute(Qt::WA_SetFont);
}

void TDBGrid::setParentFont(bool value)
{
    if (value == parentFont())
        return;
    if (value) {
        // Nothing set of its own: the font and its text colour come from the parent again.
        setFont(QFont());
        QPalette p = palette();
        p.setResolveMask(p.resolveMask() & ~(QPalette::ResolveMask(1) << QPalette::Text));
        setPalette(p);
    } else {
        setFont(font());
    }
}

// ---- columns ----

QObject* TDBGrid::addColumn()
{
    return addColumn(QString());
}

TColumn* TDBGrid::addColumn(const QString& fieldName)
{
    auto* column = new TColumn(this);
    column->setFieldName(fieldName);
    connect(column, &TColumn::layoutChanged, this, &TDBGrid::updateLayout);
    connect(column, &QObject::destroyed, this, [this](QObject* gone) {
        columns_.erase(std::remove(columns_.begin(), columns_.end(), gone), columns_.end());
        shownColumns_.erase(std::remove(shownColumns_.begin(), shownColumns_.end(), gone), shownColumns_.end());
        if (!layingOut_)
            updateLayout();
    });
    columns_.push_back(column);
    updateLayout();
    return column;
}

void TDBGrid::clearColumns()
{
    const std::vector<TColumn*> columns = columns_;
    columns_.clear();
    shownColumns_.clear();
    for (TColumn* column : columns) {
        disconnect(column, nullptr, this, nullptr);
        delete column;
    }
    updateLayout();
}

QVariantList TDBGrid::columnItems() const
{
    QVariantList items;
    for (const TColumn* column : columns_) {
        QVariantMap item;
        item.insert(QStringLiteral("FieldName"), column->fieldName());
        if (!column->storedTitle().isEmpty())
            item.insert(QStringLiteral("Title"), column->storedTitle());
        if (column->hasOwnWidth())
            item.insert(QStringLiteral("Width"), column->storedWidth());
        if (column->readOnly())
            item.insert(QStringLiteral("ReadOnly"), true);
        item.insert(QStringLiteral("Visible"), column->visible());
        items.push_back(item);
    }
    return items;
}

void TDBGrid::setColumnItems(const QVariantList& items)
{
    // Check everything first, so that a wrong item leaves the columns as they were.
    const QMetaObject& meta = TColumn::staticMetaObject;
    std::vector<std::vector<std::pair<QByteArray, QVariant>>> columns;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QVariantMap item = items[i].toMap();
        auto& settings = columns.emplace_back();
        for (auto it = item.begin(); it != item.end(); ++it) {
            QByteArray name = it.key().toLatin1();
            if (name == "Title.Caption")
                name = "Title";
            const int index = meta.indexOfProperty(name.constData());
            if (index < 0)
                throw Exception(QStringLiteral("column %1 has no property %2").arg(i + 1).arg(it.key()));
            QVariant value = it.value();
            if (!value.convert(meta.property(index).metaType()))
                throw Exception(QStringLiteral("column %1: the value of %2 does not fit").arg(i + 1).arg(it.key()));
            settings.emplace_back(name, value);
        }
    }
    clearColumns();
    for (const auto& settings : columns) {
        QObject* column = addColumn();
        for (const auto& [name, value] : settings)
            column->setProperty(name.constData(), value);
    }
}

TColumn* TDBGrid::column(int index) const
{
    return index >= 0 && index < columnCount() ? shownColumns_[index] : nullptr;
}

int TDBGrid::columnWidth(int column) const
{
    return column >= 0 && column < geometry_.columnCount() ? geometry_.columnWidths[column] : 0;
}

// ---- rows and the current cell ----

int TDBGrid::firstShownPlace() const
{
    ViewedDataSet* t = table();
    if (!t || !t->active() || visibleRows_ <= 0)
        return 0;
    // The table may hold more records than the grid shows when another view asks for more;
    // the rows then show the window from its start, moved on just far enough for the current
    // record.
    return std::max(0, t->activePlace() - visibleRows_ + 1);
}

int TDBGrid::shownRowCount() const
{
    ViewedDataSet* t = table();
    if (!t || !t->active())
        return 0;
    if (t->isEmpty())
        return std::min(1, visibleRows_); // the one blank row of an empty table
    return std::clamp(t->heldCount() - firstShownPlace(), 0, visibleRows_);
}

int TDBGrid::currentRow() const
{
    ViewedDataSet* t = table();
    if (!t || !t->active())
        return -1;
    const int row = t->isEmpty() ? 0 : t->activePlace() - firstShownPlace();
    return row >= 0 && row < shownRowCount() ? row : -1;
}

void TDBGrid::setSelectedIndex(int column)
{
    column = std::clamp(column, 0, std::max(0, columnCount() - 1));
    if (column != selectedIndex_) {
        // The typed text belongs to the cell being left; a refusal keeps the cell.
        writePendingText();
        if (!alwaysShowEditor())
            closeEditor();
        selectedIndex_ = column;
        viewport()->update();
        makeColumnVisible(column);
        if (editorOpen()) { // dgAlwaysShowEditor: the editor moves to the new cell
            loadEditor();
            editor_->selectAll();
        }
    }
    makeColumnVisible(column);
    syncEditor();
}

bool TDBGrid::showsHighlight() const
{
    return hasFocus() || hasOption(dgAlwaysShowSelection);
}

const QPixmap& TDBGrid::indicatorImage() const
{
    ViewedDataSet* t = table();
    const TDataSetState state = t ? t->state() : dsInactive;
    if (state == dsEdit)
        return editImage_;
    if (state == dsInsert)
        return insertImage_;
    return arrowImage_;
}

// ---- layout ----

void TDBGrid::bindColumns()
{
    shownColumns_.clear();
    ViewedDataSet* t = table();
    for (TColumn* column : columns_) {
        column->setField(t ? t->findField(column->fieldName()) : nullptr);
        if (column->visible())
            shownColumns_.push_back(column);
    }
}

GridGeometry TDBGrid::cellMeasures() const
{
    const QFont cellFont = font();
    const QFont headFont = titleFont();
    const bool titles = hasOption(dgTitles);
    GridGeometry g;
    g.indicatorWidth = hasOption(dgIndicator) ? GridGeometry::IndicatorWidth : 0;
    g.colLineWidth = hasOption(dgColLines) ? 1 : 0;
    g.rowLineWidth = hasOption(dgRowLines) ? 1 : 0;
    g.titleHeight = titles ? GridMetrics::TitleRowHeight(headFont) : 0;
    g.rowHeight = GridMetrics::DataRowHeight(cellFont, g.rowLineWidth);
    for (const TColumn* column : shownColumns_) {
        g.columnWidths.push_back(column->hasOwnWidth()
                                     ? column->storedWidth()
                                     : GridMetrics::ColumnWidth(cellFont, column->displayWidth(), headFont,
                                                                column->titleText(), titles));
    }
    g.leftColumn = geometry_.leftColumn;
    g.clientWidth = geometry_.clientWidth;
    g.clientHeight = geometry_.clientHeight;
    return g;
}

void TDBGrid::updateLayout()
{
    if (layingOut_) {
        layoutAgain_ = true;
        return;
    }
    layingOut_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{layingOut_};

    // The layout is computed from what is known when it starts. Telling the table of a new row
    // count makes it read records and give notices, and a notice may tell of another record
    // count (records another program added): such a notice comes back here as a request for
    // one more layout instead of a nested one. A table that went on changing could not keep
    // the grid here: after a few rounds the next notice lays it out again.
    constexpr int MostRounds = 4;
    for (int round = 0; round < MostRounds; ++round) {
        layoutAgain_ = false;
        bindColumns();
        ViewedDataSet* t = table();
        GridLayoutInput input;
        input.cells = cellMeasures();
        input.inner = contentsRect().size();
        input.verticalBarWidth = verticalScrollBar()->sizeHint().width();
        input.horizontalBarHeight = horizontalScrollBar()->sizeHint().height();
        input.recordCount = t && t->active() ? t->recordCount() : 0;
        applyLayout(LayOutGrid(input));
        if (!layoutAgain_)
            break;
    }
    viewport()->update();
    syncEditor();
}

void TDBGrid::applyLayout(const GridLayout& layout)
{
    geometry_ = layout.geometry;
    syncingBars_ = true;
    setVerticalScrollBarPolicy(layout.verticalBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(layout.horizontalBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    QScrollBar* hbar = horizontalScrollBar();
    hbar->setRange(0, geometry_.maxLeftColumn());
    hbar->setSingleStep(1);
    hbar->setPageStep(std::max(1, geometry_.fullyVisibleColumnCount()));
    hbar->setValue(geometry_.leftColumn);
    syncingBars_ = false;

    selectedIndex_ = std::clamp(selectedIndex_, 0, std::max(0, columnCount() - 1));

    if (layout.visibleRows != visibleRows_) {
        visibleRows_ = layout.visibleRows;
        if (TDataSource* source = dataSource_.data())
            source->viewSizeChanged();
    }
    updateVerticalScrollBar();
}

// ---- notices ----

// Typed text is pending only while the table edits or inserts; when the table leaves those
// states (post, cancel, delete, close), the record's values are read again and the text goes.
void TDBGrid::stateChanged()
{
    ViewedDataSet* t = table();
    if (!t || (t->state() != dsEdit && t->state() != dsInsert))
        pending_ = false;
    updateLayout();
    refreshEditorText();
}

void TDBGrid::dataChanged()
{
    updateLayout();
    refreshEditorText();
}

void TDBGrid::scrolled(int)
{
    // A scroll moves the records through the rows and keeps how many the table holds; the
    // columns, fonts and size stay, so only the scroll bar (whose range may still change with
    // the record count, showing or hiding it, which lays the grid out again) and the rows
    // follow. During a layout the notice is one more pass of it.
    if (layingOut_) {
        updateLayout();
    } else {
        updateVerticalScrollBar();
        viewport()->update();
        syncEditor();
    }
    refreshEditorText();
}

void TDBGrid::recordChanged()
{
    // Editing began: the record was read again (with its lock) and may hold other values.
    pending_ = false;
    updateVerticalScrollBar();
    viewport()->update();
    refreshEditorText();
}

void TDBGrid::fieldChanged(TField* field)
{
    viewport()->update();
    if (field && field == selectedField())
        refreshEditorText();
}

void TDBGrid::flush()
{
    writePendingText();
}

// ---- events ----

void TDBGrid::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    GridPainter(*this, painter).paint(event->rect());
}

void TDBGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateLayout();
}

void TDBGrid::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    updateLayout();
}

void TDBGrid::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateLayout();
    else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        viewport()->update();
}

bool TDBGrid::event(QEvent* event)
{
    // With dgTabs, Tab and Shift+Tab move between cells instead of the focus between controls.
    if (event->type() == QEvent::KeyPress && hasOption(dgTabs)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TDBGrid::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
    syncEditor(); // with dgAlwaysShowEditor the editor opens
}

void TDBGrid::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
    focusLeft(event->reason());
}

void TDBGrid::wheelEvent(QWheelEvent* event)
{
    // One record per wheel step: the current record moves, and the rows follow it, so the
    // highlighted row always is the current record's. Finer wheels add up to whole steps.
    ViewedDataSet* t = table();
    event->accept();
    wheelRemainder_ += event->angleDelta().y();
    const int steps = wheelRemainder_ / 120;
    wheelRemainder_ -= steps * 120;
    if (!t || !t->active() || steps == 0)
        return;
    GuardEvent([&] { moveRecord([&] { return moveRecordBy(-steps); }); });
}

} // namespace velkaro
