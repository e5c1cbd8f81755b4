/*
 * Holds one set of crawl settings in memory and moves it between the preferences, JSON files and
 * its listeners. Assigning and writing are separate steps: setSettings changes the record and
 * signals, persist stores it, and whoever changes settings calls them in that order. Import
 * decodes into a separate record first, so a failed read leaves the current settings alone.
 * Outcomes of file work end up in one optional message, while a cancelled dialog changes nothing.
 */
#include <CrawlSettings/CrawlSettingsStore.h>

#include <QFile>
#include <QFileInfo>

#include <variant>

#include <Common/FileDialogs.h>
#include <Common/UserFiles.h>

namespace pelmora {

// Starts with a space because importFromFile appends it directly to a finished sentence.
QString keptLocationsNotice() {
    return QStringLiteral(" Speicherorte aus der Datei (WARC-Archiv, Screenshots) nicht übernommen.");
}

bool keepWriteLocations(CrawlSettings& imported, const CrawlSettings& current) {
    // A file from elsewhere must not name the file the next crawl empties and rewrites (the
    // WARC archive) or the folder it fills: both stay the user's own.
    const bool differed =
        imported.warcPath != current.warcPath || imported.screenshotDirectory != current.screenshotDirectory;
    // The comparison has to precede these assignments, which make both sides equal. A file naming
    // "a.warc" while "b.warc" is current yields true and leaves "b.warc" in the imported record.
    imported.warcPath = current.warcPath;
    imported.screenshotDirectory = current.screenshotDirectory;
    return differed;
}

CrawlSettingsStore::CrawlSettingsStore(FileDialogs& dialogs, QObject* parent)
    : QObject(parent), dialogs_(dialogs), settings_(CrawlSettings::defaults()) {
    // Settings a later version wrote, or damaged bytes, are kept aside rather than left for the
    // next edit to overwrite.
    if (auto stored = preferences_.decodeOrSetAside(Preferences::crawlSettingsKey, CrawlSettings::decoded,
                                                    QStringLiteral("Crawl-Einstellungen"), lastMessage_)) {
        // Without a decoded value the defaults from the initialiser list stay. No signal is sent
        // for either member, since nobody can be connected during construction; a new listener has
        // to read the state once itself.
        settings_ = std::move(*stored);
    }
}

void CrawlSettingsStore::setSettings(const CrawlSettings& settings) {
    if (settings == settings_) {
        return;
    }
    settings_ = settings;
    // Emitted after the assignment, so slots that call settings() already see the new record.
    emit settingsChanged();
}

void CrawlSettingsStore::setLastMessage(const std::optional<QString>& message) {
    if (message == lastMessage_) {
        return;
    }
    lastMessage_ = message;
    emit lastMessageChanged();
}

void CrawlSettingsStore::persist() {
    const std::string bytes = settings_.compactJSON();
    // The length is passed explicitly and QByteArray copies the bytes, so the local string may go
    // away afterwards.
    preferences_.setBytes(Preferences::crawlSettingsKey, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void CrawlSettingsStore::exportToFile() {
    const auto path = dialogs_.saveFile(QStringLiteral("Crawl-Konfiguration exportieren"),
                                        QStringLiteral("crawl-einstellungen.json"), FileDialogs::jsonOnly());
    if (!path || path->isEmpty()) {
        return;
    }
    const std::string target = QFile::encodeName(*path).toStdString();
    const auto written = UserFiles::writeReplacing(target, settings_.exportJSON());
    if (const auto* failure = std::get_if<UserFiles::Failure>(&written)) {
        setLastMessage(QStringLiteral("Speichern fehlgeschlagen: ") + QString::fromStdString(failure->description));
        return;
    }
    setLastMessage(QStringLiteral("Konfiguration gespeichert: ") + QFileInfo(*path).fileName() +
                   QStringLiteral("."));
}

void CrawlSettingsStore::importFromFile() {
    const auto path = dialogs_.openFile(QStringLiteral("Crawl-Konfiguration laden"), FileDialogs::jsonOnly());
    if (!path || path->isEmpty()) {
        return;
    }
    const std::string source = QFile::encodeName(*path).toStdString();
    const auto read = UserFiles::read(source);
    if (const auto* failure = std::get_if<UserFiles::Failure>(&read)) {
        setLastMessage(QStringLiteral("Laden fehlgeschlagen: ") + QString::fromStdString(failure->description));
        return;
    }
    CrawlSettings imported;
    try {
        // Only reached when the read did not fail, so the string alternative is present. A
        // decoding error leaves settings_ and the stored value as they were.
        imported = CrawlSettings::decoded(std::get<std::string>(read));
    } catch (const std::exception& error) {
        setLastMessage(QStringLiteral("Laden fehlgeschlagen: ") + QString::fromUtf8(error.what()));
        return;
    }
    // Must come before setSettings; afterwards the record would be compared with itself and the
    // notice would never appear.
    const bool locationsDropped = keepWriteLocations(imported, settings_);
    setSettings(imported);
    // Runs even when the import equals the current settings and setSettings returned early.
    persist();
    QString message = QStringLiteral("Konfiguration geladen: ") + QFileInfo(*path).fileName() +
                      QStringLiteral(".");
    if (locationsDropped) {
        message += keptLocationsNotice();
    }
    setLastMessage(message);
}

}  // namespace pelmora
