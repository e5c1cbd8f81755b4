/*
 * Keeps the user's rule overrides in memory, saves them in the preferences and moves them to and
 * from files. An edit of one rule takes its current entry, changes one field and writes the entry
 * back, which signals a change and then saves. An import goes through decoding, replacing, saving
 * and a status message, in that order. Results meant for the user end up in one last message.
 */
#include <ProblemRules/ProblemRuleStore.h>

#include <QFile>
#include <QFileInfo>

#include <variant>

#include <nlohmann/json.hpp>

#include <Common/FileDialogs.h>
#include <Common/JSONFields.h>
#include <Common/JSONWriter.h>
#include <Common/UserFiles.h>

namespace pelmora {

namespace {

// Written into every export; readers accept any integer.
constexpr std::int64_t exportFileVersion = 1;

}  // namespace

// Loads the saved overrides; without a usable stored value the map stays empty and every rule
// follows the catalogue. The message is passed as the plain field, since nobody can be connected
// to the signals of an object still under construction.
ProblemRuleStore::ProblemRuleStore(FileDialogs& dialogs, QObject* parent) : QObject(parent), dialogs_(dialogs) {
    auto decode = [](std::string_view bytes) { return problemRuleSettingsFromJSON(parseUserJSON(bytes), ""); };
    if (auto stored = preferences_.decodeOrSetAside(Preferences::problemRuleSettingsKey, decode,
                                                    QStringLiteral("Regel-Einstellungen"), lastMessage_)) {
        settings_ = std::move(*stored);
    }
}

// Replaces the whole map in memory and signals only a real difference. It does not save; a caller
// that wants the change kept must call persist() afterwards, as importFrom() does.
void ProblemRuleStore::setSettings(const ProblemRuleSettings& settings) {
    if (settings == settings_) {
        return;
    }
    settings_ = settings;
    emit settingsChanged();
}

// Setting the same text twice in a row emits no second signal.
void ProblemRuleStore::setLastMessage(const std::optional<QString>& message) {
    if (message == lastMessage_) {
        return;
    }
    lastMessage_ = message;
    emit lastMessageChanged();
}

std::int64_t ProblemRuleStore::threshold(const ProblemRule& rule) const {
    return effectiveRule(rule, settings_).threshold;
}

// Without an entry this gives a full one built from the catalogue. Changing one field therefore
// also stores the others: disabling "slow" for the first time stores its severity and the
// threshold 300 with it, and these then no longer follow the catalogue.
ProblemRuleSetting ProblemRuleStore::currentEntry(const ProblemRule& rule) const {
    const auto found = settings_.find(rule.id);
    if (found != settings_.end()) {
        return found->second;
    }
    return {true, rule.defaultSeverity, rule.defaultThreshold};
}

// A new entry counts as a change even if it equals the defaults. The signal goes out before
// persist(), so directly connected listeners must read this store, not the preferences, which
// still hold the previous state. Saving happens even when nothing changed.
void ProblemRuleStore::writeEntry(const ProblemRule& rule, const ProblemRuleSetting& entry) {
    const auto [slot, inserted] = settings_.try_emplace(rule.id, entry);
    if (inserted || slot->second != entry) {
        slot->second = entry;
        emit settingsChanged();
    }
    persist();
}

void ProblemRuleStore::setEnabled(bool enabled, const ProblemRule& rule) {
    ProblemRuleSetting entry = currentEntry(rule);
    entry.enabled = enabled;
    writeEntry(rule, entry);
}

void ProblemRuleStore::setSeverity(ProblemRule::Severity severity, const ProblemRule& rule) {
    ProblemRuleSetting entry = currentEntry(rule);
    entry.severity = severity;
    writeEntry(rule, entry);
}

// The value is stored as given, without a range check; ProblemRule::apply() limits it when the
// rule runs.
void ProblemRuleStore::setThreshold(std::int64_t threshold, const ProblemRule& rule) {
    ProblemRuleSetting entry = currentEntry(rule);
    entry.threshold = threshold;
    writeEntry(rule, entry);
}

// Removes the entry instead of writing the default values into it, so the rule follows the
// catalogue again.
void ProblemRuleStore::resetToDefault(const ProblemRule& rule) {
    if (settings_.erase(rule.id) > 0) {
        emit settingsChanged();
    }
    persist();
}

void ProblemRuleStore::resetAllToDefaults() {
    if (!settings_.empty()) {
        settings_.clear();
        emit settingsChanged();
    }
    persist();
    setLastMessage(QStringLiteral("Alle Regeln auf Vorgaben zurückgesetzt."));
}

std::string ProblemRuleStore::exportJSON(const ProblemRuleSettings& settings) {
    // Keys in ascending order at every level: "settings" before "version", rule ids sorted by
    // the map, each entry's members written in sorted order by ProblemRuleSetting.
    JSONWriter w(JSONWriter::Style::pretty);
    w.beginObject();
    w.key("settings");
    writeProblemRuleSettings(w, settings);
    w.member("version", exportFileVersion);
    w.endObject();
    std::string bytes = w.take();
    bytes.push_back('\n');
    return bytes;
}

// The inverse of exportJSON(), throwing on malformed input. The path "settings" is passed on so
// that errors in an entry name their place in the file.
ProblemRuleSettings ProblemRuleStore::decodeExportFile(const std::string& bytes) {
    const nlohmann::json document = parseUserJSON(bytes);
    const JSONFields f(document, "");
    (void)f.requireInt("version");  // required and whole, but any version is read
    return problemRuleSettingsFromJSON(f.requireObject("settings"), "settings");
}

// A cancelled dialog returns quietly and leaves the last message as it was; importFromFile() does
// the same.
void ProblemRuleStore::exportToFile() {
    const auto path = dialogs_.saveFile(QStringLiteral("Regel-Konfiguration exportieren"),
                                        QStringLiteral("problemregeln.json"), FileDialogs::jsonOnly());
    if (!path || path->isEmpty()) {
        return;
    }
    exportTo(*path);
}

void ProblemRuleStore::importFromFile() {
    const auto path = dialogs_.openFile(QStringLiteral("Regel-Konfiguration laden"), FileDialogs::jsonOnly());
    if (!path || path->isEmpty()) {
        return;
    }
    importFrom(*path);
}

// Writes the overrides held in memory. Rules without an entry do not appear in the file.
void ProblemRuleStore::exportTo(const QString& path) {
    const auto written = UserFiles::writeReplacing(QFile::encodeName(path).toStdString(), exportJSON(settings_));
    if (const auto* failure = std::get_if<UserFiles::Failure>(&written)) {
        setLastMessage(QStringLiteral("Speichern fehlgeschlagen: ") + QString::fromStdString(failure->description));
        return;
    }
    setLastMessage(QStringLiteral("Konfiguration gespeichert: ") + QFileInfo(path).fileName() + QStringLiteral("."));
}

void ProblemRuleStore::importFrom(const QString& path) {
    const auto read = UserFiles::read(QFile::encodeName(path).toStdString());
    if (const auto* failure = std::get_if<UserFiles::Failure>(&read)) {
        setLastMessage(QStringLiteral("Laden fehlgeschlagen: ") + QString::fromStdString(failure->description));
        return;
    }
    // Decoded into a local first, so a file that cannot be read or parsed leaves the current
    // settings untouched.
    ProblemRuleSettings imported;
    try {
        imported = decodeExportFile(std::get<std::string>(read));
    } catch (const std::exception& error) {
        setLastMessage(QStringLiteral("Laden fehlgeschlagen: ") + QString::fromUtf8(error.what()));
        return;
    }
    // The imported map replaces the old one and is not merged into it: an override missing from
    // the file is gone afterwards.
    setSettings(imported);
    persist();
    setLastMessage(QStringLiteral("Konfiguration geladen: ") + QFileInfo(path).fileName() + QStringLiteral("."));
}

// Saves the bare map, without the "version" and "settings" wrapper of an export file, in the form
// the constructor decodes. An empty map is saved as an empty object.
void ProblemRuleStore::persist() {
    JSONWriter w(JSONWriter::Style::compact);
    writeProblemRuleSettings(w, settings_);
    const std::string bytes = w.take();
    preferences_.setBytes(Preferences::problemRuleSettingsKey, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace pelmora
