// ReportsController: the window's runner of the named reports. It remembers the report picked
// in the reports pane, runs it on request over the rows it is given and publishes the column
// titles, the first `shownRowLimit` rows, the full row count, a loading flag and the build time.
//
// Contexts: between runs it keeps the report context (the structure analysis inside one is the
// expensive part) so that it is built once per data set: one shared by every report but the
// crawl-path report, and one for the crawl-path report keyed by its focus row (an absent focus
// equals an absent focus). Other reports never see the focus. A kept context is also rebuilt
// when the green-hosting map it was built with has been replaced since (its revision differs):
// the green check lands after the data set, and a context from before it would hide the
// verdicts until the next crawl. During a live crawl the map does not change, so a second run
// reuses the first run's context and covers the rows that existed then.
//
// Threads: a QObject of the GUI thread; every member is read and written there. After a 50 ms
// pause through the TaskTimer (in which the pane shows its loading state) the context build and
// the row computation run on a worker of the global pool, over the rows present when the run
// starts: the store is frozen then (URLStore::frozenCopy, taken on the GUI thread, where a live
// crawl appends), so the crawl goes on appending while the worker reads. The page findings and
// the link graph are read as given: the window replaces them at a crawl's end and never appends
// to the ones a run holds. The worker touches nothing of the controller; its result (the
// table, the count, the build time and the context it built) lands on the GUI thread in one
// step, with the kept context.
//
// Generations: `reset()` (the window replaced its data set) starts a new generation and clears
// the loading flag; a run whose pause ends in another generation computes nothing, and a result
// that lands in another generation publishes nothing and keeps no context, so the rows of a
// replaced data set never appear. A run requested after the reset supersedes the abandoned one
// (which still finishes on its worker). Nothing cancels a run.
//
// Observation: every property notifies only when an assignment changes it; contextsChanged
// announces every assignment of either kept context.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <TesselExport/NamedReport.h>
#include <TesselExport/ReportContext.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>

#include <DataGrid/URLTableController.h>
#include <Common/TaskTimer.h>

namespace pelmora {

class ReportsController : public QObject {
    Q_OBJECT

public:
    using Report = tessel::exporting::AnyNamedReport;
    using ReportRow = tessel::exporting::ReportRow;
    using GreenHosts = URLTableController::GreenHosts;

    static constexpr std::size_t shownRowLimit = 2000;
    // Lets the pane draw its loading state before the run starts.
    static constexpr std::chrono::milliseconds pause{50};

    // What one run covers.
    struct Request {
        std::shared_ptr<const tessel::store::URLStore> store;
        tessel::store::RowIndex index;
        std::shared_ptr<const tessel::store::PageFindings> pageFindings;
        std::shared_ptr<const tessel::store::LinkGraph> linkGraph;
        std::optional<tessel::store::URLID> focusURL;
        GreenHosts greenHosts;
        // Raised by the window each time it replaces the green-hosting map.
        std::uint64_t greenHostsRevision = 0;
    };

    // What a context is built from; the fixed options are the builder's. Called on the worker.
    struct ContextInputs {
        const Request& request;
        std::optional<tessel::store::URLID> focusURL;
    };
    using ContextBuilder = std::function<tessel::exporting::ReportContext(const ContextInputs&)>;

    struct Environment {
        std::shared_ptr<TaskTimer> timer;  // required
        // Default: the export coordinator's context, the one every export of the window uses.
        ContextBuilder buildContext;
        // The reports the picker lists, in its order; empty: the report catalogue.
        std::vector<Report> catalogue;
    };

    explicit ReportsController(Environment environment, QObject* parent = nullptr);
    explicit ReportsController(std::shared_ptr<TaskTimer> timer, QObject* parent = nullptr);

    const std::string& selectedReportID() const noexcept { return selectedReportID_; }
    void setSelectedReportID(const std::string& id);
    const std::vector<std::string>& columns() const noexcept { return columns_; }
    const std::vector<ReportRow>& rows() const noexcept { return rows_; }
    std::int64_t totalRowCount() const noexcept { return totalRowCount_; }
    bool isLoading() const noexcept { return isLoading_; }
    double lastBuildMS() const noexcept { return lastBuildMS_; }
    const std::optional<std::string>& loadedReportID() const noexcept { return loadedReportID_; }
    const std::vector<Report>& catalogue() const noexcept { return environment_.catalogue; }
    // The catalogue entry of `id`, or null.
    const Report* report(std::string_view id) const;

    // Clears the output and both contexts and abandons a pending run; the selection stays.
    void reset();

    // Runs the selected report: nothing when a run is pending or the selection is unknown.
    // `done` runs on the GUI thread when the run has ended, published or abandoned (at once when
    // it does not start, never when the controller is destroyed first).
    void run(Request request, std::function<void()> done = {});

signals:
    void selectedReportIDChanged();
    void columnsChanged();
    void rowsChanged();
    void totalRowCountChanged();
    void isLoadingChanged(bool isLoading);
    void lastBuildMSChanged(double lastBuildMS);
    void loadedReportIDChanged();
    // After a run or a reset that changed columns or rows, once both hold their new values.
    void outputChanged();
    void contextsChanged();

private:
    // A kept context with what it was built for.
    struct KeptContext {
        std::shared_ptr<const tessel::exporting::ReportContext> context;
        std::optional<tessel::store::URLID> focus;
        std::uint64_t greenHostsRevision = 0;
    };

    // What a worker hands back.
    struct Outcome {
        std::shared_ptr<const tessel::exporting::ReportContext> builtContext;  // null: the kept one was used
        std::optional<tessel::store::URLID> focus;
        std::uint64_t greenHostsRevision = 0;
        std::vector<ReportRow> table;
        std::int64_t total = 0;
        double ms = 0;
    };

    void start(const Report& report, Request request, std::uint64_t generation, std::function<void()> done);
    void publish(const Report& report, Outcome outcome);
    void setLoading(bool loading);
    // Clears columns, rows and the count; tells whether columns or rows changed.
    bool clearOutput();

    Environment environment_;
    std::string selectedReportID_;
    std::vector<std::string> columns_;
    std::vector<ReportRow> rows_;
    std::int64_t totalRowCount_ = 0;
    bool isLoading_ = false;
    double lastBuildMS_ = 0;
    std::optional<std::string> loadedReportID_;
    std::optional<KeptContext> cachedContext_;
    std::optional<KeptContext> focusedContext_;
    std::uint64_t generation_ = 0;
};

}  // namespace pelmora
