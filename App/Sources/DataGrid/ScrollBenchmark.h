// ScrollBenchmark: does the URL grid stay fluid at a million rows? Times the first full reload
// and a jump to the last row, scrolls the table a fixed distance per display frame for a fixed
// number of frames (recording each step's layout work), then times sorting the whole store by
// every sort column, the 4xx filter and the reloads that follow. The result carries a German
// plain-text report ending in a verdict.
//
// A step's work is moving the table and drawing the strip of rows it uncovered (what one display
// frame draws), painted into an image of the benchmark's own, so a window that is not exposed
// builds and draws the same cells as a visible one.
//
// Frames come from QWindow::requestUpdate(), asked again after every UpdateRequest. A window
// that is never exposed delivers none; after one second without a frame a precise timer at the
// display rate takes over and the report says so.
//
// GUI thread only. One run per instance; the caller keeps the benchmark alive until the
// completion has run. The timer and the delayed check hold the benchmark weakly.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TesselCore/LatencyHistogram.h"

class QTableView;
class QWindow;

namespace pelmora {

class URLTableController;

class ScrollBenchmark : public QObject {
    Q_OBJECT

public:
    static constexpr std::string_view requestUpdateDriver = "QWindow::requestUpdate";
    static constexpr std::string_view timerDriver = "Timer (kein requestUpdate — Fenster nicht gezeichnet)";

    struct Result {
        std::string driver{requestUpdateDriver};
        std::int64_t rows = 0;
        double displayHz = 60.0;
        double reloadMS = 0;
        std::int64_t frames = 0;
        std::int64_t cellsBuilt = 0;
        std::int64_t scrolledRows = 0;
        tessel::core::LatencyHistogram frameWork;
        double worstFrameMS = 0;
        std::int64_t framesOverBudget = 0;
        std::vector<std::pair<std::string, double>> sortTimings;
        double sortReloadMS = 0;
        double jumpToEndMS = 0;
        double filterMS = 0;
        double filterReloadMS = 0;
        std::int64_t filteredRows = 0;

        double frameBudgetMS() const noexcept { return 1000.0 / displayHz; }
        // The German report (UTF-8), five sections ending in the verdict.
        std::string reportText() const;
    };

    // `table` is the grid's table (its own scroll area) over `controller`.
    ScrollBenchmark(URLTableController& controller, QTableView& table, QObject* parent = nullptr);
    ~ScrollBenchmark() override;

    // Starts a run and returns at once; `completion` is called once, later, on the GUI thread.
    void run(int frames, double pixelsPerFrame, std::function<void(Result)> completion);

    // Where the progress lines go (each without its line break); standard error by default.
    std::function<void(std::string_view)> log;

    // The display rate of the screen showing `window` (else the primary screen), at most 240;
    // 60 without a screen or without a known rate.
    static double displayRate(const QWindow* window);

    const Result& result() const noexcept { return result_; }
    bool isRunning() const noexcept { return static_cast<bool>(completion_); }

    // One frame from the driver (public so tests can drive a run without a display).
    void tick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startTimerFallback();
    void step();
    void finish();
    // Lays the rows out now and paints the whole viewport, so the view asks for its cells.
    void layoutTable();
    // Paints `area` of the viewport (its own coordinates) synchronously.
    void paintViewport(const QRect& area);
    void stopDrivers();
    void emitLine(std::string_view line);

    URLTableController& controller_;
    QTableView& table_;
    QPointer<QWindow> window_;
    QImage canvas_;
    Result result_;
    double pixelsPerFrame_ = 0;
    std::int64_t framesRemaining_ = 0;
    std::function<void(Result)> completion_;
    QTimer* fallbackTimer_ = nullptr;
    bool sawUpdateFrame_ = false;
    bool listening_ = false;
};

}  // namespace pelmora
