// TableBenchmark: the "--table-benchmark" mode. Builds a reproducible synthetic crawl ("--records",
// 1,000,000 by default), shows it in the URL grid in a 1240 × 760 window of its own (off every
// screen and lowered unless "--show"), lets the grid's ScrollBenchmark measure it 0.3 s later
// (600 frames of 60 px) and prints the report on standard output. "--report <file>" also writes
// the report, replacing the file atomically; "--quit" ends the application 0.2 s after the
// report, otherwise the window stays open and a line after the report says so.
//
// GUI thread only. The instance lives until the application quits.
#pragma once

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <DataGrid/ScrollBenchmark.h>

class QWidget;

namespace tessel::store {
class URLStore;
}

namespace pelmora {

class CommandLine;
class URLTableController;

class TableBenchmark : public QObject {
    Q_OBJECT

public:
    struct Settings {
        std::int64_t records = 1000000;
        std::optional<std::string> reportPath;
        bool quit = false;
        bool show = false;

        static Settings from(const CommandLine& commandLine);
    };

    static constexpr int frames = 600;
    static constexpr double pixelsPerFrame = 60;
    static constexpr int startDelayMS = 300;
    static constexpr int quitDelayMS = 200;

    explicit TableBenchmark(Settings settings, QObject* parent = nullptr);
    ~TableBenchmark() override;

    // Builds store, grid and window and schedules the run; returns at once.
    void start();

    // The benchmark's window (null until start() made it).
    QWidget* window() const noexcept { return window_; }

    // The result's report plus the store build time, the memory footprint and whether the
    // window was shown.
    static std::string finalText(const ScrollBenchmark::Result& result, double storeBuildMS, std::uint64_t residentBytes,
                                 bool shown);
    // What standard output says after the report when the process goes on (no "--quit"): that
    // the window stays and how the process ends; empty with "--quit".
    static std::string stayingText(const Settings& settings);
    // Replaces `path` atomically with `text`; false (and the old file untouched) on failure.
    static bool writeReport(const std::string& path, const std::string& text);

    // The mode: one instance for the rest of the process.
    static void run();

signals:
    // After the report was printed (and written).
    void finished();

private:
    void report(const ScrollBenchmark::Result& result);

    Settings settings_;
    std::shared_ptr<tessel::store::URLStore> store_;
    std::unique_ptr<URLTableController> controller_;
    QWidget* window_ = nullptr;
    std::unique_ptr<ScrollBenchmark> benchmark_;
    double storeBuildMS_ = 0;
};

}  // namespace pelmora
