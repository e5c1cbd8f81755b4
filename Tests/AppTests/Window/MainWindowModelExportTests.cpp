// The window model's exports of its current view: the folder export handed to the coordinator,
// the headless export with a fake preset writer, the crawl-source name, and the toolbar's
// exports reading the grid's current rows.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include <TesselExport/ExportManifest.h>

#include "AppTestSupport.h"
#include "ExportTestSupport.h"
#include <CrawlSettings/CrawlSettingsHost.h>
#include <CrawlSettings/CrawlSettingsStore.h>
#include <Export/ExportCoordinator.h>
#include <Window/MainWindowModel.h>
#include <Common/ManualTaskTimer.h>
#include <System/ScriptingError.h>
#include <Structure/StructureController.h>
#include <Window/WindowOperations.h>
#include "SettingsTestSupport.h"

namespace pelmora {
namespace {

namespace ex = tessel::exporting;
using tessel::store::URLID;

// Each test starts from the same small crawl: rows 0 to 3 are "/", "/blog/a", "/blog/b" and
// "/shop/c", with the links 0 -> 1 and 1 -> 3. The grid is narrowed to rows 0 and 1, so an export
// that reads the whole store gives 4 where 2 is expected.
class ModelExportTest : public ::testing::Test {
protected:
    ModelExportTest() {
        testing::clearPreferences();
        MainWindowModel::Environment environment;
        // The members declared further down are already initialised when this body runs. `dialogs`
        // is passed as a plain pointer and is declared above `model`, so it outlives it.
        environment.timer = timer;
        environment.clock = std::make_shared<tessel::net::ManualClock>();
        environment.dialogs = &dialogs;
        model = std::make_unique<MainWindowModel>(environment);
        auto store = testing::storeOf({"/", "/blog/a", "/blog/b", "/shop/c"});
        auto findings = std::make_shared<tessel::store::PageFindings>();
        // One empty findings row per page keeps the findings as long as the store with its four
        // rows.
        for (int i = 0; i < 4; ++i) findings->appendRow({});
        // The crawl is adopted first and the grid's rows are set afterwards, so the narrowed index
        // is the one that stays in force.
        model->adoptCrawl(store, findings, testing::makeGraph(4, {{0, 1}, {1, 3}}), {}, {}, QStringLiteral("Start"));
        // The grid shows rows 0 and 1 only.
        model->setIndex(tessel::store::RowIndex(std::vector<std::uint32_t>{0, 1}));
        model->setStartURL(QStringLiteral("https://example.test/"));
    }

    void setSegments() {
        // The settings are read, changed and written back as a whole, so everything but the
        // segments stays as it was.
        CrawlSettings settings = model->crawlSettingsStore().settings();
        CrawlSettings::SegmentRule blog;
        blog.name = "Blog";
        // The prefix takes in rows 1 and 2, "/blog/a" and "/blog/b".
        blog.pathPrefix = "/blog";
        settings.segments = {blog};
        model->crawlSettingsStore().setSettings(settings);
    }

    // A preset writer that records what it was given and lists `files` entries.
    void fakeRunner(std::int64_t files) {
        model->exportCoordinator().setPresetRunner(
            [this, files](const ex::ExportPreset& preset, const ex::ReportContext& context, const std::string& source,
                          ex::ExportFolder&, std::chrono::system_clock::time_point) {
                presets.push_back(preset);
                // Only the number of rows is kept. The context belongs to the export and is not
                // held beyond the call.
                indexCounts.push_back(context.index().count());
                sources.push_back(source);
                ex::ExportManifest manifest;
                // The entries are empty and nothing is written to disk. Just their number matters,
                // since it feeds into the count of exported files.
                manifest.files.resize(static_cast<std::size_t>(files));
                return manifest;
            });
    }

    QString path(const QString& name) const { return folder.filePath(name); }

    testing::ExportDialogs dialogs;
    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    std::unique_ptr<MainWindowModel> model;
    QTemporaryDir folder;
    std::vector<ex::ExportPreset> presets;
    std::vector<std::int64_t> indexCounts;
    std::vector<std::string> sources;
};

TEST_F(ModelExportTest, CrawlSourceIsTheAddressOnlyForALiveCrawlWithOne) {
    struct Case {
        MainWindowModel::Mode mode;
        const char* start;
        const char* expected;
    };
    // The second case is live but has no address, the third has an address but is synthetic. Both
    // fall back to "Testbestand", so mode and address are needed together.
    for (const Case& c : {Case{MainWindowModel::Mode::live, "https://example.test/", "https://example.test/"},
                          Case{MainWindowModel::Mode::live, "", "Testbestand"},
                          Case{MainWindowModel::Mode::synthetic, "https://example.test/", "Testbestand"}}) {
        model->setMode(c.mode);
        model->setStartURL(QString::fromUtf8(c.start));
        EXPECT_EQ(model->crawlSourceName(), QString::fromUtf8(c.expected)) << c.start;
    }
}

TEST_F(ModelExportTest, HeadlessExportWithoutReportsAsksForTheFullTableOfTheGridRows) {
    fakeRunner(1);
    // No report is chosen and the full table is switched off, so the selection is empty. The
    // export then asks for the full table by itself, as the recorded preset shows.
    model->exportCoordinator().setIncludeFullTable(false);
    // Neither "neu" nor "tief" exists yet, so the export has to create the whole path.
    model->exportCurrentView(path("neu/tief"));
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_TRUE(presets[0].includesFullTable);
    // The two rows of the grid are counted, not the four in the store.
    EXPECT_EQ(indexCounts[0], 2);
    EXPECT_EQ(sources[0], "https://example.test/");
    EXPECT_TRUE(QFileInfo(path("neu/tief")).isDir());
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_FALSE(model->exportCoordinator().lastMessage().has_value()) << "the headless export changes no state";
}

TEST_F(ModelExportTest, HeadlessExportCountsTheSegmentTable) {
    // The runner reports no files, so the segment table is the only thing that can keep this
    // export from counting as empty.
    fakeRunner(0);
    setSegments();
    EXPECT_NO_THROW(model->exportCurrentView(folder.path()));
    EXPECT_TRUE(testing::readBytes(path("segmente.csv")).starts_with("Segment,URLs,"));
}

TEST_F(ModelExportTest, HeadlessExportThatWroteNothingThrows) {
    // The same runner without segments leaves a total of 0 files, and that is reported as an
    // error.
    fakeRunner(0);
    try {
        model->exportCurrentView(folder.path());
        // This is reached only if the export returns normally, which would otherwise let the test
        // pass without any check.
        FAIL() << "no error";
    } catch (const ScriptingError& error) {
        EXPECT_EQ(error.kind(), ScriptingError::Case::exportWroteNothing);
        EXPECT_STREQ(error.what(), "Der Export hat keine Datei geschrieben.");
    }
}

TEST_F(ModelExportTest, HeadlessExportWritesTheRealFilesWithDuplicates) {
    // No runner is replaced in this test, so the real preset writer produces the report and the
    // manifest.
    model->exportCoordinator().setReportSelected("pages-without-title", true);
    model->exportCoordinator().setIncludeDuplicates(true);
    // The cluster is set directly, which spares the test from computing duplicates out of page
    // content.
    model->structureController().setDuplicateClusters({{0x5ULL, {URLID{1}, URLID{2}}}});
    model->exportCurrentView(folder.path());
    EXPECT_EQ(testing::folderEntries(folder.path()),
              (std::vector<std::string>{"duplikate.csv", "manifest.json", "pages-without-title.csv"}));
}

TEST_F(ModelExportTest, InteractiveExportHandsTheWindowDataToTheCoordinator) {
    // The runner claims one file. Together with the segment and duplicate tables that makes the 3
    // in the final message, though the folder holds only the two files really written.
    fakeRunner(1);
    setSegments();
    // The start address is still set, but in synthetic mode the source has to be "Testbestand".
    model->setMode(MainWindowModel::Mode::synthetic);
    model->exportCoordinator().setIncludeFullTable(true);
    model->exportCoordinator().setIncludeDuplicates(true);
    model->structureController().setDuplicateClusters({{0x5ULL, {URLID{1}, URLID{2}}}});
    dialogs.answers.push_back(path("Export"));
    model->exportCurrentView();
    // The call returns while the export is still pending, because the manual timer has not moved.
    // This is the moment at which the progress can be checked.
    EXPECT_TRUE(model->exportCoordinator().isExporting());
    ASSERT_TRUE(model->crawlProgress().has_value());
    EXPECT_EQ(model->crawlProgress()->phase, MainWindowModel::exportPhase) << "the toolbar names the export";
    timer->advance(ExportCoordinator::exportPause);
    ASSERT_TRUE(testing::waitUntil([&] { return !model->exportCoordinator().isExporting(); }));
    // The adoption's structure load may have put its own phase up meanwhile; that one stays.
    EXPECT_TRUE(!model->crawlProgress() || model->crawlProgress()->phase != MainWindowModel::exportPhase);

    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(indexCounts[0], 2);
    EXPECT_EQ(sources[0], "Testbestand");
    EXPECT_EQ(testing::folderEntries(path("Export")), (std::vector<std::string>{"duplikate.csv", "segmente.csv"}));
    const std::string duplicates = testing::readBytes(path("Export/duplikate.csv"));
    // "/blog/b" is row 2 and not in the grid. It is still expected here, so the duplicate table
    // lists the cluster in full and does not follow the grid's rows.
    EXPECT_NE(duplicates.find("https://example.test/blog/b"), std::string::npos);
    EXPECT_EQ(model->exportCoordinator().lastMessage(), QStringLiteral("3 Datei(en) nach Export exportiert."));
}

TEST_F(ModelExportTest, ToolbarExportsReadTheGridRows) {
    // The operations are built on the host, so it is declared first and destroyed last.
    CrawlSettingsStoresHost host(model->crawlSettingsStore(), model->profileStore(), model->problemRuleStore());
    ModelWindowOperations operations(*model, host);

    dialogs.answers.push_back(path("verlauf.csv"));
    operations.exportLookerStudio();
    // The message counts the grid's two rows and names the file chosen in the dialog.
    EXPECT_EQ(model->exportCoordinator().lastMessage(), QStringLiteral("2 Zeilen nach verlauf.csv geschrieben."));

    // Rows 0 and 1 hold the edge 0 -> 1; with row 1 gone from the grid no edge is left.
    dialogs.answers.push_back(path("graph.dot"));
    operations.exportGraph(MainToolbar::GraphFormat::dot);
    // The proposed name depends on the format, while the message below uses the name that was
    // answered, graph.dot.
    EXPECT_EQ(dialogs.asked.back().proposedName, "linkgraph.dot");
    EXPECT_EQ(model->exportCoordinator().lastMessage(), QStringLiteral("Linkgraph nach graph.dot geschrieben."));
    // With rows 0 and 3 each of the two links loses an end: 0 -> 1 its target and 1 -> 3 its
    // source. The graph is therefore empty although both rows have links in the store.
    model->setIndex(tessel::store::RowIndex(std::vector<std::uint32_t>{0, 3}));
    dialogs.answers.push_back(path("leer.graphml"));
    operations.exportGraph(MainToolbar::GraphFormat::graphml);
    EXPECT_EQ(dialogs.asked.back().proposedName, "linkgraph.graphml");
    EXPECT_TRUE(model->exportCoordinator().lastMessage()->startsWith(QStringLiteral("Der Graph blieb leer")));

    // The sitemap asks for a folder, not a file, and the message names the file written into it.
    dialogs.answers.push_back(path("karte"));
    operations.exportSitemap();
    EXPECT_EQ(dialogs.asked.back().title, "Ordner für die Sitemap");
    EXPECT_EQ(model->exportCoordinator().lastMessage(), QStringLiteral("Sitemap geschrieben: sitemap.xml"));

    // No snippet drafts: nothing happens.
    const std::size_t asked = dialogs.asked.size();
    operations.exportSerpSuggestions();
    // An unchanged number of questions shows that the operation ended before it opened a dialog.
    EXPECT_EQ(dialogs.asked.size(), asked);
}

}  // namespace
}  // namespace pelmora
