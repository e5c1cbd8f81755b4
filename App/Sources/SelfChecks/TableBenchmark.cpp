/*
 * Measures scrolling in the real table over generated data. start() builds the store, then the
 * controller on it, then the table and its window, and leaves the run to a timer; the result comes
 * back through a callback to report(), which prints, optionally saves, signals and optionally
 * quits. Each layer refers to the one before it, so the teardown runs the other way round.
 * Progress goes through BenchmarkDelegate::log, while the result goes to standard output.
 */
#include <SelfChecks/TableBenchmark.h>

#include <QApplication>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <cstdio>

#include <TesselCore/PrintfFormat.h>
#include <TesselCore/ProcessMetrics.h>
#include <TesselFixtures/SyntheticCrawl.h>
#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>

#include <BenchmarkDelegate.h>
#include <DataGrid/TesselTableView.h>
#include <DataGrid/URLTableController.h>
#include <PelmoraApp.h>

namespace pelmora {

namespace {

using Clock = std::chrono::steady_clock;

std::string memoryText() { return tessel::core::formatBytes(tessel::core::ProcessMetrics::residentBytes()); }

}  // namespace

// Reads the options once. Without "--report" the path stays empty and report() writes no file.
TableBenchmark::Settings TableBenchmark::Settings::from(const CommandLine& commandLine) {
    Settings settings;
    settings.records = commandLine.intArgument("--records", 1000000);
    settings.reportPath = commandLine.stringArgument("--report");
    settings.quit = commandLine.contains("--quit");
    settings.show = commandLine.contains("--show");
    return settings;
}

TableBenchmark::TableBenchmark(Settings settings, QObject* parent) : QObject(parent), settings_(std::move(settings)) {}

TableBenchmark::~TableBenchmark() {
    // The benchmark and the table read the controller: they go first.
    benchmark_.reset();
    // Takes the table along, since the layout made it a child of the window. The pointer is null
    // if start() never got that far, which delete accepts. Controller and store follow as members,
    // in reverse order of declaration.
    delete window_;
}

void TableBenchmark::start() {
    BenchmarkDelegate::log("baue " + std::to_string(settings_.records) + " Records …");

    // A steady clock, so a change of the system time during the build cannot distort the duration.
    const auto buildStart = Clock::now();
    tessel::fixtures::SyntheticCrawl::Profile profile;
    profile.recordCount = settings_.records;
    profile.hostCount = 3;
    profile.brandSuffix = " | Vezurodevura";
    // The seed is fixed, so runs with the same record count scroll through the same data and can
    // be compared.
    store_ = std::make_shared<tessel::store::URLStore>(
        tessel::fixtures::SyntheticCrawl::build(profile, tessel::fixtures::SyntheticCrawl::standardSeed));
    storeBuildMS_ = std::chrono::duration<double, std::milli>(Clock::now() - buildStart).count();
    const std::string rows = std::to_string(store_->count());
    const std::string memory = memoryText();
    BenchmarkDelegate::log(tessel::core::printfFormat("Store fertig: %d Zeilen in %.0f ms, %@",
                                                      {store_->count(), storeBuildMS_, std::string_view(memory)}));

    // The identity index shows all rows in store order, with no filter or sorting in the way.
    controller_ = std::make_unique<URLTableController>(store_, tessel::store::RowIndex::identityUpTo(store_->count()));
    TesselTableView* table = URLTableController::makeTableView(*controller_);
    if (table == nullptr) {
        BenchmarkDelegate::log("Tabelle konnte nicht aufgebaut werden");
        // Posted instead of called directly: quit() has no effect before the event loop runs, and
        // start() may be called earlier than that. This ending does not depend on "--quit".
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        return;
    }

    window_ = new QWidget();
    window_->setWindowTitle(QString::fromStdString("Pelmora — Tabellen-Benchmark (" + rows + " Zeilen)"));
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table);
    window_->resize(1240, 760);
    if (settings_.show) {
        window_->show();
        window_->raise();
        window_->activateWindow();
    } else {
        // Off every screen and behind the other windows: measured, never seen.
        window_->move(-20000, -20000);
        window_->show();
        window_->lower();
    }
    // Lays the table out now instead of at the next layout event, so it has its final size before
    // the benchmark is created.
    window_->layout()->activate();
    BenchmarkDelegate::log(std::string("Fenster steht, sichtbar=") + (settings_.show ? "true" : "false"));

    // Holds on to the controller and the table, which is why the destructor resets it first.
    benchmark_ = std::make_unique<ScrollBenchmark>(*controller_, *table);
    QTimer::singleShot(startDelayMS, this, [this] {
        // 600 frames of 60 px cover a scroll distance of 36,000 px.
        benchmark_->run(frames, pixelsPerFrame, [this](ScrollBenchmark::Result result) { report(result); });
    });
}

// Pure text building from its arguments, without reading the instance. The build time is rounded
// to whole milliseconds, so 812.6 appears as "813 ms".
std::string TableBenchmark::finalText(const ScrollBenchmark::Result& result, double storeBuildMS,
                                      std::uint64_t residentBytes, bool shown) {
    std::string text = result.reportText();
    text += tessel::core::printfFormat("\n  Store-Aufbau                  %.0f ms\n", {storeBuildMS});
    text += "  Speicher-Footprint            " + tessel::core::formatBytes(residentBytes) + "\n";
    text += std::string("  Fenster sichtbar              ") + (shown ? "ja" : "nein") + "\n";
    return text;
}

std::string TableBenchmark::stayingText(const Settings& settings) {
    if (settings.quit) return {};
    // The application does not quit with its last window in this mode: without this line a run
    // without "--quit" looks like a benchmark that never finishes.
    return std::string(settings.show ? "Das Fenster bleibt offen"
                                     : "Das Fenster bleibt ausserhalb des Bildschirms offen") +
           " und der Prozess läuft weiter: mit Strg+C beenden, oder mit --quit starten, dann endet er nach dem "
           "Bericht.";
}

bool TableBenchmark::writeReport(const std::string& path, const std::string& text) {
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) return false;
    // A short write counts as a failure. Cancelling discards the temporary file, so the previous
    // report stays as it was.
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        file.cancelWriting();
        return false;
    }
    // Only the commit moves the new text to the target path, so its result decides whether the
    // report was saved.
    return file.commit();
}

void TableBenchmark::report(const ScrollBenchmark::Result& result) {
    const std::string text =
        finalText(result, storeBuildMS_, tessel::core::ProcessMetrics::residentBytes(), settings_.show);
    std::fwrite(text.data(), 1, text.size(), stdout);
    // The text already ends with a line feed, so this adds a blank line. Neither it nor the
    // closing note goes into the report file.
    std::fputc('\n', stdout);
    if (const std::string staying = stayingText(settings_); !staying.empty()) {
        std::fwrite(staying.data(), 1, staying.size(), stdout);
        std::fputc('\n', stdout);
    }
    // Output to a pipe or file is buffered in blocks; without the flush the report could stay
    // unseen while the process goes on.
    std::fflush(stdout);
    // The report is already on standard output; a file that cannot be written changes nothing.
    if (settings_.reportPath) (void)writeReport(*settings_.reportPath, text);
    emit finished();
    if (settings_.quit) QTimer::singleShot(quitDelayMS, qApp, [] { QCoreApplication::quit(); });
}

void TableBenchmark::run() {
    // Created without a parent, so the handler below is its one owner and it is not deleted twice.
    auto* benchmark = new TableBenchmark(Settings::from(PelmoraApp::commandLine()));
    // Torn down while the application still exists: its window must not outlive it.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [benchmark] { delete benchmark; });
    benchmark->start();
}

}  // namespace pelmora
