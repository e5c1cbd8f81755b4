/*
 * Measures how the URL table copes with its rows and renders the figures as a German text report.
 * run() times a full reload and a jump to the last row, then hands scrolling to one of two
 * drivers: update requests of the window, or a timer when none arrive. Both drivers call step()
 * until the frame count is used up and then finish(), which times sorting and filtering and passes
 * the result on. All stages write into the shared `result_`, and a non-empty `completion_` marks a
 * run in progress.
 */
#include <DataGrid/ScrollBenchmark.h>

#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <DataGrid/URLTableController.h>
#include "TesselCore/PrintfFormat.h"
#include "TesselStore/RowIndex.h"
#include "TesselStore/SortJob.h"
#include "TesselStore/URLStoreSelection.h"

namespace pelmora {

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Characters (code points) of a UTF-8 text: the report pads by what the reader sees.
std::size_t characterCount(std::string_view text) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 leaves 0x80 and they
    // are not counted. "über Budget" has 12 bytes but counts as 11 characters.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void appendHeader(std::string& out, std::string_view title) {
    out += "\n── ";
    out += title;
    out += ' ';
    const std::size_t characters = characterCount(title);
    // Fills the rule up to 58 characters: "Tabelle" has 7, so 51 dashes follow. A title of 58 or
    // more characters gets none.
    for (std::size_t i = characters; i < 58; ++i) out += "─";
    out += '\n';
}

void appendLine(std::string& out, std::string_view label, std::string_view value) {
    out += "  ";
    out += label;
    // Values start in a common column after 30 label characters; padding by bytes would shift
    // every line whose label holds an umlaut or the arrow.
    for (std::size_t i = characterCount(label); i < 30; ++i) out += ' ';
    out += value;
    out += '\n';
}

std::string format(std::string_view pattern, std::initializer_list<tessel::core::FormatArgument> arguments) {
    return tessel::core::printfFormat(pattern, arguments);
}

}  // namespace

std::string ScrollBenchmark::Result::reportText() const {
    const double budget = frameBudgetMS();
    const double p99 = frameWork.percentile(0.99);
    std::string out;
    appendHeader(out, "Tabelle");
    appendLine(out, "Zeilen", std::to_string(rows));
    appendLine(out, "Display", format("%.0f Hz (Budget %.1f ms/Bild)", {displayHz, budget}));
    appendLine(out, "Erstaufbau endResetModel()", format("%.1f ms", {reloadMS}));
    appendLine(out, "Sprung ans Ende", format("%.1f ms", {jumpToEndMS}));

    appendHeader(out, "Scrollen");
    appendLine(out, "Takt", driver);
    appendLine(out, "Bilder gemessen", std::to_string(frames));
    appendLine(out, "Zeilen durchlaufen", std::to_string(scrolledRows));
    appendLine(out, "Zellen gebaut", std::to_string(cellsBuilt));
    appendLine(out, "Arbeit je Bild p50", format("%.2f ms", {frameWork.percentile(0.5)}));
    appendLine(out, "                p95", format("%.2f ms", {frameWork.percentile(0.95)}));
    appendLine(out, "                p99", format("%.2f ms", {p99}));
    appendLine(out, "            Maximum", format("%.2f ms", {worstFrameMS}));
    // The guard avoids dividing by zero when no frame was measured. 3 of 600 frames over budget
    // give 0.5 %.
    const double overShare =
        frames > 0 ? static_cast<double>(framesOverBudget) / static_cast<double>(frames) * 100.0 : 0.0;
    appendLine(out, "über Budget",
               std::to_string(framesOverBudget) + " von " + std::to_string(frames) + format(" (%.1f %%)", {overShare}));

    appendHeader(out, "Sortieren und neu anzeigen");
    for (const auto& [label, milliseconds] : sortTimings) appendLine(out, label, format("%.1f ms", {milliseconds}));
    appendLine(out, "endResetModel() danach", format("%.1f ms", {sortReloadMS}));

    appendHeader(out, "Filtern und neu anzeigen");
    appendLine(out, "Filter 4xx", format("%.1f ms", {filterMS}));
    appendLine(out, "  → Zeilen", std::to_string(filteredRows));
    appendLine(out, "endResetModel() danach", format("%.1f ms", {filterReloadMS}));

    appendHeader(out, "Bewertung");
    appendLine(out, "Ziel", "flüssiges Scrollen bei 1 Mio. Zeilen");
    appendLine(out, "p99 Arbeit je Bild", format("%.2f ms von %.1f ms Budget", {p99, budget}));
    // The verdict rests on p99 alone, so a single slow maximum does not change it. A p99 exactly
    // equal to the budget counts as exceeded.
    appendLine(out, "Ergebnis",
               budget > p99 ? "QTableView trägt 1 Mio. Zeilen." : "Budget überschritten — Zellenaufbau prüfen.");
    return out;
}

ScrollBenchmark::ScrollBenchmark(URLTableController& controller, QTableView& table, QObject* parent)
    : QObject(parent), controller_(controller), table_(table) {
    // Counted at construction, before finish() gives the controller sorted and filtered indexes.
    result_.rows = controller.index().count();
    log = [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    };
}

ScrollBenchmark::~ScrollBenchmark() { stopDrivers(); }

double ScrollBenchmark::displayRate(const QWindow* window) {
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return 60.0;
    const double rate = screen->refreshRate();
    // Written as a negation so that a NaN rate also falls back to 60.
    if (!(rate > 0)) return 60.0;
    return std::min(rate, 240.0);
}

void ScrollBenchmark::emitLine(std::string_view line) {
    if (log) log(line);
}

void ScrollBenchmark::paintViewport(const QRect& area) {
    // Painted into an image of our own, not through the window: a window that is not exposed (off
    // every screen, or never shown) paints nothing, yet its cells must still be built and drawn
    // for the figures to mean anything.
    QWidget* viewport = table_.viewport();
    // The image is reused from step to step and allocated again only after the viewport changed
    // size, which keeps allocation out of most timings.
    if (canvas_.size() != viewport->size()) canvas_ = QImage(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    if (canvas_.isNull() || area.isEmpty()) return;
    // The target offset equals the area's own corner, so a strip lands in the image where it lies
    // in the viewport.
    viewport->render(&canvas_, area.topLeft(), QRegion(area));
}

void ScrollBenchmark::layoutTable() {
    // The view lays out its rows lazily on the next event-loop turn; do it now, then paint the
    // whole viewport, which asks the model for every visible cell.
    table_.doItemsLayout();
    paintViewport(table_.viewport()->rect());
}

void ScrollBenchmark::run(int frames, double pixelsPerFrame, std::function<void(Result)> completion) {
    completion_ = std::move(completion);
    framesRemaining_ = frames;
    pixelsPerFrame_ = pixelsPerFrame;

    QWidget* top = table_.window();
    // A top-level widget without a native window yields null here; no update request is then made,
    // and the delayed check below starts the timer instead.
    window_ = top ? top->windowHandle() : nullptr;
    result_.displayHz = displayRate(window_);

    auto start = Clock::now();
    controller_.reloadData();
    layoutTable();
    // Covers the reload together with layout and painting, so the cost of fetching the visible
    // cells is included.
    result_.reloadMS = millisecondsSince(start);

    const int rows = controller_.rowCount();
    if (rows > 0) {
        start = Clock::now();
        table_.scrollTo(controller_.index(rows - 1, 0));
        layoutTable();
        result_.jumpToEndMS = millisecondsSince(start);
        // Back to the top, untimed, so that scrolling starts at the first row and finish() can
        // read the distance from the bar's value.
        table_.scrollTo(controller_.index(0, 0));
        layoutTable();
    }
    // Drops the cells built by the reload and the jumps; the report should count those of the
    // scroll steps.
    controller_.setCellsBuilt(0);

    const bool hasWindow = window_ && window_->isVisible();
    emitLine(std::string("  [bench] starte requestUpdate, Fenster=") + (hasWindow ? "true" : "false"));

    if (window_) {
        window_->installEventFilter(this);
        listening_ = true;
        window_->requestUpdate();
    }

    QPointer<ScrollBenchmark> weak(this);
    QTimer::singleShot(1000, this, [weak] {
        // Nothing to do if a frame has arrived through tick() or the run is already over.
        if (!weak || weak->sawUpdateFrame_ || !weak->completion_) return;
        weak->emitLine("  [bench] kein requestUpdate-Bild nach 1 s — Timer-Fallback");
        // The window is let go before the timer starts; otherwise a late update request would step
        // the same run a second time.
        if (weak->window_ && weak->listening_) weak->window_->removeEventFilter(weak);
        weak->listening_ = false;
        weak->result_.driver = std::string(timerDriver);
        weak->startTimerFallback();
    });
}

bool ScrollBenchmark::eventFilter(QObject* watched, QEvent* event) {
    if (listening_ && event->type() == QEvent::UpdateRequest && watched == window_) {
        tick();
        // The window paints itself for this request as usual; ask for the next frame.
        if (listening_ && completion_ && window_) window_->requestUpdate();
    }
    return QObject::eventFilter(watched, event);
}

void ScrollBenchmark::tick() {
    if (!sawUpdateFrame_) {
        sawUpdateFrame_ = true;
        emitLine("  [bench] erstes Bild");
    }
    // The run ends one frame after its last step: with 3 frames, ticks one to three call step()
    // and the fourth finds 0 left and finishes.
    if (framesRemaining_ < 1) {
        finish();
        return;
    }
    step();
}

void ScrollBenchmark::startTimerFallback() {
    fallbackTimer_ = new QTimer(this);
    fallbackTimer_->setTimerType(Qt::PreciseTimer);
    // Whole milliseconds, rounded down: 60 Hz gives 16 ms, 240 Hz gives 4 ms.
    fallbackTimer_->setInterval(std::max(1, static_cast<int>(1000.0 / result_.displayHz)));
    QPointer<ScrollBenchmark> weak(this);
    connect(fallbackTimer_, &QTimer::timeout, this, [weak] {
        if (!weak) return;
        if (weak->framesRemaining_ < 1) {
            weak->finish();
            return;
        }
        weak->step();
    });
    fallbackTimer_->start();
}

void ScrollBenchmark::step() {
    --framesRemaining_;
    ++result_.frames;

    const auto start = Clock::now();
    QScrollBar* bar = table_.verticalScrollBar();
    const int before = bar->value();
    const int limit = std::max(bar->maximum(), 0);
    const double wanted = static_cast<double>(before) + pixelsPerFrame_;
    // Clamped as a double before the cast, so a huge step cannot overflow int. The cast drops the
    // fraction on each step: from 100 with 10.5 pixels per frame the bar goes to 110, then 120.
    bar->setValue(static_cast<int>(std::min(wanted, static_cast<double>(limit))));
    // Scrolling moves what is drawn; only the strip it uncovered needs cells, as a display frame
    // would draw it. At the bottom nothing moves and nothing is drawn, but the step still counts.
    const int moved = bar->value() - before;
    if (moved > 0) {
        const QRect visible = table_.viewport()->rect();
        // A jump taller than the viewport uncovers all of it, so the strip is capped at its
        // height.
        const int strip = std::min(moved, visible.height());
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. With a height of
        // 600 and a move of 40 the strip starts at 560 and ends at 599.
        paintViewport(QRect(visible.left(), visible.bottom() + 1 - strip, visible.width(), strip));
    }
    const double milliseconds = millisecondsSince(start);

    result_.frameWork.record(milliseconds);
    result_.worstFrameMS = std::max(result_.worstFrameMS, milliseconds);
    if (milliseconds > result_.frameBudgetMS()) ++result_.framesOverBudget;
}

// Can be called repeatedly: finish() and the destructor both use it, and the second call finds
// nothing left to stop.
void ScrollBenchmark::stopDrivers() {
    if (listening_ && window_) window_->removeEventFilter(this);
    listening_ = false;
    if (fallbackTimer_) {
        fallbackTimer_->stop();
        // finish() can be running inside this timer's own timeout signal, so the timer is deleted
        // later from the event loop, not while it is still emitting.
        fallbackTimer_->deleteLater();
        fallbackTimer_ = nullptr;
    }
}

void ScrollBenchmark::finish() {
    if (!completion_) return;
    // Taken out first: a frame arriving while the completion runs finds the run over.
    auto completion = std::move(completion_);
    // A moved-from std::function has an unspecified state; only the explicit reset makes
    // isRunning() and the guard above reliable.
    completion_ = nullptr;

    stopDrivers();
    emitLine("  [bench] Scrollen fertig, werte aus");

    // Read before the reloads below, which build cells of their own.
    result_.cellsBuilt = controller_.cellsBuilt();
    const int rowHeight = std::max(table_.verticalHeader()->defaultSectionSize(), 1);
    // The bar counts pixels, so 6000 at a row height of 24 means 250 rows. The lower bound of 1
    // above prevents a division by zero.
    result_.scrolledRows = table_.verticalScrollBar()->value() / rowHeight;

    const auto& store = *controller_.store();
    // Each sort and the filter start from this same index, so no timing depends on the order an
    // earlier sort produced.
    const auto base = tessel::store::RowIndex::identityUpTo(store.count());
    for (const auto column : tessel::store::allSortColumns) {
        auto start = Clock::now();
        auto sorted = store.sortJob(base, column, true).run();
        result_.sortTimings.emplace_back(std::string(tessel::store::label(column)), millisecondsSince(start));
        // Only the status order is put into the table; the other sorts are timed and their results
        // dropped.
        if (column == tessel::store::URLStore::SortColumn::status) {
            start = Clock::now();
            controller_.setIndex(std::move(sorted));
            layoutTable();
            result_.sortReloadMS = millisecondsSince(start);
        }
    }

    auto start = Clock::now();
    auto filtered = store.filtered(base, tessel::store::URLStore::Filter::clientErrors());
    result_.filterMS = millisecondsSince(start);
    // The count has to be read before the index is moved into the controller.
    result_.filteredRows = filtered.count();
    start = Clock::now();
    controller_.setIndex(std::move(filtered));
    layoutTable();
    result_.filterReloadMS = millisecondsSince(start);

    // Comes last, when all figures are in place; isRunning() already returns false inside the
    // callback.
    completion(result_);
}

}  // namespace pelmora
