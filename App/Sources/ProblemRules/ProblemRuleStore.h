// A window's overrides of the problem-rule catalogue (enabled, severity, threshold per rule
// identifier), kept in "org.pelmora.ProblemRuleSettings.v1" as compact JSON bytes and read once
// at creation. Keys that name no catalogue rule are kept, written back, exported and imported
// unchanged; no reader looks them up, so they never take effect.
//
// GUI thread only. Signals fire only on a real change (an equal map or an equal message is
// stored silently). Every mutating operation persists at once, even when nothing changed, so
// the stored value always follows the last operation. A stored value that no longer decodes is
// moved to a dated key at creation and the user told once, instead of being overwritten by the
// next persist().
//
// Export and import run inside the call on the GUI thread: the dialog, then the file. A
// cancelled dialog changes nothing, the message included; a failed import leaves both the map
// and the stored value as they were.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include <Common/Preferences.h>
#include <ProblemRules/ProblemRule.h>
#include <ProblemRules/ProblemRuleSetting.h>

namespace pelmora {

class FileDialogs;

class ProblemRuleStore : public QObject {
    Q_OBJECT

public:
    // `dialogs` must outlive the store (the window model hands over its own).
    explicit ProblemRuleStore(FileDialogs& dialogs, QObject* parent = nullptr);

    const ProblemRuleSettings& settings() const noexcept { return settings_; }
    // Replaces all entries; the assigner calls persist() afterwards.
    void setSettings(const ProblemRuleSettings& settings);

    const std::optional<QString>& lastMessage() const noexcept { return lastMessage_; }
    void setLastMessage(const std::optional<QString>& message);

    // The rule's own threshold if its entry has one, else the catalogue's default, else 0.
    std::int64_t threshold(const ProblemRule& rule) const;

    // Each writes the rule's whole entry: the given field, the others from the entry, or
    // without one from the catalogue (enabled, default severity, default threshold if any).
    // A value set back to the catalogue's keeps the entry. Values are stored as given.
    void setEnabled(bool enabled, const ProblemRule& rule);
    void setSeverity(ProblemRule::Severity severity, const ProblemRule& rule);
    void setThreshold(std::int64_t threshold, const ProblemRule& rule);
    // Removes the rule's entry (persists even when there was none).
    void resetToDefault(const ProblemRule& rule);
    // Empties the map: "Alle Regeln auf Vorgaben zurückgesetzt."
    void resetAllToDefaults();

    // Save dialog "Regel-Konfiguration exportieren" ("problemregeln.json", JSON only), then
    // exportTo.
    void exportToFile();
    // Open dialog "Regel-Konfiguration laden" (JSON only), then importFrom.
    void importFromFile();
    // Writes {"settings": …, "version": 1} pretty-printed with sorted keys, replacing `path`
    // whole; "Konfiguration gespeichert: <file>." or "Speichern fehlgeschlagen: <why>".
    void exportTo(const QString& path);
    // Reads the file strictly ("settings" an object and "version" an integer, both required,
    // the version's value not compared) and replaces the whole map, then persists;
    // "Konfiguration geladen: <file>." or "Laden fehlgeschlagen: <why>".
    void importFrom(const QString& path);

    // The export file's bytes for `settings`.
    static std::string exportJSON(const ProblemRuleSettings& settings);
    // The map an export file holds. Throws JSONDecodingError or nlohmann's parse error.
    static ProblemRuleSettings decodeExportFile(const std::string& bytes);

    void persist();

signals:
    void settingsChanged();
    void lastMessageChanged();

private:
    // The entry as it is, or the one the catalogue implies.
    ProblemRuleSetting currentEntry(const ProblemRule& rule) const;
    void writeEntry(const ProblemRule& rule, const ProblemRuleSetting& entry);

    FileDialogs& dialogs_;
    Preferences preferences_;
    ProblemRuleSettings settings_;
    std::optional<QString> lastMessage_;
};

}  // namespace pelmora
