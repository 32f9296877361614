/*
 * Runs a row of buttons that drive the table behind a data source. A press reaches click(), which
 * turns the button's kind into a call on that table, while updateButtons() works out from the
 * widget's own enabled state and the table which buttons can be pressed. Size and layout are tied
 * together: the width is kept a multiple of the visible button count, and changes of size or of
 * the visible set end in layoutButtons(). While loading_ is set, bounds are taken as given and the
 * buttons are not placed until loaded() runs.
 */
#include "ui/db_navigator.h"

#include "data/table.h"
#include "ui/message_box.h"
#include "ui/navigator_button.h"
#include "ui/navigator_enabling.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

namespace velkaro {

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent), visibleButtons_(AllNavigatorButtons())
{
    setFocusPolicy(Qt::NoFocus);
    for (TNavigateBtn kind : NavigatorButtons) {
        auto* button = new NavigatorButton(kind, this);
        button->setClickHandler([this, kind] { click(kind); });
        buttons_[NavigatorButtonIndex(kind)] = button;
    }
    setBounds(QRect(0, 0, 240, 25));
    updateButtons();
}

TDBNavigator::~TDBNavigator()
{
    // The buttons go with the children, after this body; they must not call back.
    for (NavigatorButton* button : buttons_)
        button->setClickHandler({});
    forgetDataSource();
}

void TDBNavigator::setLeft(int value)
{
    setBounds(QRect(value, y(), width(), height()));
}

void TDBNavigator::setTop(int value)
{
    setBounds(QRect(x(), value, width(), height()));
}

void TDBNavigator::setWidth(int value)
{
    setBounds(QRect(x(), y(), value, height()));
}

void TDBNavigator::setHeight(int value)
{
    setBounds(QRect(x(), y(), width(), value));
}

void TDBNavigator::setDataSource(TDataSource* source)
{
    if (source == dataSource_)
        return;
    // The old source's destroyed connection must go first, or its later destruction would clear
    // the pointer to the new one.
    forgetDataSource();
    dataSource_ = source;
    if (source) {
        source->addView(this);
        // A data source going first leaves nothing to navigate.
        dataSourceGone_ = connect(source, &QObject::destroyed, this, [this] {
            // By the time destroyed is emitted only the QObject part of the source is left, so the
            // pointer is just dropped, without removeView().
            dataSource_ = nullptr;
            updateButtons();
        });
    }
    updateButtons();
}

void TDBNavigator::forgetDataSource()
{
    // Also runs when no source was ever set; disconnecting an empty connection does nothing.
    disconnect(dataSourceGone_);
    if (dataSource_)
        dataSource_->removeView(this);
    dataSource_ = nullptr;
}

TTable* TDBNavigator::table() const
{
    return dataSource_ ? dataSource_->dataSet() : nullptr;
}

void TDBNavigator::setTabStop(bool value)
{
    tabStop_ = value;
    setFocusPolicy(value ? Qt::TabFocus : Qt::NoFocus);
}

void TDBNavigator::setShowHint(bool value)
{
    showHint_ = value;
    for (NavigatorButton* button : buttons_)
        button->setShowHint(value);
}

void TDBNavigator::setHints(const QStringList& hints)
{
    hints_ = hints;
    for (TNavigateBtn kind : NavigatorButtons) {
        const int index = NavigatorButtonIndex(kind);
        // Hints go by button index. A list that is too short or an empty entry falls back to the
        // button's built-in hint.
        const QString given = index < hints_.size() ? hints_.at(index) : QString();
        buttons_[index]->setHint(given.isEmpty() ? NavigatorButtonHint(kind) : given);
    }
}

void TDBNavigator::setVisibleButtons(TButtonSet buttons)
{
    visibleButtons_ = buttons & AllNavigatorButtons();
    layoutButtons();
}

void TDBNavigator::setVisibleSetting(bool value)
{
    // Kept apart from isVisible(), which is also false while a parent is hidden.
    visibleSetting_ = value;
    setVisible(value);
}

NavigatorButton* TDBNavigator::button(TNavigateBtn which) const
{
    return buttons_.at(NavigatorButtonIndex(which));
}

TButtonSet TDBNavigator::enabledButtons() const
{
    TButtonSet enabled;
    for (NavigatorButton* button : buttons_)
        if (button->isEnabled())
            enabled |= button->kind();
    return enabled;
}

void TDBNavigator::click(TNavigateBtn which)
{
    TTable* table = this->table();
    if (!table || !table->active())
        return;
    switch (which) {
    case nbFirst: table->first(); break;
    case nbPrior: table->moveBy(-1); break;
    case nbNext: table->moveBy(1); break;
    case nbLast: table->last(); break;
    case nbInsert: table->insert(); break;
    case nbDelete:
        if (confirmDelete_ && !ConfirmDeleteRecord(window()))
            return;
        table->deleteRecord();
        break;
    case nbEdit: table->edit(); break;
    case nbPost: table->post(); break;
    case nbCancel: table->cancel(); break;
    case nbRefresh: table->refresh(); break;
    }
}

void TDBNavigator::loaded()
{
    // Must be cleared before layoutButtons(), which returns at once while it is set.
    loading_ = false;
    layoutButtons();
    updateButtons();
}

void TDBNavigator::updateButtons()
{
    const TButtonSet enabled = EnabledNavigatorButtons(NavigatorFactsOf(isEnabled(), table()));
    for (NavigatorButton* button : buttons_)
        button->setEnabled(enabled.testFlag(button->kind()));
}

int TDBNavigator::visibleCount() const
{
    int count = 0;
    for (TNavigateBtn kind : NavigatorButtons)
        if (visibleButtons_.testFlag(kind))
            ++count;
    // At least 1 even with every button hidden, because the count is used as a divisor.
    return std::max(1, count);
}

QSize TDBNavigator::allowedSize(QSize wanted) const
{
    const int count = visibleCount();
    int width = std::max(wanted.width(), MinimumButtonWidth * count);
    // Rounds down so the buttons share the width exactly: 7 buttons in 240 pixels leave 2 over,
    // giving 238, or 34 each. The minimum is itself a multiple of the count, so rounding never
    // goes below it.
    width -= width % count;
    return QSize(width, std::max(wanted.height(), MinimumHeight));
}

void TDBNavigator::setBounds(const QRect& wanted)
{
    if (loading_) {
        setGeometry(wanted);
        return;
    }
    setGeometry(QRect(wanted.topLeft(), allowedSize(wanted.size())));
    // A hidden widget gets its resize event only when shown; place the buttons now.
    layoutButtons();
}

void TDBNavigator::layoutButtons()
{
    if (layingOut_ || loading_)
        return;
    // The resize() below can deliver a resize event at once, which calls this method again; the
    // flag makes that inner call return.
    layingOut_ = true;
    const QSize allowed = allowedSize(size());
    if (allowed != size())
        resize(allowed);
    const int buttonWidth = width() / visibleCount();
    int x = 0;
    for (NavigatorButton* button : buttons_) {
        if (!visibleButtons_.testFlag(button->kind())) {
            button->hide();
            continue;
        }
        button->setGeometry(x, 0, buttonWidth, height());
        button->show();
        x += buttonWidth;
    }
    layingOut_ = false;
}

void TDBNavigator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutButtons();
}

void TDBNavigator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    layoutButtons();
}

void TDBNavigator::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Qt does not re-enable a child that was disabled explicitly when its parent is enabled again,
    // so the buttons' states are worked out anew.
    if (event->type() == QEvent::EnabledChange)
        updateButtons();
}

} // namespace velkaro
