// What the window does with an abandoned crawl journal: recover its checkpoint, save its open
// addresses as a list for a list crawl, or discard it.

#include <QFileInfo>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <TesselEngine/CrawlJournal.h>
#include <TesselStore/PageFindingsSnapshot.h>
#include <TesselStore/Snapshot.h>
#include <TesselStore/SnapshotFraming.h>

#include <Common/DisplayFormat.h>
#include <Common/FileDialogs.h>
#include <Window/MainWindowModel.h>
#include <Common/FailureText.h>

namespace pelmora {

FileDialogs& MainWindowModel::dialogs() const {
    return environment_.dialogs != nullptr ? *environment_.dialogs : FileDialogs::system();
}

void MainWindowModel::recoverJournal(const JournalStore::Zurueckgelassen& journal) {
    // Both copies are made before the window changes, so a damaged checkpoint leaves it whole.
    std::shared_ptr<URLStore> store;
    std::shared_ptr<PageFindings> findings;
    try {
        store = std::make_shared<URLStore>(tessel::store::Snapshot::Mapped(journal.recovered.storePath).materialize());
        findings = std::make_shared<PageFindings>(
            tessel::store::PageFindingsSnapshot::Mapped(journal.recovered.findingsPath).materialize());
    } catch (const std::exception& error) {
        setLastOperation(QStringLiteral("Konnte den Prüfpunkt nicht lesen: ") + failureText(error));
        return;
    }

    adoptCrawl(std::move(store), std::move(findings), std::make_shared<LinkGraph>(LinkGraph::Mode::full), {}, {},
               QStringLiteral("Wiederhergestellt"));
    // Opened once is enough to be offered: the sheet still lists it until "Verwerfen". Its rows
    // now live in the window, unsaved.
    (void)JournalStore::markOpened(journal);
    crawlUnsaved_ = true;
    crawlUnattended_ = false;
    setLastOperation(QStringLiteral("Wiederhergestellt: ") + formatCount(store_->count()) + QStringLiteral(" Zeilen aus ") +
                     QString::fromStdString(journal.name) + QStringLiteral(", ") +
                     displayURLCount(static_cast<std::int64_t>(journal.recovered.manifest.pending.size())) +
                     QStringLiteral(" offen."));
}

void MainWindowModel::exportPendingURLs(const JournalStore::Zurueckgelassen& journal) {
    const std::optional<QString> target =
        dialogs().saveFile(QStringLiteral("Offene URLs sichern"), QString::fromStdString(journal.name) + QStringLiteral("-offen.txt"),
                           {QStringLiteral("Text (*.txt)")});
    if (!target || target->isEmpty()) return;

    const std::string list = JournalStore::pendingURLList(journal);
    try {
        tessel::store::framing::ReplacingFileWriter writer(QFile::encodeName(*target).toStdString());
        writer.file().write(list.data(), list.size());
        writer.commit();
    } catch (const std::exception& error) {
        setLastOperation(QStringLiteral("Konnte die Liste nicht schreiben: ") + QString::fromUtf8(error.what()));
        return;
    }
    setLastOperation(QString::number(journal.recovered.manifest.pending.size()) + QStringLiteral(" offene URLs nach ") +
                     QFileInfo(*target).fileName() +
                     QStringLiteral(" geschrieben \u2014 mit \u201EListe crawlen\u2026\u201C abarbeiten."));
}

void MainWindowModel::discardJournal(const JournalStore::Zurueckgelassen& journal) {
    tessel::engine::CrawlJournal(journal.directory).remove();
    setAbandonedJournals(JournalStore::abandoned());
    setLastOperation(QStringLiteral("Verworfen: ") + QString::fromStdString(journal.name));
}

}  // namespace pelmora
