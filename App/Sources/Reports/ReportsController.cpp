#include <Reports/ReportsController.h>

#include <QCoreApplication>
#include <QPointer>
#include <QtConcurrent/QtConcurrent>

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
        [this, generation, report, request = std::move(request), done = std::move(done), finished](bool) mutable {
            // A reset during the pause replaced the data set: this run's rows and context belong
            // to the old one. The reset already cleared isLoading.
            if (generation != generation_) return finished(done);
            start(*report, std::move(request), generation, std::move(done));
        });
}

void ReportsController::start(const Report& report, Request request, std::uint64_t generation,
                              std::function<void()> done) {
    const bool crawlPath = report.id == ex::CrawlPathReport::id;
    const std::optional<KeptContext>& kept = crawlPath ? focusedContext_ : cachedContext_;
    const std::optional<tessel::store::URLID> focus = crawlPath ? request.focusURL : std::nullopt;
    const bool reusable = kept && kept->focus == focus && kept->greenHostsRevision == request.greenHostsRevision;
    std::shared_ptr<const ex::ReportContext> context = reusable ? kept->context : nullptr;
    // The rows present now: a live crawl appends to the store on this thread meanwhile.
    if (!context) request.store = request.store->frozenCopy();

    QPointer<ReportsController> self(this);
    // Everything the worker reads is its own: the report, the builder and the request.
    (void)QtConcurrent::run([self, generation, report, request = std::move(request), focus, done = std::move(done),
                             context = std::move(context), buildContext = environment_.buildContext]() mutable {
        const auto began = std::chrono::steady_clock::now();
        auto outcome = std::make_shared<Outcome>();
        outcome->focus = focus;
        outcome->greenHostsRevision = request.greenHostsRevision;
        // The context build belongs to the run's cost.
        if (!context) {
            outcome->builtContext = std::make_shared<const ex::ReportContext>(buildContext({request, focus}));
            context = outcome->builtContext;
        }
        // Only the rows the view shows are made as texts; the rest are counted.
        const ex::ReportRows listed = report.listed(*context);
        outcome->table = listed.table(shownRowLimit);
        outcome->total = static_cast<std::int64_t>(listed.size());
        outcome->ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
        // Delivered through the application object: the controller may be gone by then, and
        // then the result is dropped with its texts.
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, report = std::move(report), outcome, done = std::move(done)] {
                if (!self) return;
                if (generation == self->generation_) self->publish(report, std::move(*outcome));
                if (done) done();
            },
            Qt::QueuedConnection);
    });
}

void ReportsController::publish(const Report& report, Outcome outcome) {
    if (outcome.builtContext) {
        std::optional<KeptContext>& kept = report.id == ex::CrawlPathReport::id ? focusedContext_ : cachedContext_;
        kept = KeptContext{
            .context = std::move(outcome.builtContext),
            .focus = outcome.focus,
            .greenHostsRevision = outcome.greenHostsRevision,
        };
        emit contextsChanged();
    }
    if (assign(lastBuildMS_, outcome.ms)) emit lastBuildMSChanged(outcome.ms);
    const bool columnsChanged = assign(columns_, report.columns);
    if (columnsChanged) emit this->columnsChanged();
    if (assign(totalRowCount_, outcome.total)) emit totalRowCountChanged();
    const bool rowsChanged = assign(rows_, std::move(outcome.table));
    if (rowsChanged) emit this->rowsChanged();
    if (columnsChanged || rowsChanged) emit outputChanged();
    if (assign(loadedReportID_, std::optional<std::string>(report.id))) emit loadedReportIDChanged();
    setLoading(false);
}

void ReportsController::setLoading(bool loading) {
    if (assign(isLoading_, loading)) emit isLoadingChanged(loading);
}

}  // namespace pelmora
