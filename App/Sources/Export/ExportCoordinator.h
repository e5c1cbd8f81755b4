// ExportCoordinator: the window's exports. It holds the selection the export sheet edits
// (format, reports, full table with its column bundles, near-duplicates), runs the folder export
// of that selection, and performs the single-file exports the toolbar, the list-mode sheet and
// the integrations sheet start: traffic-light report, dashboard table, integration data, link
// graph, XML sitemap and SERP suggestions.
//
// Every operation asks for its destination through the FileDialogs seam, writes synchronously
// and reports its outcome as one German status text in lastMessage instead of throwing. A
// cancelled dialog changes nothing. Only writeDuplicates and writeSelection throw: they are the
// building blocks the folder export and the headless export of the window model share.
//
// Threads: a QObject of the GUI thread; no lock. The folder export confirms the folder, sets
// isExporting and then waits 50 ms through the window's TaskTimer so that a sheet can show its
// busy overlay before the writes (on the GUI thread) freeze the window. That pending step holds
// shared ownership of the stores it writes and only a QPointer to the coordinator: a window
// closed meanwhile drops the export without touching freed memory.
//
// Observation: each field has a change signal, emitted only when an assignment changes it.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <TesselEngine/Verification.h>
#include <TesselExport/ExportColumn.h>
#include <TesselExport/ExportFolder.h>
#include <TesselExport/ExportManifest.h>
#include <TesselExport/ExportPreset.h>
#include <TesselExport/GraphExport.h>
#include <TesselExport/ReportContext.h>
#include <TesselExport/TableFormat.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/RowIndex.h>
#include <TesselStore/Segmentation.h>
#include <TesselStore/StructureReport.h>
#include <TesselStore/URLStore.h>

#include <Common/FileDialogs.h>
#include <Inspector/SerpEditStore.h>
#include <Common/TaskTimer.h>

namespace pelmora {

// The column groups the full table combines; the raw value is the case name.
enum class ExportColumnBundle : std::uint8_t { basic, onPage, social, technical };
inline constexpr std::array<ExportColumnBundle, 4> allExportColumnBundles{
    ExportColumnBundle::basic, ExportColumnBundle::onPage, ExportColumnBundle::social, ExportColumnBundle::technical};
// "basic", "onPage", "social", "technical".
std::string_view rawValue(ExportColumnBundle bundle) noexcept;
// Exactly the four raw values, case-sensitive.
std::optional<ExportColumnBundle> exportColumnBundleFromRaw(std::string_view raw) noexcept;
// The column set the bundle stands for, in the set's order.
std::span<const tessel::exporting::ExportColumn> bundleColumns(ExportColumnBundle bundle) noexcept;
// The sheet's German title ("Grunddaten", "On-Page", "Social Media", "Technisch").
QString bundleTitle(ExportColumnBundle bundle);

class ExportCoordinator : public QObject {
    Q_OBJECT

public:
    using TableFormat = tessel::exporting::TableFormat;
    using URLStore = tessel::store::URLStore;
    using PageFindings = tessel::store::PageFindings;
    using LinkGraph = tessel::store::LinkGraph;
    using RowIndex = tessel::store::RowIndex;
    using DuplicateCluster = tessel::store::StructureReport::DuplicateCluster;
    using SegmentRule = tessel::store::Segmentation::Rule;
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    // How a preset is written into the run's folder (the preset runner; a fake in tests).
    using PresetRun = std::function<tessel::exporting::ExportManifest(
        const tessel::exporting::ExportPreset&, const tessel::exporting::ReportContext&, const std::string& crawlSource,
        tessel::exporting::ExportFolder&, std::chrono::system_clock::time_point generatedAt)>;

    static constexpr std::chrono::milliseconds exportPause{50};
    static constexpr std::int64_t graphMaximumNodes = 2000;
    static constexpr std::string_view presetName = "Pelmora-Export";
    static constexpr std::string_view segmentFileName = "segmente.csv";

    // What the folder export writes from: the window's data set at the moment of the call.
    struct FolderExportInput {
        std::shared_ptr<const URLStore> store;  // required
        RowIndex index;                         // the grid's visible rows
        std::shared_ptr<const PageFindings> pageFindings;
        std::shared_ptr<const LinkGraph> linkGraph;  // may be null
        std::vector<DuplicateCluster> duplicates;
        std::vector<SegmentRule> segments;
        std::string crawlSource;
    };

    // What one run of writeSelection wrote: the files counted (the manifest not), and every
    // target that went beside an existing file under another name.
    struct SelectionResult {
        std::int64_t fileCount = 0;
        std::vector<tessel::exporting::ExportFolder::Renamed> renamed;
    };

    // `dialogs` must outlive the coordinator; a null timer means the system's.
    explicit ExportCoordinator(FileDialogs& dialogs = FileDialogs::system(), std::shared_ptr<TaskTimer> timer = nullptr,
                               QObject* parent = nullptr);
    ~ExportCoordinator() override;

    // ---- the selection (not persisted; lives as long as the window) ----

    TableFormat format() const noexcept { return format_; }
    void setFormat(TableFormat format);
    const std::set<std::string>& selectedReportIDs() const noexcept { return selectedReportIDs_; }
    void setSelectedReportIDs(std::set<std::string> ids);
    void setReportSelected(const std::string& id, bool selected);
    bool includeFullTable() const noexcept { return includeFullTable_; }
    void setIncludeFullTable(bool include);
    const std::set<ExportColumnBundle>& selectedColumnBundles() const noexcept { return selectedColumnBundles_; }
    void setSelectedColumnBundles(std::set<ExportColumnBundle> bundles);
    void setBundleSelected(ExportColumnBundle bundle, bool selected);
    bool includeDuplicates() const noexcept { return includeDuplicates_; }
    void setIncludeDuplicates(bool include);

    // ---- outcome ----

    bool isExporting() const noexcept { return isExporting_; }
    const std::optional<QString>& lastMessage() const noexcept { return lastMessage_; }
    // An absolute folder path.
    const std::optional<QString>& lastFolder() const noexcept { return lastFolder_; }

    // ---- derived ----

    // The columns of the selected bundles in bundle order, each column once at its first place.
    std::vector<tessel::exporting::ExportColumn> fullTableColumns() const;
    // A report, the full table or the near-duplicates is chosen (segment rules do not count).
    bool hasSelection() const noexcept;
    // "Pelmora-Export" with the chosen reports in catalogue order (ids the catalogue does not
    // know follow in text order, so the runner reports them), the full-table columns (even when
    // the full table is off), the full-table flag and the format.
    tessel::exporting::ExportPreset currentPreset() const;

    // ---- operations (never throw; the outcome goes to lastMessage) ----

    // The folder export: asks for a folder, then, 50 ms later, writes "segmente.csv" (with
    // segment rules), the preset's files with its manifest, and "duplikate.{ext}" (when chosen
    // at that moment).
    void exportSelection(FolderExportInput input);
    // The traffic-light report of a list-mode verification, in the current format.
    void exportVerification(const tessel::engine::Verification::Summary& summary);
    // The dated dashboard table; appends to an existing file.
    void exportLookerStudio(std::shared_ptr<const URLStore> store, RowIndex index,
                            std::shared_ptr<const PageFindings> pageFindings);
    // Outside data rows, always as CSV.
    void exportIntegrationData(const std::vector<std::string>& columns,
                               const std::vector<std::vector<std::string>>& rows);
    void exportGraph(std::shared_ptr<const URLStore> store, RowIndex index,
                     std::shared_ptr<const PageFindings> pageFindings, std::shared_ptr<const LinkGraph> linkGraph,
                     tessel::exporting::GraphExport::Format format);
    // The XML sitemap files (and index) of the store's indexable pages into a folder. `baseURL`
    // is the window's start-address text; the index uses it only when it belongs to the store.
    void exportSitemap(std::shared_ptr<const URLStore> store, const QString& baseURL);
    void exportSerpSuggestions(const std::vector<SerpEditEntry>& entries);
    // Shows lastFolder in the file manager; nothing without one.
    void revealLastFolder();

    // ---- building blocks shared with the window model's headless export (they throw) ----

    // "duplikate.{ext}" in `folder` under the folder's naming rule; returns the name written.
    static std::string writeDuplicates(const std::vector<DuplicateCluster>& clusters, const URLStore& store,
                                       TableFormat format, tessel::exporting::ExportFolder& folder);
    static void writeDuplicates(const std::vector<DuplicateCluster>& clusters, const URLStore& store,
                                TableFormat format, const std::filesystem::path& folder);
    // The report context every export and every report run of the window uses; the link graph
    // only when it holds at least one edge. Exports pass no focus row and no green-hosting map;
    // the reports pane passes both (the focus only for the crawl-path report).
    static tessel::exporting::ReportContext makeContext(
        std::shared_ptr<const URLStore> store, RowIndex index, std::shared_ptr<const PageFindings> pageFindings,
        std::shared_ptr<const LinkGraph> linkGraph, std::optional<tessel::store::URLID> focusURL = std::nullopt,
        std::optional<tessel::exporting::GreenHosts> greenHosts = std::nullopt);
    // The folder export's writes, in order: "segmente.csv" when rules exist, the preset when it
    // names a report or the full table, the near-duplicates when `includeDuplicates`. Stops at
    // the first failure (files written before it stay) and throws it.
    static SelectionResult writeSelection(const tessel::exporting::ExportPreset& preset, const FolderExportInput& input,
                                          bool includeDuplicates, TableFormat duplicatesFormat,
                                          const std::filesystem::path& folder,
                                          std::chrono::system_clock::time_point generatedAt,
                                          const PresetRun& runPreset = {});
    // The text of a caught failure for "… fehlgeschlagen: {description}".
    static QString describe(const std::exception& error);
    // The sitemap index's base: the start address when it is http(s) and names a host of the
    // store, else scheme and host of the store's first internal row; empty without either.
    static std::string sitemapIndexBase(const URLStore& store, const QString& startURL);

    // ---- seams for tests ----

    // How revealLastFolder opens a folder (default: the desktop's file manager).
    void setFolderOpener(std::function<void(const QUrl&)> opener) { folderOpener_ = std::move(opener); }
    // The time stamps of the manifest and the dashboard rows (default: the system clock).
    void setClock(Clock clock) { clock_ = std::move(clock); }
    const Clock& clock() const noexcept { return clock_; }
    // The preset writer of the folder exports (default: ExportPresetRunner).
    void setPresetRunner(PresetRun run) { presetRunner_ = std::move(run); }
    const PresetRun& presetRunner() const noexcept { return presetRunner_; }

signals:
    void formatChanged();
    void selectedReportIDsChanged();
    void includeFullTableChanged(bool include);
    void selectedColumnBundlesChanged();
    void includeDuplicatesChanged(bool include);
    void isExportingChanged(bool exporting);
    void lastMessageChanged();
    // Every outcome an export reports, also one with the same text as the last.
    void reported(const QString& message);
    void lastFolderChanged();

private:
    void setExporting(bool exporting);
    void setLastMessage(std::optional<QString> message);
    void setLastFolder(std::optional<QString> folder);
    // What a folder export's worker hands back: the files written, or why it failed.
    struct SelectionOutcome {
        std::optional<SelectionResult> result;
        QString failure;
    };
    void startSelectionWrites(std::shared_ptr<const FolderExportInput> input,
                              std::shared_ptr<const tessel::exporting::ExportPreset> preset, const QString& folder);
    void finishSelection(const SelectionOutcome& outcome, const QString& folder);
    // The table writes of the save-dialog exports; false after a failure (message set).
    bool writeTable(const QString& path, TableFormat format, const std::vector<std::string>& header,
                    const std::vector<std::vector<std::string>>& rows);
    std::optional<QString> askSave(const QString& title, const QString& proposedName, const QStringList& filters);

    FileDialogs& dialogs_;
    std::shared_ptr<TaskTimer> timer_;
    std::function<void(const QUrl&)> folderOpener_;
    Clock clock_;
    PresetRun presetRunner_;

    TableFormat format_ = TableFormat::csv;
    std::set<std::string> selectedReportIDs_;
    bool includeFullTable_ = false;
    std::set<ExportColumnBundle> selectedColumnBundles_{ExportColumnBundle::basic};
    bool includeDuplicates_ = false;
    bool isExporting_ = false;
    std::optional<QString> lastMessage_;
    std::optional<QString> lastFolder_;
};

}  // namespace pelmora
