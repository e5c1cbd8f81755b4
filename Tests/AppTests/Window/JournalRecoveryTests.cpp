// Recovering, exporting and discarding abandoned journals from the window, against journals
// written into a temporary XDG_DATA_HOME and dialogs answered by the test.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselEngine/CrawlJournal.h>
#include <TesselNet/Clock.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/URLStore.h>

#include "AppTestSupport.h"
#include <CrawlSources/JournalStore.h>
#include <Window/MainWindowModel.h>
#include <Common/ManualTaskTimer.h>
#include "SettingsTestSupport.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDataHome;
using tessel::engine::CrawlJournal;

// A journal of `rows` rows and `open` pending addresses, listed as abandoned.
JournalStore::Zurueckgelassen writeJournal(const std::string& name, std::int64_t rows, std::int64_t open) {
    // Only the fields a test cares about are filled in. The rest of the manifest keeps its
    // defaults, so the written journal differs from test to test only in its two counts and its
    // name.
    CrawlJournal::Manifest manifest;
    for (std::int64_t i = 0; i < open; ++i) {
        // The running number keeps the addresses distinct. With `open` = 2 the list holds offen-0
        // and offen-1, in that order, and the export test relies on offen-0 coming first.
        manifest.pending.emplace_back(tessel::core::URLNormalizer::normalize(
                                          "https://shop.test/offen-" + std::to_string(i),
                                          tessel::core::NormalizationPolicy::crawl()),
                                      1, false);
    }
    tessel::store::URLStore store;
    tessel::store::PageFindings findings;
    for (std::int64_t i = 0; i < rows; ++i) {
        tessel::store::URLStore::Incoming row;
        row.host = "shop.test";
        row.path = "/seite-" + std::to_string(i);
        row.statusCode = 200;
        row.flags = tessel::store::URLFlags::isHTML;
        store.append(row);
        // One findings row goes in for each store row, so both tables end up with `rows` entries
        // and the same row number means the same page in each.
        findings.appendRow({});
    }
    // The manifest states the row count separately from the store, so it has to be set to the same
    // number that the loop above appended.
    manifest.storeRows = rows;
    CrawlJournal(JournalStore::root() + "/" + name).write(store, findings, manifest);
    // The result is taken from the real listing instead of being put together by hand. That way it
    // carries what the listing fills in, such as the directory and the recovered paths the tests
    // use later.
    for (auto& journal : JournalStore::abandoned()) {
        if (journal.name == name) return journal;
    }
    // ADD_FAILURE marks the test as failed but lets it run on. The ASSERT macros return without a
    // value and so cannot be used in a function that returns a journal.
    ADD_FAILURE() << "journal not listed: " << name;
    return {};
}

// The model is given a plain pointer to `dialogs`, so the order of the members matters: `dialogs`
// is declared first and therefore destroyed after the model.
struct Window {
    testing::ScriptedDialogs dialogs;
    std::unique_ptr<MainWindowModel> model;
    Window() {
        MainWindowModel::Environment environment;
        // With a manual timer and clock, time does not pass by itself for the model, so a test
        // does not depend on how fast it runs.
        environment.timer = std::make_shared<ManualTaskTimer>();
        environment.clock = std::make_shared<tessel::net::ManualClock>();
        environment.dialogs = &dialogs;
        model = std::make_unique<MainWindowModel>(environment);
    }
};

TEST(JournalRecovery, InstallsTheCheckpointAndGroupsBothCounts) {
    TemporaryDataHome home;
    // 1204 lies above a thousand, so the status has to show it grouped as 1.204, while 87 has no
    // group to separate.
    const auto journal = writeJournal("shop.test-20260101-120000", 1204, 87);
    Window w;
    w.model->setAbandonedJournals(JournalStore::abandoned());
    // A selected row is set up first so that its clearing can be seen below. In a fresh model the
    // check for no selection would prove nothing.
    w.model->setSelectedID(tessel::store::URLID{3});
    // The number is read before the recovery because the test checks the step, exactly one, and
    // not an absolute value.
    const std::int64_t generation = w.model->storeGeneration();

    w.model->recoverJournal(journal);
    EXPECT_EQ(w.model->lastOperation(),
              QStringLiteral("Wiederhergestellt: 1.204 Zeilen aus shop.test-20260101-120000, 87 URLs offen."));
    EXPECT_EQ(w.model->store()->count(), 1204);
    EXPECT_EQ(w.model->index().count(), 1204);
    EXPECT_EQ(w.model->selection(), SidebarItem::allURLs());
    EXPECT_FALSE(w.model->selectedID().has_value());
    // writeJournal stores no links, so the recovered graph has to come out empty.
    EXPECT_EQ(w.model->linkGraph()->edgeCount(), 0);
    EXPECT_EQ(w.model->storeGeneration(), generation + 1);
    EXPECT_EQ(w.model->abandonedJournals().size(), 1u) << "a recovered journal stays offered";
    EXPECT_TRUE(fs::exists(journal.directory));
}

TEST(JournalRecovery, DamagedCheckpointChangesOnlyTheStatus) {
    TemporaryDataHome home;
    auto journal = writeJournal("shop.test-20260101-120000", 3, 0);
    {
        // The inner block ends the life of the QFile, which closes it and flushes the broken
        // content to disk before the recovery reads the same path.
        QFile store(QString::fromStdString(journal.recovered.storePath));
        ASSERT_TRUE(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
        store.write("kaputt");
    }
    Window w;
    // The store is remembered before the attempt and compared afterwards, which shows that no
    // other store was swapped in.
    const auto before = w.model->store();
    w.model->recoverJournal(journal);
    // Only the fixed start of the message is compared, since the reason after the colon comes from
    // the failed read.
    EXPECT_TRUE(w.model->lastOperation().startsWith(QStringLiteral("Konnte den Prüfpunkt nicht lesen: ")))
        << w.model->lastOperation().toStdString();
    EXPECT_EQ(w.model->store(), before);
    // The generation is still 0, whereas a successful recovery raises it by one.
    EXPECT_EQ(w.model->storeGeneration(), 0);
}

TEST(JournalRecovery, ExportWritesTheOpenAddressesWithAnUngroupedCount) {
    TemporaryDataHome home;
    QTemporaryDir out;
    // 1500 is chosen because grouping would show it as 1.500. The export status is expected to
    // write plain 1500, unlike the recovery status with its 1.204.
    const auto journal = writeJournal("shop.test-20260101-120000", 0, 1500);
    Window w;
    // A space and an umlaut in the file name check that the name survives both on disk and in the
    // status text.
    const QString target = QDir(out.path()).filePath(QStringLiteral("liste ä.txt"));
    w.dialogs.answers.push_back(target);
    w.model->exportPendingURLs(journal);

    ASSERT_EQ(w.dialogs.asked.size(), 1u);
    EXPECT_EQ(w.dialogs.asked[0].title, QStringLiteral("Offene URLs sichern"));
    EXPECT_EQ(w.dialogs.asked[0].proposedName, QStringLiteral("shop.test-20260101-120000-offen.txt"));
    EXPECT_EQ(w.model->lastOperation(),
              QStringLiteral("1500 offene URLs nach liste ä.txt geschrieben — mit „Liste crawlen…“ abarbeiten."));
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // The file has to match the journal's own list byte for byte, so a changed line ending or
    // encoding would fail here.
    EXPECT_EQ(bytes.toStdString(), JournalStore::pendingURLList(journal));
    EXPECT_TRUE(bytes.startsWith("https://shop.test/offen-0\n"));
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), 1) << "no temporary file stays";
}

TEST(JournalRecovery, ExportCancelledOrFailingReportsAsItShould) {
    TemporaryDataHome home;
    const auto journal = writeJournal("shop.test-20260101-120000", 0, 0);
    Window w;
    // A known status is put in place so that a cancelled dialog can be shown to leave it
    // untouched.
    w.model->setLastOperation(QStringLiteral("vorher"));
    // An answer without a value stands for a cancelled dialog.
    w.dialogs.answers.push_back(std::nullopt);
    w.model->exportPendingURLs(journal);
    EXPECT_EQ(w.model->lastOperation(), QStringLiteral("vorher"));

    // The parent folder does not exist, so the file cannot be created and the failure message has
    // to appear.
    w.dialogs.answers.push_back(QStringLiteral("/nonexistent-folder-pelmora/liste.txt"));
    w.model->exportPendingURLs(journal);
    EXPECT_TRUE(w.model->lastOperation().startsWith(QStringLiteral("Konnte die Liste nicht schreiben: ")));

    QTemporaryDir out;
    // An empty list is not an error: the same journal with no open addresses is written as usual
    // and reported with the count 0.
    w.dialogs.answers.push_back(QDir(out.path()).filePath(QStringLiteral("leer.txt")));
    w.model->exportPendingURLs(journal);
    EXPECT_EQ(w.model->lastOperation(),
              QStringLiteral("0 offene URLs nach leer.txt geschrieben — mit „Liste crawlen…“ abarbeiten."));
}

TEST(JournalRecovery, DiscardRemovesTheFolderAndRelists) {
    TemporaryDataHome home;
    const auto keep = writeJournal("a.test-20260101-120000", 1, 0);
    // `drop` is the test's own copy of the entry, so its directory can still be checked once the
    // folder and the model's entry are gone.
    const auto drop = writeJournal("b.test-20260101-120000", 1, 0);
    Window w;
    w.model->setAbandonedJournals(JournalStore::abandoned());
    ASSERT_EQ(w.model->abandonedJournals().size(), 2u);
    w.model->discardJournal(drop);
    EXPECT_FALSE(fs::exists(drop.directory));
    // The model's list is checked as well as the disk, since discarding has to refresh what the
    // window offers.
    ASSERT_EQ(w.model->abandonedJournals().size(), 1u);
    EXPECT_EQ(w.model->abandonedJournals()[0].name, keep.name);
    EXPECT_EQ(w.model->lastOperation(), QStringLiteral("Verworfen: b.test-20260101-120000"));
}

}  // namespace
}  // namespace pelmora
