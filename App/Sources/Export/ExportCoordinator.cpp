/*
 * Writes crawl results to disk: a folder with the selected reports, full table, duplicates and
 * segments, or a single export such as the link graph, the sitemap or the verification table. The
 * folder export fixes the selection and the rows, waits a short pause, writes on a worker thread
 * and brings its outcome back to the GUI thread as a queued call. The other exports ask for a
 * target and finish within the calling method. Outcomes are told through setLastMessage(), with
 * exceptions turned into text by describe().
 */
#include <Export/ExportCoordinator.h>

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QApplication>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <TesselCore/Describe.h>
#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselEngine/SitemapGenerator.h>
#include <TesselExport/ExportError.h>
#include <TesselExport/ExportPresetRunner.h>
#include <TesselExport/ExportSink.h>
#include <TesselExport/LinkGraphProviding.h>
#include <TesselExport/LookerStudioExport.h>
#include <TesselExport/ReportCatalog.h>
#include <TesselExport/SegmentReport.h>
#include <TesselExport/TableExporter.h>
#include <TesselParse/SerpPixelWidth.h>

namespace pelmora {

namespace ex = tessel::exporting;
using tessel::store::URLID;

// ---- bundles ----

std::string_view rawValue(ExportColumnBundle bundle) noexcept {
    switch (bundle) {
        case ExportColumnBundle::basic: return "basic";
        case ExportColumnBundle::onPage: return "onPage";
        case ExportColumnBundle::social: return "social";
        case ExportColumnBundle::technical: return "technical";
    }
    return "";
}

// Compares against rawValue() instead of keeping a second table, so both directions stay in step.
// The match is exact: "onPage" is found, "onpage" gives nothing.
std::optional<ExportColumnBundle> exportColumnBundleFromRaw(std::string_view raw) noexcept {
    for (ExportColumnBundle bundle : allExportColumnBundles) {
        if (rawValue(bundle) == raw) return bundle;
    }
    return std::nullopt;
}

std::span<const ex::ExportColumn> bundleColumns(ExportColumnBundle bundle) noexcept {
    switch (bundle) {
        case ExportColumnBundle::basic: return ex::ExportColumns::basicSet;
        case ExportColumnBundle::onPage: return ex::ExportColumns::onPageSet;
        case ExportColumnBundle::social: return ex::ExportColumns::socialSet;
        case ExportColumnBundle::technical: return ex::ExportColumns::technicalSet;
    }
    return {};
}

QString bundleTitle(ExportColumnBundle bundle) {
    switch (bundle) {
        case ExportColumnBundle::basic: return QStringLiteral("Grunddaten");
        case ExportColumnBundle::onPage: return QStringLiteral("On-Page");
        case ExportColumnBundle::social: return QStringLiteral("Social Media");
        case ExportColumnBundle::technical: return QStringLiteral("Technisch");
    }
    return {};
}

namespace {

QString fromStd(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString extension(ex::TableFormat format) {
    return fromStd(ex::fileExtension(format));
}

// The save dialog's filter for one table format ("CSV (*.csv)").
QStringList filterFor(ex::TableFormat format) {
    const QString ext = extension(format);
    return {ext.toUpper() + QStringLiteral(" (*.") + ext + QStringLiteral(")")};
}

QString fileName(const QString& path) {
    return QFileInfo(path).fileName();
}

QString folderName(const QString& folder) {
    return QDir(folder).dirName();
}

QString containingFolder(const QString& path) {
    return QFileInfo(path).absolutePath();
}

std::filesystem::path fsPath(const QString& path) {
    // toStdString() yields UTF-8, which a POSIX path takes over byte for byte.
    return std::filesystem::path(path.toStdString());
}

// " Vorhandene Dateien blieben unberührt; neu geschrieben als: a, b." or nothing.
QString renamedNote(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    QStringList list;
    for (const std::string& name : names) list << fromStd(name);
    return QStringLiteral(" Vorhandene Dateien blieben unberührt; neu geschrieben als: ") +
           list.join(QStringLiteral(", ")) + QStringLiteral(".");
}

QString verificationLabel(tessel::engine::Verification::Outcome outcome) {
    using Outcome = tessel::engine::Verification::Outcome;
    switch (outcome) {
        case Outcome::nichtAbgerufen: return QStringLiteral("Nicht abgerufen");
        case Outcome::notFound: return QStringLiteral("404");
        case Outcome::kette: return QStringLiteral("Kette");
        case Outcome::falschesZiel: return QStringLiteral("Falsches Ziel");
        case Outcome::korrekt: return QStringLiteral("Korrekt");
    }
    return {};
}

// The nearest whole number, rounded as the gauges and the crawl's columns round it, without a
// decimal point or a separator.
std::string wholePixels(double width) { return std::to_string(tessel::parse::SerpPixelWidth::wholePixels(width)); }

// A text file written whole: to a temporary file beside the target, renamed over it.
void writeTextFile(const std::filesystem::path& path, std::string_view text) {
    ex::FileExportSink sink(path.string());
    sink.write(text);
    sink.close();
}

// The XML declaration and the root's start tag: what every file of one kind that the sitemap
// generator writes begins with.
std::string_view xmlHead(std::string_view xml) {
    // Cuts after the second line break, which is kept in the result. Text with fewer than two
    // breaks is returned whole.
    const std::size_t first = xml.find('\n');
    if (first == std::string_view::npos) return xml;
    const std::size_t second = xml.find('\n', first + 1);
    return second == std::string_view::npos ? xml : xml.substr(0, second + 1);
}

// Whether writing `file` into `folder` replaces nothing but an earlier sitemap export.
bool sitemapTargetFree(const std::filesystem::path& folder, const tessel::engine::SitemapGenerator::GeneratedFile& file) {
    const std::filesystem::path target = folder / file.name;
    std::error_code error;
    // The link itself is examined, not what it points to. A symbolic link under the target name is
    // therefore no regular file and makes the name count as taken, even when it leads nowhere.
    const auto status = std::filesystem::symlink_status(target, error);
    if (error || status.type() == std::filesystem::file_type::not_found) return true;
    if (status.type() != std::filesystem::file_type::regular) return false;
    const std::string_view head = xmlHead(file.xml);
    // Reads as many bytes as the new file's head has and wants them all equal. With a head of 100
    // bytes, an existing file of 60 gives a count of 60 and is refused; a file that cannot be
    // opened gives 0 and is refused too.
    std::string existing(head.size(), '\0');
    std::ifstream in(target, std::ios::binary);
    in.read(existing.data(), static_cast<std::streamsize>(existing.size()));
    return in.gcount() == static_cast<std::streamsize>(head.size()) && existing == head;
}

}  // namespace

// ---- construction ----

ExportCoordinator::ExportCoordinator(FileDialogs& dialogs, std::shared_ptr<TaskTimer> timer, QObject* parent)
    : QObject(parent),
      dialogs_(dialogs),
      timer_(timer ? std::move(timer) : SystemTaskTimer::shared()),
      folderOpener_([](const QUrl& url) { (void)QDesktopServices::openUrl(url); }),
      clock_([] { return std::chrono::system_clock::now(); }) {}

ExportCoordinator::~ExportCoordinator() = default;

// ---- the selection ----

void ExportCoordinator::setFormat(TableFormat format) {
    // An unchanged value sends no signal, which also ends the echo when a listener sets the same
    // value back. The other selection setters follow the same rule.
    if (format == format_) return;
    format_ = format;
    emit formatChanged();
}

void ExportCoordinator::setSelectedReportIDs(std::set<std::string> ids) {
    if (ids == selectedReportIDs_) return;
    selectedReportIDs_ = std::move(ids);
    emit selectedReportIDsChanged();
}

void ExportCoordinator::setReportSelected(const std::string& id, bool selected) {
    // The change is made on a copy so that the setter can compare it with the old set. Removing an
    // id that was not selected leaves the copy equal and sends nothing.
    auto ids = selectedReportIDs_;
    if (selected) {
        ids.insert(id);
    } else {
        ids.erase(id);
    }
    setSelectedReportIDs(std::move(ids));
}

void ExportCoordinator::setIncludeFullTable(bool include) {
    if (include == includeFullTable_) return;
    includeFullTable_ = include;
    emit includeFullTableChanged(include);
}

void ExportCoordinator::setSelectedColumnBundles(std::set<ExportColumnBundle> bundles) {
    if (bundles == selectedColumnBundles_) return;
    selectedColumnBundles_ = std::move(bundles);
    emit selectedColumnBundlesChanged();
}

void ExportCoordinator::setBundleSelected(ExportColumnBundle bundle, bool selected) {
    auto bundles = selectedColumnBundles_;
    if (selected) {
        bundles.insert(bundle);
    } else {
        bundles.erase(bundle);
    }
    setSelectedColumnBundles(std::move(bundles));
}

void ExportCoordinator::setIncludeDuplicates(bool include) {
    if (include == includeDuplicates_) return;
    includeDuplicates_ = include;
    emit includeDuplicatesChanged(include);
}

void ExportCoordinator::setExporting(bool exporting) {
    // The field is assigned before the signal goes out, so a listener that reads the state sees
    // the new value.
    if (exporting == isExporting_) return;
    isExporting_ = exporting;
    emit isExportingChanged(exporting);
}

void ExportCoordinator::setLastMessage(std::optional<QString> message) {
    if (message != lastMessage_) {
        lastMessage_ = std::move(message);
        emit lastMessageChanged();
    }
    // Sent even when the text equals the previous one, so two exports with the same outcome are
    // both reported. Clearing the message reports nothing and at most signals the change.
    if (lastMessage_) emit reported(*lastMessage_);
}

void ExportCoordinator::setLastFolder(std::optional<QString> folder) {
    if (folder == lastFolder_) return;
    lastFolder_ = std::move(folder);
    emit lastFolderChanged();
}

// ---- derived ----

std::vector<ex::ExportColumn> ExportCoordinator::fullTableColumns() const {
    // The order comes from the fixed list of bundles, not from the order in which they were
    // selected. A column shared by two bundles keeps its first place: bundles with A, B and B, C
    // give A, B, C.
    std::vector<ex::ExportColumn> columns;
    for (ExportColumnBundle bundle : allExportColumnBundles) {
        if (!selectedColumnBundles_.contains(bundle)) continue;
        for (ex::ExportColumn column : bundleColumns(bundle)) {
            if (std::find(columns.begin(), columns.end(), column) == columns.end()) columns.push_back(column);
        }
    }
    return columns;
}

bool ExportCoordinator::hasSelection() const noexcept {
    // Column bundles do not count, since they merely shape the full table and write nothing by
    // themselves.
    return !selectedReportIDs_.empty() || includeFullTable_ || includeDuplicates_;
}

ex::ExportPreset ExportCoordinator::currentPreset() const {
    ex::ExportPreset preset;
    preset.name = std::string(presetName);
    // Selected reports are taken in the catalogue's order, each struck off this copy when found.
    // What remains is unknown to the catalogue and is appended in the set's sorted order instead
    // of being lost. With a catalogue of c, a and a selection of a, c, z the preset gets c, a, z.
    std::set<std::string> unknown = selectedReportIDs_;
    for (const ex::AnyNamedReport& report : ex::ReportCatalog::all()) {
        if (unknown.erase(report.id) > 0) preset.reportIDs.push_back(report.id);
    }
    preset.reportIDs.insert(preset.reportIDs.end(), unknown.begin(), unknown.end());
    preset.columns = fullTableColumns();
    preset.includesFullTable = includeFullTable_;
    preset.format = format_;
    return preset;
}

// ---- building blocks ----

ex::ReportContext ExportCoordinator::makeContext(std::shared_ptr<const URLStore> store, RowIndex index,
                                                 std::shared_ptr<const PageFindings> pageFindings,
                                                 std::shared_ptr<const LinkGraph> linkGraph,
                                                 std::optional<tessel::store::URLID> focusURL,
                                                 std::optional<ex::GreenHosts> greenHosts) {
    std::shared_ptr<const ex::LinkGraphProviding> queries;
    // A graph without edges is treated like no graph at all: the context then gets a null pointer
    // for the link queries.
    if (linkGraph && linkGraph->edgeCount() > 0) {
        // The queries refer to the graph; the deleter keeps the graph alive as long as they are.
        const LinkGraph& graph = *linkGraph;
        // The reference above is bound before the pointer moves into the deleter. The move leaves
        // linkGraph null, so nothing further down may use it.
        queries = std::shared_ptr<const ex::LinkGraphProviding>(
            new ex::LinkGraphQueries(graph), [owner = std::move(linkGraph)](const ex::LinkGraphProviding* p) { delete p; });
    }
    // Designated initialisers must keep the order in which Inputs declares its fields; moving a
    // line here breaks the build.
    return ex::ReportContext(ex::ReportContext::Inputs{
        .store = std::move(store),
        .index = std::move(index),
        .structureOptions = tessel::store::StructureReport::Options(20, 2, 3, 512),
        .options = ex::ReportOptions{1000, 4, 10.0, 1000.0},
        .focusURL = focusURL,
        .linkGraph = std::move(queries),
        .pageFindings = std::move(pageFindings),
        .greenHosts = std::move(greenHosts),
    });
}

std::string ExportCoordinator::writeDuplicates(const std::vector<DuplicateCluster>& clusters, const URLStore& store,
                                               TableFormat format, ex::ExportFolder& folder) {
    static const std::vector<std::string> header{"Cluster", "Fingerprint", "Mitgliederzahl", "URL"};
    std::vector<std::vector<std::string>> rows;
    std::int64_t position = 0;
    for (const DuplicateCluster& cluster : clusters) {
        ++position;  // an empty cluster still uses up its number
        // Sixteen hexadecimal digits and the terminating zero. Leading zeros are kept, so a hash
        // of 255 is written as fourteen zeros followed by "ff" and all fingerprints have the same
        // length.
        char fingerprint[17];
        std::snprintf(fingerprint, sizeof fingerprint, "%016llx", static_cast<unsigned long long>(cluster.simhash));
        // The cluster's number, fingerprint and size are repeated on the row of each member, so a
        // row can be read without its neighbours. A cluster without members writes no row: if the
        // second of three is empty, the file shows the numbers 1 and 3.
        for (URLID member : cluster.members) {
            rows.push_back({std::to_string(position), fingerprint, std::to_string(cluster.count()),
                            store.absoluteString(member)});
        }
    }
    // The name that claim() returns is used for the path and handed back, because it need not be
    // the proposed one.
    const std::string name = folder.claim("duplikate." + std::string(ex::fileExtension(format)));
    ex::FileExportSink sink((folder.path() / name).string());
    ex::TableExporter::writeMatrix(format, header, rows, sink);
    return name;
}

void ExportCoordinator::writeDuplicates(const std::vector<DuplicateCluster>& clusters, const URLStore& store,
                                        TableFormat format, const std::filesystem::path& folder) {
    // A folder object just for this one file; the name finally used is not passed on to the
    // caller.
    ex::ExportFolder target(folder);
    (void)writeDuplicates(clusters, store, format, target);
}

// Runs on the worker thread and therefore takes everything as arguments and touches no coordinator
// state. The parts are written in a fixed order: segments, then reports and full table, then
// duplicates. An exception from any part ends the whole run and reaches the user through the catch
// in startSelectionWrites().
ExportCoordinator::SelectionResult ExportCoordinator::writeSelection(const ex::ExportPreset& preset,
                                                                     const FolderExportInput& input,
                                                                     bool includeDuplicates,
                                                                     TableFormat duplicatesFormat,
                                                                     const std::filesystem::path& folderPath,
                                                                     std::chrono::system_clock::time_point generatedAt,
                                                                     const PresetRun& runPreset) {
    if (!input.store) throw std::invalid_argument("writeSelection: no store");
    // One folder object serves all parts, so that renamed() at the end can answer for the names of
    // all of them.
    ex::ExportFolder folder(folderPath);
    SelectionResult result;
    // Segments are written whenever there are some, whatever the preset says. The file count can
    // thus be 1 although no report, table or duplicates were chosen.
    if (!input.segments.empty()) {
        const ex::ReportContext context = makeContext(input.store, input.index, input.pageFindings, nullptr);
        writeTextFile(folder.claimPath(segmentFileName), ex::SegmentReport::csv(context, input.segments));
        result.fileCount += 1;
    }
    if (!preset.reportIDs.empty() || preset.includesFullTable) {
        const ex::ReportContext context = makeContext(input.store, input.index, input.pageFindings, input.linkGraph);
        // A given runPreset takes the place of the library's runner and receives the same
        // arguments; an empty function tests false here.
        const ex::ExportManifest manifest =
            runPreset ? runPreset(preset, context, input.crawlSource, folder, generatedAt)
                      : ex::ExportPresetRunner::run(preset, context, input.crawlSource, folder, generatedAt);
        result.fileCount += static_cast<std::int64_t>(manifest.files.size());
    }
    if (includeDuplicates) {
        (void)writeDuplicates(input.duplicates, *input.store, duplicatesFormat, folder);
        // Counts the file even when there are no clusters and it holds no rows beneath the header.
        result.fileCount += 1;
    }
    result.renamed = folder.renamed();
    return result;
}

QString ExportCoordinator::describe(const std::exception& error) {
    // The pointer form of the cast gives null for other exceptions instead of throwing. File
    // system errors derive from system_error and are caught here as well.
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        // In these two categories the code is a number of the operating system. A stream error
        // carries a category of its own, so its number would mean something else; it falls through
        // to its own text.
        if (system->code().category() == std::generic_category() ||
            system->code().category() == std::system_category()) {
            return fromStd(tessel::core::describeCase("systemError", tessel::core::SystemError{system->code().value()}));
        }
    }
    // The export library's errors and the rest already read as their case with its payload.
    return QString::fromUtf8(error.what());
}

// Chooses the address under which the sitemap index names its files. The start address wins if an
// internal row has the same host; otherwise the root of the first internal row is used. The result
// is empty when the store has no internal row.
std::string ExportCoordinator::sitemapIndexBase(const URLStore& store, const QString& startURL) {
    using tessel::store::URLFlags;
    // Fetched once and indexed by row number, because the lambda below is asked for row after row
    // in both loops.
    const auto flags = store.flags();
    const auto internal = [&](std::int64_t row) {
        return !flags[static_cast<std::size_t>(row)].contains(URLFlags::external);
    };
    // The start address only when it names a site of this store: after opening another
    // site's document, or in a synthetic crawl, it names none.
    const auto start = tessel::core::URLNormalizer::tryNormalizeUserInput(startURL.trimmed().toStdString(),
                                                                          tessel::core::NormalizationPolicy::crawl());
    if (start) {
        for (std::int64_t row = 0; row < store.count(); ++row) {
            if (internal(row) && store.host(static_cast<URLID>(row)) == start->host) {
                // A copy keeps the path and loses the query: a start at /shop/?x=1 gives a base
                // ending in /shop/.
                tessel::core::NormalizedURL base = *start;
                base.query.reset();
                return base.absoluteString();
            }
        }
    }
    for (std::int64_t row = 0; row < store.count(); ++row) {
        if (!internal(row)) continue;
        const std::string address = store.absoluteString(static_cast<URLID>(row));
        // The search starts behind the "://" so that its slashes are not taken for the end of the
        // host. With the scheme https the mark lies at 5 and the search begins at 8, the first
        // character of the host. If no slash follows, substr() takes the whole address and the
        // slash is added all the same.
        const std::size_t hostEnd = address.find('/', address.find("://") + 3);
        return address.substr(0, hostEnd) + "/";
    }
    return {};
}

// ---- folder export ----

void ExportCoordinator::exportSelection(FolderExportInput input) {
    const auto folder = dialogs_.chooseTargetFolder(QStringLiteral("Exportordner wählen"), QStringLiteral("Exportieren"));
    // A cancelled dialog leaves the exporting flag, the last message and the last folder as they
    // were.
    if (!folder || folder->isEmpty()) return;
    // Set before the pause so that the sheet can show its state during it. finishSelection() is
    // what resets the flag, so the path through timer and worker has to end there.
    setExporting(true);
    setLastMessage(std::nullopt);
    // The selection of this moment; later changes in the sheet do not reach this export.
    auto preset = std::make_shared<const ex::ExportPreset>(currentPreset());
    // The rows of this moment too: a running crawl goes on appending while the worker writes.
    if (input.store) input.store = input.store->frozenCopy();
    // Shared as constant data: the timer's callback and the worker use the same object without
    // copying its lists, and neither may change it.
    auto data = std::make_shared<const FolderExportInput>(std::move(input));
    QPointer<ExportCoordinator> self(this);
    // The pause lets the sheet show its overlay first. Nothing cancels it; a coordinator gone
    // meanwhile never hears back.
    timer_->sleep(exportPause, std::stop_token{}, this, [self, preset, data, path = *folder](bool) {
        if (self) self->startSelectionWrites(data, preset, path);
    });
}

void ExportCoordinator::startSelectionWrites(std::shared_ptr<const FolderExportInput> input,
                                             std::shared_ptr<const ex::ExportPreset> preset, const QString& folder) {
    // includeDuplicates and format as they are now, when the writes begin. The writes run on a
    // worker: a full table of a million rows takes seconds the window must not freeze for.
    const bool includeDuplicates = includeDuplicates_;
    const TableFormat format = format_;
    // Read once on the GUI thread, so that all reports of this export carry the same time.
    const auto generatedAt = clock_();
    // The worker merely carries this pointer along. It is tested and followed in the queued call
    // on the GUI thread, where the coordinator cannot vanish between the test and the call.
    QPointer<ExportCoordinator> self(this);
    (void)QtConcurrent::run([self, input = std::move(input), preset = std::move(preset), folder, includeDuplicates,
                             format, generatedAt, runPreset = presetRunner_] {
        // The worker fills this object completely before it queues the call that reads it, so no
        // lock is needed. Either the result is set or the failure text is.
        auto outcome = std::make_shared<SelectionOutcome>();
        try {
            outcome->result =
                writeSelection(*preset, *input, includeDuplicates, format, fsPath(folder), generatedAt, runPreset);
        } catch (const std::exception& error) {
            outcome->failure = describe(error);
        }
        // The application object is the receiver because the coordinator may be gone by now and
        // must not be touched from the worker. The queued connection moves the call to the GUI
        // thread.
        QMetaObject::invokeMethod(
            qApp,
            [self, outcome, folder] {
                if (self) self->finishSelection(*outcome, folder);
            },
            Qt::QueuedConnection);
    });
}

// Runs on the GUI thread. In both branches the exporting flag falls last, so a listener that
// reacts to the end of the export finds the message, and on success the folder, already in place.
void ExportCoordinator::finishSelection(const SelectionOutcome& outcome, const QString& folder) {
    if (!outcome.result) {
        setLastMessage(QStringLiteral("Export fehlgeschlagen: ") + outcome.failure);
        setExporting(false);
        return;
    }
    const SelectionResult& result = *outcome.result;
    setLastFolder(QFileInfo(folder).absoluteFilePath());
    std::vector<std::string> renamed;
    // The note lists the names actually written, not the ones first asked for.
    for (const auto& entry : result.renamed) renamed.push_back(entry.written);
    if (result.fileCount > 0) {
        // The count is inserted first and the folder name second, so a percent sequence within the
        // folder name is not mistaken for a placeholder. The note is joined on afterwards for the
        // same reason.
        setLastMessage(QStringLiteral("%1 Datei(en) nach %2 exportiert.").arg(result.fileCount).arg(folderName(folder)) +
                       renamedNote(renamed));
    } else {
        setLastMessage(QStringLiteral("Nichts ausgewählt — es wurde keine Datei geschrieben."));
    }
    setExporting(false);
}

// ---- single-file exports ----

std::optional<QString> ExportCoordinator::askSave(const QString& title, const QString& proposedName,
                                                  const QStringList& filters) {
    auto path = dialogs_.saveFile(title, proposedName, filters);
    // A cancelled dialog and an empty path become the same answer, so callers need a single test.
    if (!path || path->isEmpty()) return std::nullopt;
    return path;
}

// On failure the message is already set when this returns false; callers just return and must not
// overwrite it.
bool ExportCoordinator::writeTable(const QString& path, TableFormat format, const std::vector<std::string>& header,
                                   const std::vector<std::vector<std::string>>& rows) {
    try {
        ex::FileExportSink sink(path.toStdString());
        ex::TableExporter::writeMatrix(format, header, rows, sink);
        return true;
    } catch (const std::exception& error) {
        setLastMessage(QStringLiteral("Export fehlgeschlagen: ") + describe(error));
        return false;
    }
}

void ExportCoordinator::exportVerification(const tessel::engine::Verification::Summary& summary) {
    const auto path = askSave(QStringLiteral("Ampel-Report exportieren"),
                              QStringLiteral("ampel-report.") + extension(format_), filterFor(format_));
    if (!path) return;
    // The titles belong to the cells by position, so a new column has to be added at the same
    // place here and in the rows below.
    static const std::vector<std::string> header{"Alte URL", "Erwartetes Ziel", "Befund", "Hops", "Status"};
    std::vector<std::vector<std::string>> rows;
    rows.reserve(summary.results.size());
    for (const auto& result : summary.results) {
        // The outcome is written as the German label, not as the enumerator's name. A result
        // without a final status gets an empty cell rather than a zero.
        rows.push_back({result.oldURL.absoluteString(), result.expectedTarget.absoluteString(),
                        verificationLabel(result.outcome).toStdString(), std::to_string(result.hops),
                        result.finalStatus ? std::to_string(*result.finalStatus) : std::string()});
    }
    if (!writeTable(*path, format_, header, rows)) return;
    setLastFolder(containingFolder(*path));
    setLastMessage(QStringLiteral("Ampel-Report geschrieben: %1.").arg(fileName(*path)));
}

void ExportCoordinator::exportLookerStudio(std::shared_ptr<const URLStore> store, RowIndex index,
                                           std::shared_ptr<const PageFindings> pageFindings) {
    // Asks with the dialog for appending, since new rows may join those of earlier exports in the
    // same file.
    const auto path = dialogs_.saveFileToAppend(QStringLiteral("Looker-Studio-Datei"),
                                                QStringLiteral("pelmora-verlauf.csv"), filterFor(TableFormat::csv));
    if (!path || path->isEmpty()) return;
    // Has to be asked before writing: afterwards the file exists in either case, and the message
    // could no longer tell appended rows from a new file.
    const bool existed = QFileInfo::exists(*path);
    try {
        const ex::ReportContext context = makeContext(std::move(store), std::move(index), std::move(pageFindings), nullptr);
        const ex::ReportTable rows = ex::LookerStudioExport::rows(context, clock_());
        const auto written = ex::LookerStudioExport::write(rows, path->toStdString());
        const QString text = existed ? QStringLiteral("%1 Zeilen an %2 angefügt.")
                                     : QStringLiteral("%1 Zeilen nach %2 geschrieben.");
        setLastMessage(text.arg(written.rowsWritten).arg(fileName(*path)));
    } catch (const std::exception& error) {
        setLastMessage(QStringLiteral("Export fehlgeschlagen: ") + describe(error));
    }
}

void ExportCoordinator::exportIntegrationData(const std::vector<std::string>& columns,
                                              const std::vector<std::vector<std::string>>& rows) {
    // Answered before any dialog opens, so the user does not choose a target for nothing.
    if (rows.empty()) {
        setLastMessage(QStringLiteral("Keine Daten aus Anbindungen — erst holen."));
        return;
    }
    const auto path = askSave(QStringLiteral("Anbindungsdaten exportieren"), QStringLiteral("anbindungen.csv"),
                              filterFor(TableFormat::csv));
    if (!path) return;
    // This data is written as CSV whatever format is selected for the other tables.
    if (!writeTable(*path, TableFormat::csv, columns, rows)) return;
    setLastMessage(QStringLiteral("%1 Zeilen nach %2 geschrieben.").arg(rows.size()).arg(fileName(*path)));
}

void ExportCoordinator::exportGraph(std::shared_ptr<const URLStore> store, RowIndex index,
                                    std::shared_ptr<const PageFindings> pageFindings,
                                    std::shared_ptr<const LinkGraph> linkGraph, ex::GraphExport::Format format) {
    // A missing graph and one without edges get the same answer, again before the dialog. The null
    // test must come first, as the edge count is read through the pointer.
    if (!linkGraph || linkGraph->edgeCount() < 1) {
        setLastMessage(QStringLiteral("Kein Graph: Der Lauf hat keine einzelnen Kanten gespeichert. In den "
                                      "Crawl-Einstellungen unter \u201EAuswertung\" einschalten."));
        return;
    }
    const QString ext = fromStd(ex::GraphExport::fileExtension(format));
    const QString kind = format == ex::GraphExport::Format::graphml ? QStringLiteral("GraphML") : QStringLiteral("DOT");
    const auto path = askSave(QStringLiteral("Linkgraph exportieren"), QStringLiteral("linkgraph.") + ext,
                              {kind + QStringLiteral(" (*.") + ext + QStringLiteral(")"), QStringLiteral("Alle Dateien (*)")});
    if (!path) return;
    try {
        // The parameters are moved into the context and are empty from here on; the graph lives on
        // through the context's link queries.
        const ex::ReportContext context =
            makeContext(std::move(store), std::move(index), std::move(pageFindings), std::move(linkGraph));
        const auto text = ex::GraphExport::text(context, format, ex::GraphExport::Options(graphMaximumNodes));
        // The text can still be missing although the graph has edges, because the context's row
        // selection may leave out one end of each. The chosen file is then not touched.
        if (!text) {
            setLastMessage(QStringLiteral(
                "Der Graph blieb leer — keine Kante liegt mit beiden Enden in der aktuellen Auswahl."));
            return;
        }
        writeTextFile(fsPath(*path), *text);
        setLastMessage(QStringLiteral("Linkgraph nach %1 geschrieben.").arg(fileName(*path)));
    } catch (const std::exception& error) {
        setLastMessage(QStringLiteral("Export fehlgeschlagen: ") + describe(error));
    }
}

// Builds the whole set in memory first, looks for a base name under which no foreign file would be
// replaced, and writes only then. A refusal for lack of pages or of a free name therefore happens
// before any file is touched.
void ExportCoordinator::exportSitemap(std::shared_ptr<const URLStore> store, const QString& baseURL) {
    using Generator = tessel::engine::SitemapGenerator;
    if (!store || store->count() == 0) return;
    const auto folder = dialogs_.chooseTargetFolder(QStringLiteral("Ordner für die Sitemap"), QStringLiteral("Schreiben"));
    if (!folder || folder->isEmpty()) return;
    const std::filesystem::path target = fsPath(*folder);
    const std::string indexBase = sitemapIndexBase(*store, baseURL);
    const auto generate = [&](const std::string& baseName) {
        // No row carries a modification date: no file gets lastmod entries.
        return Generator::generate(*store, baseName, indexBase, Generator::defaultMaxURLsPerFile,
                                   Generator::defaultMaxBytesPerFile, {});
    };
    Generator::Output output = generate("sitemap");
    // The generator answers a store without indexable pages with one file of no entries;
    // writing that would publish an empty sitemap.
    const bool noPage = output.files.empty() ||
                        (!output.index && output.files.front().xml.find("<url>") == std::string::npos);
    // The searched tag includes its closing bracket, so the root tag urlset, which begins with the
    // same letters, does not pass for an entry. When there is an index, the entries are not
    // searched at all.
    if (noPage) {
        setLastMessage(QStringLiteral("Keine indexierbare Seite im Bestand — keine Sitemap geschrieben."));
        return;
    }
    // A set that would replace a file of someone else moves whole to "sitemap-2", "-3", …, so
    // the index keeps naming its own files.
    const auto setFree = [&](const Generator::Output& candidate) {
        for (const auto& file : candidate.files) {
            // A single occupied name rejects the whole set; files are not moved one by one.
            if (!sitemapTargetFree(target, file)) return false;
        }
        return !candidate.index || sitemapTargetFree(target, *candidate.index);
    };
    bool renamed = false;
    // If "sitemap" is taken and "sitemap-2" is free, the body runs once and the next test ends the
    // loop. The last base name tried is "sitemap-1000"; if that is taken too, the suffix reaches
    // 1001 and the export gives up with a message.
    for (int suffix = 2; !setFree(output); ++suffix) {
        if (suffix > 1000) {
            setLastMessage(QStringLiteral("Sitemap fehlgeschlagen: ") +
                           fromStd(tessel::core::describeCase("cannotOpenFile", (target / "sitemap.xml").string())));
            return;
        }
        // Generated anew rather than renamed, because the index text contains the names of its
        // files.
        output = generate("sitemap-" + std::to_string(suffix));
        renamed = true;
    }
    std::vector<std::string> written;
    try {
        std::error_code ignored;
        std::filesystem::create_directories(target, ignored);
        for (const auto& file : output.files) {
            writeTextFile(target / file.name, file.xml);
            written.push_back(file.name);
        }
        // The index is written after the files it names, so it does not appear before they are
        // there.
        if (output.index) {
            writeTextFile(target / output.index->name, output.index->xml);
            written.push_back(output.index->name);
        }
    } catch (const std::exception& error) {
        setLastMessage(QStringLiteral("Sitemap fehlgeschlagen: ") + describe(error));
        return;
    }
    setLastFolder(QFileInfo(*folder).absoluteFilePath());
    // The names are mentioned just when the set had to move to another base name; the plain
    // "sitemap" needs no explanation.
    const QString note = renamed ? renamedNote(written) : QString();
    if (output.index) {
        // The number leaves out the index, which the wording adds: three files and their index are
        // reported as 3 plus index.
        setLastMessage(QStringLiteral("%1 Sitemap-Dateien plus Index geschrieben.").arg(output.files.size()) + note);
    } else {
        setLastMessage(QStringLiteral("Sitemap geschrieben: ") + fromStd(output.files.front().name) + note);
    }
}

void ExportCoordinator::exportSerpSuggestions(const std::vector<SerpEditEntry>& entries) {
    if (entries.empty()) return;
    const auto path = askSave(QStringLiteral("SERP-Vorschläge exportieren"),
                              QStringLiteral("serp-vorschlaege.") + extension(format_), filterFor(format_));
    if (!path) return;
    static const std::vector<std::string> header{"URL",
                                                 "Originaltitel",
                                                 "Vorschlag Titel",
                                                 "Titel-Pixelbreite (Vorschlag)",
                                                 "Vorschlag Beschreibung",
                                                 "Beschreibung-Pixelbreite (Vorschlag)"};
    std::vector<std::vector<std::string>> rows;
    rows.reserve(entries.size());
    for (const SerpEditEntry& entry : entries) {
        // Both widths are measured on the suggested texts; the original title is listed for
        // comparison without a width. The order of the cells follows the header above.
        rows.push_back({entry.url, entry.originalTitle, entry.edit.title,
                        wholePixels(tessel::parse::SerpPixelWidth::pixelWidth(entry.edit.title, 20)),
                        entry.edit.description,
                        wholePixels(tessel::parse::SerpPixelWidth::pixelWidth(entry.edit.description, 14))});
    }
    if (!writeTable(*path, format_, header, rows)) return;
    setLastFolder(containingFolder(*path));
    setLastMessage(QString::number(rows.size()) +
                   QStringLiteral(" SERP-Vorschlag/-Vorschläge geschrieben — Vorschlag, kein Messwert."));
}

void ExportCoordinator::revealLastFolder() {
    if (!lastFolder_) return;
    // The stored folder is absolute wherever this class sets it, so the URL does not depend on the
    // working directory. The opener is a replaceable function; by default it passes the URL to the
    // desktop.
    folderOpener_(QUrl::fromLocalFile(*lastFolder_));
}

}  // namespace pelmora
