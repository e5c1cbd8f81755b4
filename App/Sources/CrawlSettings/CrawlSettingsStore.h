// A window's current crawl settings and the status text of its last export, import or reset.
// Kept in the preference value "org.pelmora.CrawlSettings.v1" as compact JSON bytes; every
// change is followed by persist() (the settings sheet writes through per keystroke).
//
// GUI thread only. Signals fire only on a real change: an equal record (rule ids included) or
// an equal text is stored silently. Creation reads the stored value tolerantly and writes
// nothing; a stored value that no longer decodes is moved to a dated key and the user told once.
//
// Files chosen by the user never decide where the application writes: an import keeps the
// current WARC and screenshot locations.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

#include <CrawlSettings/CrawlSettings.h>
#include <Common/Preferences.h>

namespace pelmora {

class FileDialogs;

class CrawlSettingsStore : public QObject {
    Q_OBJECT

public:
    explicit CrawlSettingsStore(FileDialogs& dialogs, QObject* parent = nullptr);

    const CrawlSettings& settings() const noexcept { return settings_; }
    // Does not persist.
    void setSettings(const CrawlSettings& settings);

    const std::optional<QString>& lastMessage() const noexcept { return lastMessage_; }
    void setLastMessage(const std::optional<QString>& message);

    // Writes the current settings as compact JSON bytes.
    void persist();

    // Save dialog "Crawl-Konfiguration exportieren"; reports in lastMessage.
    void exportToFile();
    // Open dialog "Crawl-Konfiguration laden": tolerant reading, then assign, persist, report.
    void importFromFile();

signals:
    void settingsChanged();
    void lastMessageChanged();

private:
    FileDialogs& dialogs_;
    Preferences preferences_;
    CrawlSettings settings_;
    std::optional<QString> lastMessage_;
};

// The text that tells the user that locations from a file were not taken over.
QString keptLocationsNotice();

// Takes the WARC and screenshot locations of `current` into `imported`; true when one differed.
bool keepWriteLocations(CrawlSettings& imported, const CrawlSettings& current);

}  // namespace pelmora
