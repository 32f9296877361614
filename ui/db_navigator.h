// TDBNavigator: the navigator bar. A row of buttons (navigator_buttons.h) that move through
// the records of the table behind its data source and change them. It is a view of that table
// (DataSetView): every notice that can change the table's state or flags updates which buttons
// are enabled (navigator_enabling.h).
//
// Layout: the visible buttons share the bar's width equally, side by side from the left in
// button order, each as high as the bar. The bar keeps itself at least 20 pixels per visible
// button wide and 18 pixels high, with its width cut down to a multiple of the button count
// (250 x 25 gives ten buttons of 25 x 25).
//
// Clicks call the table: First, Prior (move by -1), Next (move by +1), Last, Insert, Delete
// (after the delete confirmation while ConfirmDelete is on), Edit, Post, Cancel, Refresh.
// Nothing happens without an open table. Neither the bar nor its buttons ever take the
// keyboard focus, so text being typed in another view stays there and reaches its field
// through the table's flush. Hints are carried by the buttons but shown only with ShowHint.
//
// Contract: the data source and its table may go away before the navigator, which then
// disables every button. Exceptions raised by the table pass out of the click unchanged (see
// navigator_button.h for what the button does before it lets them go).
#pragma once

#include "data/data_source.h"
#include "data/dataset_view.h"
#include "ui/navigator_buttons.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <array>

namespace velkaro {

class NavigatorButton;
class TTable;

class TDBNavigator : public QWidget, public DataSetView {
    Q_OBJECT
    Q_PROPERTY(int Left READ left WRITE setLeft)
    Q_PROPERTY(int Top READ top WRITE setTop)
    Q_PROPERTY(int Width READ width WRITE setWidth)
    Q_PROPERTY(int Height READ height WRITE setHeight)
    Q_PROPERTY(velkaro::TDataSource* DataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(int TabOrder READ tabOrder WRITE setTabOrder)
    Q_PROPERTY(bool TabStop READ tabStop WRITE setTabStop)
    Q_PROPERTY(bool ConfirmDelete READ confirmDelete WRITE setConfirmDelete)
    Q_PROPERTY(bool ShowHint READ showHint WRITE setShowHint)
    Q_PROPERTY(QStringList Hints READ hints WRITE setHints)
    Q_PROPERTY(velkaro::NavigateButtons::TButtonSet VisibleButtons READ visibleButtons WRITE setVisibleButtons)
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ isVisibleSetting WRITE setVisibleSetting)

public:
    static constexpr int MinimumButtonWidth = 20;
    static constexpr int MinimumHeight = 18;

    Q_INVOKABLE explicit TDBNavigator(QWidget* parent = nullptr);
    ~TDBNavigator() override;

    // ---- settings ----
    int left() const { return x(); }
    void setLeft(int value);
    int top() const { return y(); }
    void setTop(int value);
    void setWidth(int value);
    void setHeight(int value);

    TDataSource* dataSource() const { return dataSource_.data(); }
    void setDataSource(TDataSource* source);
    // The table behind the data source, or null.
    TTable* table() const;

    int tabOrder() const { return tabOrder_; }
    void setTabOrder(int order) { tabOrder_ = order; }
    // Off by default: the bar is not reached with Tab and never takes the focus.
    bool tabStop() const { return tabStop_; }
    void setTabStop(bool value);
    bool confirmDelete() const { return confirmDelete_; }
    void setConfirmDelete(bool value) { confirmDelete_ = value; }
    bool showHint() const { return showHint_; }
    void setShowHint(bool value);
    // Hint texts in button order; an entry missing or empty keeps that button's own hint.
    const QStringList& hints() const { return hints_; }
    void setHints(const QStringList& hints);
    TButtonSet visibleButtons() const { return visibleButtons_; }
    void setVisibleButtons(TButtonSet buttons);
    bool isVisibleSetting() const { return visibleSetting_; }
    void setVisibleSetting(bool value);

    // ---- buttons ----
    NavigatorButton* button(TNavigateBtn which) const;
    // The buttons enabled now.
    TButtonSet enabledButtons() const;
    // Does what a click on `which` does, whether or not that button is enabled; the table
    // refuses what its state does not allow. May throw the table's errors.
    void click(TNavigateBtn which);

    // ---- loading from a window definition ----
    // While a window definition is read the stored size is taken as it is, so that the order of
    // the settings does not matter; loaded() then applies the size rule and lays out.
    Q_INVOKABLE void beginLoading() { loading_ = true; }
    Q_INVOKABLE void loaded();

    // ---- DataSetView ----
    void stateChanged() override { updateButtons(); }
    void dataChanged() override { updateButtons(); }
    void scrolled(int) override { updateButtons(); }
    void recordChanged() override { updateButtons(); }

    // Enables and disables the buttons from the table's state and flags.
    void updateButtons();
    // Gives the bar its allowed size and places the buttons in it.
    void layoutButtons();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int visibleCount() const;
    // The nearest size the bar allows to `wanted`.
    QSize allowedSize(QSize wanted) const;
    void setBounds(const QRect& wanted);
    void forgetDataSource();

    QPointer<TDataSource> dataSource_;
    QMetaObject::Connection dataSourceGone_;
    std::array<NavigatorButton*, NavigatorButtonCount> buttons_{};
    TButtonSet visibleButtons_;
    QStringList hints_;
    int tabOrder_ = -1;
    bool tabStop_ = false;
    bool confirmDelete_ = true;
    bool showHint_ = false;
    bool visibleSetting_ = true;
    bool loading_ = false;
    bool layingOut_ = false;
};

} // namespace velkaro
