// bench_paging: the CPU that one PageDown costs in the program's main window, against a bare
// Qt table view showing the same rows, at two table sizes.
//
// Sides: (a) the program's window TForm1 as the program builds it (under the program's own
// application object, so with its fonts and number format), over a real Robe.db in a
// temporary folder; (b) BareTableWindow (bare_table_window.h), a QTableView over a plain
// in-memory model with the same rows, laid out like the grid ("bare": the same rows show)
// and (c) with Qt's own row height ("bare-qt": fewer, taller rows). Each side runs at each
// size.
//
// One timed run: the side's window is made active, its current record put on the first one
// (not timed), then PageDown is pressed `pages` times with real key events sent to the
// focused view (press and release), and after each press the posted events are processed,
// which paints what the press left to repaint; the run's CPU time of this thread (painting
// included: the offscreen platform paints into the window's image on this thread) divided by
// the presses is one sample. Within a repetition every side runs once, in an order that turns
// from one repetition to the next; the table gives the medians.
//
// Before the timed runs one untimed run per side counts the paint events per press, by
// widget class, to show what each side repaints. With --grab the program's window is only
// photographed in a few states, for comparing painting byte for byte across a change.
//
// Run it from a Release build: QT_QPA_PLATFORM=offscreen build-rel/bench/bench_paging (the
// offscreen platform is the default here; under Xvfb QT_QPA_PLATFORM=xcb gives the same
// ratios, plus the X server's work, which no side's thread CPU counts).
#include "app/application.h"
#include "bench/bare_table_window.h"
#include "bench/bench_files.h"
#include "bench/goods_file_maker.h"
#include "bench/measurement.h"
#include "bench/paging_options.h"
#include "data/storage/native_engine.h"
#include "ui/form1.h"

#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace velkaro::bench {
namespace {

double ThreadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void ProcessEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// One side at one size: its window, the widget that has the keyboard focus in it, and how
// to go to the top and where the current record is (1-based).
struct Side {
    std::string name;
    int records = 0;
    QWidget* window = nullptr;
    QWidget* focus = nullptr;
    std::function<void()> toTop;
    std::function<int()> currentNumber;
    std::vector<double> samples; // CPU seconds per PageDown
};

void Activate(Side& side)
{
    side.window->activateWindow();
    if (!QTest::qWaitForWindowActive(side.window))
        throw std::runtime_error(side.name + ": the window did not become active");
    side.focus->setFocus();
    ProcessEvents();
}

// Presses PageDown `pages` times from the top; the CPU seconds per press.
double PageDownRun(Side& side, int pages)
{
    Activate(side);
    side.toTop();
    ProcessEvents();
    if (side.currentNumber() != 1)
        throw std::runtime_error(side.name + ": not on the first record");
    const double start = ThreadCpuSeconds();
    for (int i = 0; i < pages; ++i) {
        QTest::keyClick(side.focus, Qt::Key_PageDown);
        ProcessEvents();
    }
    const double seconds = (ThreadCpuSeconds() - start) / pages;
    // A press at the table's end moves nothing and would make paging look cheap.
    if (side.currentNumber() >= side.records)
        throw std::runtime_error(side.name + ": the table ended before the last PageDown; use fewer --pages");
    return seconds;
}

// Counts paint events by widget class while it is installed on the application.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(const QWidget* window) : window_(window) {}
    std::map<std::string, int> counts_;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            const auto* widget = static_cast<const QWidget*>(watched);
            if (widget->window() == window_) {
                const QWidget* owner = widget->parentWidget();
                // A scroll area's viewport is named after its view.
                const bool viewport = owner && owner->inherits("QAbstractScrollArea") &&
                                      static_cast<const QAbstractScrollArea*>(owner)->viewport() == widget;
                ++counts_[viewport ? std::string(owner->metaObject()->className()) + " viewport"
                                  : widget->metaObject()->className()];
            }
        }
        return false;
    }

private:
    const QWidget* window_;
};

void PrintPaints(Side& side, int pages)
{
    Activate(side);
    side.toTop();
    ProcessEvents();
    PaintCounter counter(side.window);
    qApp->installEventFilter(&counter);
    for (int i = 0; i < pages; ++i) {
        QTest::keyClick(side.focus, Qt::Key_PageDown);
        ProcessEvents();
    }
    qApp->removeEventFilter(&counter);
    const int moved = side.currentNumber() - 1;
    std::printf("  %-8s %6d records: %d records per PageDown; paints per PageDown:", side.name.c_str(), side.records,
                moved / pages);
    for (const auto& [what, count] : counter.counts_)
        std::printf(" %s %.2f;", what.c_str(), static_cast<double>(count) / pages);
    std::printf("\n");
}

// Saves images of the program's window over the first table, from the top: after each of a
// few PageDowns, with another current column, and while a new record is inserted; for
// checking byte for byte that a change to painting leaves every pixel as it was.
void GrabImages(Side& side, const std::string& prefix)
{
    Activate(side);
    side.toTop();
    ProcessEvents();
    int number = 0;
    auto grab = [&] {
        ProcessEvents();
        const QString file = QString::fromStdString(prefix) + QStringLiteral("-%1.png").arg(number++);
        if (!side.window->grab().save(file))
            throw std::runtime_error("cannot write " + file.toStdString());
    };
    grab();
    for (const int key : {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right,
                          Qt::Key_Right, Qt::Key_Right, Qt::Key_PageDown, Qt::Key_Insert, Qt::Key_Escape,
                          Qt::Key_Left, Qt::Key_Down}) {
        QTest::keyClick(side.focus, static_cast<Qt::Key>(key));
        grab();
    }
    side.focus->clearFocus();
    grab();
}

std::string Micros(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
    return text;
}

int Run(const PagingOptions& options)
{
    int argc = 1;
    char name[] = "bench_paging";
    char* argv[] = {name, nullptr};
    TApplication application(argc, argv);
    storage::NativeEngine engine;
    BenchFolder folder(options.folder);
    const auto start = std::filesystem::current_path();

    std::vector<std::unique_ptr<TForm1>> forms;
    std::vector<std::unique_ptr<BareTableWindow>> bares;
    std::vector<Side> sides;
    for (const int records : options.sizes) {
        const auto place = folder.path() / std::to_string(records);
        std::filesystem::create_directories(place);
        MakeGoodsFile(place, records);
        // The window opens "Robe.db" by its bare name, in the working folder.
        std::filesystem::current_path(place);
        auto& form = forms.emplace_back(std::make_unique<TForm1>(engine));
        std::filesystem::current_path(start);
        form->show();
        TForm1* f = form.get();
        sides.push_back({"program", records, f, f->DBGrid1,
                         [f] { QTest::keyClick(f->DBGrid1, Qt::Key_Home, Qt::ControlModifier); },
                         [f] { return static_cast<int>(f->Table1->sequenceNumber()); }, {}});
        for (const auto sizes : {BareTableWindow::Sizes::LikeTheGrid, BareTableWindow::Sizes::QtDefaults}) {
            BareTableWindow* b = bares.emplace_back(std::make_unique<BareTableWindow>(GoodsRows(records), *form,
                                                                                      *form->DBGrid1, sizes))
                                     .get();
            b->show();
            sides.push_back({sizes == BareTableWindow::Sizes::LikeTheGrid ? "bare" : "bare-qt", records, b, &b->view(),
                             [b] { QTest::keyClick(&b->view(), Qt::Key_Home, Qt::ControlModifier); },
                             [b] { return b->currentRow() + 1; }, {}});
        }
    }
    std::printf("bench_paging: platform %s, window %dx%d, font %s %d px, grid rows shown %d, %d PageDowns per run, "
                "%d runs\n",
                qPrintable(QGuiApplication::platformName()), forms.front()->width(), forms.front()->height(),
                qPrintable(forms.front()->font().family()), forms.front()->font().pixelSize(),
                forms.front()->DBGrid1->visibleRowCount(), options.pages, options.repetitions);
    if (!options.grab.empty()) {
        GrabImages(sides.front(), options.grab);
        return 0;
    }
    for (Side& side : sides) {
        if (options.side.empty() || options.side == side.name)
            PrintPaints(side, options.pages);
    }

    for (int repetition = 0; repetition < options.repetitions; ++repetition) {
        std::vector<Side*> order;
        for (Side& side : sides) {
            if (options.side.empty() || options.side == side.name)
                order.push_back(&side);
        }
        std::rotate(order.begin(), order.begin() + repetition % static_cast<int>(order.size()), order.end());
        for (Side* side : order)
            side->samples.push_back(PageDownRun(*side, options.pages));
    }

    std::printf("\nCPU of this thread per PageDown, median of %d runs (bare: laid out like the grid; bare-qt: "
                "Qt's own row height)\n",
                options.repetitions);
    std::printf("| records | program | bare | bare-qt | program / bare | program / bare-qt |\n"
                "|--:|--:|--:|--:|--:|--:|\n");
    std::map<std::string, std::vector<double>> medians;
    for (std::size_t i = 0; i + 2 < sides.size() && options.side.empty(); i += 3) {
        const double program = Median(sides[i].samples);
        const double bare = Median(sides[i + 1].samples);
        const double bareQt = Median(sides[i + 2].samples);
        medians["program"].push_back(program);
        medians["bare"].push_back(bare);
        medians["bare-qt"].push_back(bareQt);
        std::printf("| %d | %s | %s | %s | %.2fx | %.2fx |\n", sides[i].records, Micros(program).c_str(),
                    Micros(bare).c_str(), Micros(bareQt).c_str(), program / bare, program / bareQt);
    }
    if (options.sizes.size() > 1 && options.side.empty()) {
        std::printf("\ngrowth from %d to %d records: program %.2fx, bare %.2fx, bare-qt %.2fx\n",
                    options.sizes.front(), options.sizes.back(),
                    medians["program"].back() / medians["program"].front(),
                    medians["bare"].back() / medians["bare"].front(),
                    medians["bare-qt"].back() / medians["bare-qt"].front());
    }
    forms.clear();
    bares.clear();
    engine.stop();
    return 0;
}

} // namespace
} // namespace velkaro::bench

int main(int argc, char** argv)
{
    try {
        const velkaro::bench::PagingOptions options = velkaro::bench::ParsePagingOptions(argc, argv);
        if (options.help) {
            std::cout << velkaro::bench::PagingOptionsHelp();
            return 0;
        }
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return velkaro::bench::Run(options);
    } catch (const std::exception& failure) {
        std::cerr << "bench_paging: " << failure.what() << "\n";
        return 1;
    }
}
