#include <Reports/ReportsController.h>

#include <algorithm>
#include <utility>

#include <TesselExport/ReportCatalog.h>
#include <TesselExport/SiteReports.h>

#include <Export/ExportCoordinator.h>

namespace pelmora {

namespace ex = tessel::exporting;

namespace {

// The report context of the window's exports, with the run's focus and green-hosting map.
ex::ReportContext exportContext(const ReportsController::ContextInputs& inputs) {
    const ReportsController::Request& request = inputs.request;
    ex::GreenHosts hosts(request.greenHosts.begin(), request.greenHosts.end());
    return ExportCoordinator::makeContext(request.store, request.index, request.pageFindings, request.linkGraph,
                                          inputs.focusURL, std::move(hosts));
}

template <class T>
bool assign(T& field, T value) {
    if (field == value) return false;
    field = std::move(value);
    return true;
}

}  // namespace

ReportsController::ReportsController(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    if (!environment_.buildContext) environment_.buildContext = exportContext;
    if (environment_.catalogue.empty()) environment_.catalogue = ex::ReportCatalog::all();
    selectedReportID_ = environment_.catalogue.empty() ? std::string() : environment_.catalogue.front().id;
}

const ReportsController::Report* ReportsController::report(std::string_view id) const {
    for (const Report& entry : environment_.catalogue) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

ReportsController::ReportsController(std::shared_ptr<TaskTimer> timer, QObject* parent)
    : ReportsController(Environment{.timer = std::move(timer), .buildContext = {}, .catalogue = {}},
                        parent) {}

void ReportsController::setSelectedReportID(const std::string& id) {
    if (assign(selectedReportID_, id)) emit selectedReportIDChanged();
}

void ReportsController::reset() {
    ++generation_;
    const bool outputCleared = clearOutput();
    setLoading(false);
    if (assign(lastBuildMS_, 0.0)) emit lastBuildMSChanged(0);
    if (assign(loadedReportID_, std::optional<std::string>())) emit loadedReportIDChanged();
    cachedContext_.reset();
    focusedContext_.reset();
    emit contextsChanged();
    if (outputCleared) emit outputChanged();
}

bool ReportsController::clearOutput() {
    const bool columnsCleared = assign(columns_, std::vector<std::string>());
    if (columnsCleared) emit columnsChanged();
    const bool rowsCleared = assign(rows_, std::vector<ReportRow>());
    if (rowsCleared) emit rowsChanged();
    if (assign(totalRowCount_, std::int64_t{0})) emit totalRowCountChanged();
    return columnsCleared || rowsCleared;
}

void ReportsController::run(Request request, std::function<void()> done) {
    const auto finished = [](const std::function<void()>& callback) {
        if (callback) callback();
    };
    if (isLoading_) return finished(done);
    // The report is the one selected now, even when the selection changes during the pause.
    const Report* report = this->report(selectedReportID_);
    if (report == nullptr || !request.store) return finished(done);
    setLoading(true);
    const std::uint64_t generation = generation_;
    // No stop token: nothing cancels a run once requested.
    environment_.timer->sleep(
        pause, {}, this,
        [this, generation, report, request = std::move(request), done = std::move(done), finished](bool) {
            // A reset during the pause replaced the data set: this run's rows and context belong
            // to the old one. The reset already cleared isLoading.
            if (generation != generation_) return finished(done);
            compute(*report, request);
            finished(done);
        });
}

void ReportsController::compute(const Report& report, const Request& request) {
    const auto start = std::chrono::steady_clock::now();
    // The context build belongs to the run's cost.
    const ex::ReportContext& context = contextFor(report, request);
    // Only the rows the view shows are made as texts; the rest are counted.
    const ex::ReportRows listed = report.listed(context);
    ex::ReportTable table = listed.table(shownRowLimit);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    if (assign(lastBuildMS_, ms)) emit lastBuildMSChanged(ms);
    const bool columnsChanged = assign(columns_, report.columns);
    if (columnsChanged) emit this->columnsChanged();
    const auto total = static_cast<std::int64_t>(listed.size());
    if (assign(totalRowCount_, total)) emit totalRowCountChanged();
    const bool rowsChanged = assign(rows_, std::move(table));
    if (rowsChanged) emit this->rowsChanged();
    if (columnsChanged || rowsChanged) emit outputChanged();
    if (assign(loadedReportID_, std::optional<std::string>(report.id))) emit loadedReportIDChanged();
    setLoading(false);
}

const ex::ReportContext& ReportsController::contextFor(const Report& report, const Request& request) {
    const bool crawlPath = report.id == ex::CrawlPathReport::id;
    std::optional<KeptContext>& kept = crawlPath ? focusedContext_ : cachedContext_;
    const std::optional<tessel::store::URLID> focus = crawlPath ? request.focusURL : std::nullopt;
    const bool reusable = kept && kept->focus == focus && kept->greenHostsRevision == request.greenHostsRevision;
    if (!reusable) {
        kept = KeptContext{
            .context = std::make_shared<const ex::ReportContext>(environment_.buildContext({request, focus})),
            .focus = focus,
            .greenHostsRevision = request.greenHostsRevision,
        };
        emit contextsChanged();
    }
    return *kept->context;
}

void ReportsController::setLoading(bool loading) {
    if (assign(isLoading_, loading)) emit isLoadingChanged(loading);
}

}  // namespace pelmora
