#include "ui/form1.h"

#include "data/value_calculation.h"
#include "ui/accessibility.h"
#include "ui/density_scaling.h"
#include "ui/event_failures.h"
#include "ui/form_loader.h"
#include "ui/password_dialog.h"
#include "ui/window_scroll_bars.h"

#include <QEvent>
#include <QPalette>

#include <algorithm>
#include <climits>

namespace velkaro {

TForm1* Form1 = nullptr;

TForm1::TForm1(storage::Engine& engine, QWidget* parent)
    : QWidget(parent), engine_(engine), passwordPrompt_(std::make_unique<PasswordDialogPrompt>(this)),
      scrollBars_(new WindowScrollBars(*this))
{
    InstallAccessibleInterfaces();
    // A failure leaves the loader having destroyed every component it made; the scroll bars
    // and the prompt go with the half-built window.
    LoadFormResource(this, QStringLiteral("TFORM1"));
}

TForm1::~TForm1()
{
    // In shutdown order; the first field object to go closes the table without posting or
    // cancelling. Nothing is left to do when the application's clean-up did it already.
    DestroyLoadedComponents(this);
}

// ---- settings ----

int TForm1::outerWidth() const
{
    return isVisible() && outerSizeFitted_ ? frameGeometry().width() : outerSize_.width();
}

void TForm1::setOuterWidth(int value)
{
    outerSize_.setWidth(value);
    applyOuterSize();
}

int TForm1::outerHeight() const
{
    return isVisible() && outerSizeFitted_ ? frameGeometry().height() : outerSize_.height();
}

void TForm1::setOuterHeight(int value)
{
    outerSize_.setHeight(value);
    applyOuterSize();
}

void TForm1::applyOuterSize()
{
    const QSize frame = frameGeometry().size() - size();
    resize(std::max(1, outerSize_.width() - frame.width()), std::max(1, outerSize_.height() - frame.height()));
}

QColor TForm1::color() const
{
    return palette().color(QPalette::Window);
}

void TForm1::setColor(const QColor& color)
{
    QPalette own = palette();
    own.setColor(QPalette::Window, color);
    setPalette(own);
}

StoredFont TForm1::storedFont() const
{
    return StoredFontOf(*this, QPalette::WindowText, charset_);
}

void TForm1::setStoredFont(const StoredFont& font)
{
    charset_ = font.charset;
    ApplyStoredFont(*this, font, QPalette::WindowText);
}

bool TForm1::autoScroll() const
{
    return scrollBars_->enabled();
}

void TForm1::setAutoScroll(bool value)
{
    scrollBars_->setEnabled(value);
}

// ---- loading ----

void TForm1::loaded()
{
    // Runs before any component completes loading: the table opens (in its own loaded())
    // with the engine given here, and the heading and the navigator size themselves after
    // the scaling.
    for (QObject* component : LoadedComponents(this)) {
        if (auto* table = qobject_cast<TTable*>(component)) {
            if (!table->engine())
                table->setEngine(engine_);
            table->setPasswordPrompt(passwordPrompt_.get());
        }
    }
    scaleToDensity(ScreenPixelsPerInch(*this));
    applyTabOrder();
}

void TForm1::scaleToDensity(int screenPixelsPerInch)
{
    const DensityScalingResult result = ScaleToDensity(*this, pixelsPerInch_, textHeight_, screenPixelsPerInch);
    pixelsPerInch_ = screenPixelsPerInch;
    textHeight_ = result.textHeight;
    scrollBars_->update();
}

void TForm1::applyTabOrder()
{
    struct Entry {
        QWidget* control;
        int order;
        int created;
    };
    std::vector<Entry> entries;
    int created = 0;
    for (QObject* component : LoadedComponents(this)) {
        auto* control = qobject_cast<QWidget*>(component);
        const QVariant order = component->property("TabOrder");
        if (control && control->parentWidget() == this && order.isValid())
            entries.push_back({control, order.toInt() < 0 ? INT_MAX : order.toInt(), created});
        ++created;
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
    for (std::size_t i = 1; i < entries.size(); ++i)
        QWidget::setTabOrder(entries[i - 1].control, entries[i].control);
}

void TForm1::focusFirstTabStop()
{
    QWidget* candidate = nextInFocusChain();
    while (candidate && candidate != this) {
        if (candidate->window() == this && (candidate->focusPolicy() & Qt::TabFocus) && candidate->isEnabled() &&
            candidate->isVisibleTo(this)) {
            candidate->setFocus(Qt::TabFocusReason);
            return;
        }
        candidate = candidate->nextInFocusChain();
    }
}

bool TForm1::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
    case QEvent::UpdateRequest:
        // The frame is known once the window system has framed the shown window: from then
        // on Width and Height are the outer size, as stored.
        if (!outerSizeFitted_ && isVisible() && frameGeometry().size() != size()) {
            outerSizeFitted_ = true;
            if (windowState() == Qt::WindowNoState)
                applyOuterSize();
        }
        break;
    default:
        break;
    }
    if (event->type() == QEvent::Show && !shownOnce_) {
        shownOnce_ = true;
        reportFailuresAfterLoading();
    }
    if (event->type() == QEvent::WindowActivate && !activatedOnce_) {
        activatedOnce_ = true;
        if (!focusWidget())
            focusFirstTabStop();
    }
    return handled;
}

// A table that opened while its first records could not all be read (a value beyond the
// double's range, an engine read error) kept the failure: it is shown in the error box once
// the window is on the screen, from the event loop, and the program goes on.
void TForm1::reportFailuresAfterLoading()
{
    for (QObject* component : LoadedComponents(this)) {
        auto* table = qobject_cast<TTable*>(component);
        if (!table)
            continue;
        if (std::exception_ptr failure = table->takeFailureAfterLoading())
            QMetaObject::invokeMethod(this, [failure] { ReportEventFailure(failure); }, Qt::QueuedConnection);
    }
}

// ---- the value calculation ----

void TForm1::Izracunaj_vrednost(TTable* /*DataSet*/)
{
    CalculateGoodsValue(*Table1Kolicina, *Table1Cena, *Table1Vrednost);
}

} // namespace velkaro
