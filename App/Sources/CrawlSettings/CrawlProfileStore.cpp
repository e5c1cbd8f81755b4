/*
 * Holds the crawl profiles in memory, mirrors them into the preferences and exchanges them with
 * user files. Adding, updating, removing and importing share one order: change the list, signal
 * it, write the preferences, and set the status text last. The plain setters change memory and
 * signal only, so a caller that uses them directly must call persist() to keep the change. The
 * active profile is held as an id and looked up in the list on each use, so a reallocated or
 * replaced list leaves no stale pointer behind.
 */
#include <CrawlSettings/CrawlProfileStore.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <variant>

#include <CrawlSettings/CrawlSettingsStore.h>
#include <Common/FileDialogs.h>
#include <Common/JSONFields.h>
#include <Common/UserFiles.h>

namespace pelmora {

namespace {

QString inGermanQuotes(const std::string& name) {
    return QStringLiteral("„") + QString::fromStdString(name) + QStringLiteral("“");
}

}  // namespace

CrawlProfileStore::CrawlProfileStore(FileDialogs& dialogs, QObject* parent) : QObject(parent), dialogs_(dialogs) {
    load();
}

// Runs from the constructor, before a listener can be connected, so it fills the members directly
// instead of going through the signalling setters.
void CrawlProfileStore::load() {
    // A list a later version wrote (or damaged bytes) would be lost at the next persist(): it is
    // kept aside instead.
    if (auto stored = preferences_.decodeOrSetAside(Preferences::crawlProfilesKey, CrawlProfile::listFromJSON,
                                                    QStringLiteral("Profile"), lastMessage_)) {
        profiles_ = std::move(*stored);
    }
    // Needs the list loaded above: the stored id counts only if it is UUID text and names a loaded
    // profile. Otherwise no profile is active, and the next persist() removes the key.
    if (const auto stored = preferences_.string(Preferences::activeCrawlProfileKey)) {
        const auto id = canonicalUUID(stored->toStdString());
        if (id && std::any_of(profiles_.begin(), profiles_.end(), [&](const CrawlProfile& p) { return p.id == *id; })) {
            activeID_ = id;
        }
    }
}

// Compares the whole list, order included. The active id is not touched: if the new list no longer
// holds it, active() returns nullptr.
void CrawlProfileStore::setProfiles(const std::vector<CrawlProfile>& profiles) {
    if (profiles == profiles_) {
        return;
    }
    profiles_ = profiles;
    emit profilesChanged();
}

// The id is not checked against the list; an unknown one is stored and active() then finds
// nothing.
void CrawlProfileStore::setActiveID(const std::optional<std::string>& id) {
    if (id == activeID_) {
        return;
    }
    activeID_ = id;
    emit activeIDChanged();
}

void CrawlProfileStore::setLastMessage(const std::optional<QString>& message) {
    if (message == lastMessage_) {
        return;
    }
    lastMessage_ = message;
    emit lastMessageChanged();
}

// The pointer leads into profiles_, so use it only until the list next changes.
const CrawlProfile* CrawlProfileStore::active() const {
    if (!activeID_) {
        return nullptr;
    }
    const auto found =
        std::find_if(profiles_.begin(), profiles_.end(), [&](const CrawlProfile& p) { return p.id == *activeID_; });
    return found == profiles_.end() ? nullptr : &*found;
}

// Rule ids take part in the comparison: a crawl rule deleted and typed in again with the same text
// counts as a modification.
bool CrawlProfileStore::isModified(const CrawlSettings& crawl, const ProblemRuleSettings& problemRules) const {
    const CrawlProfile* profile = active();
    if (profile == nullptr) {
        return false;
    }
    return !(crawl == profile->crawl && problemRules == profile->problemRules);
}

void CrawlProfileStore::add(const std::string& name, const CrawlSettings& crawl, const ProblemRuleSettings& problemRules) {
    CrawlProfile profile;
    profile.name = name;
    profile.crawl = crawl;
    profile.problemRules = problemRules;
    // Copied before the move below, which leaves the profile's strings in an unspecified state.
    const std::string id = profile.id;
    profiles_.push_back(std::move(profile));
    emit profilesChanged();
    // Comes after the profile is in the list, so a listener that calls active() on this signal
    // finds it.
    setActiveID(id);
    persist();
    setLastMessage(QStringLiteral("Profil ") + inGermanQuotes(name) + QStringLiteral(" angelegt."));
}

void CrawlProfileStore::updateActive(const CrawlSettings& crawl, const ProblemRuleSettings& problemRules) {
    if (active() == nullptr) {
        return;
    }
    // Searched again because active() gives only const access. Its non-null result proves that
    // activeID_ is set and that this search succeeds, so no end check follows.
    auto found =
        std::find_if(profiles_.begin(), profiles_.end(), [&](const CrawlProfile& p) { return p.id == *activeID_; });
    // Has to be worked out before the assignments, which make both sides equal. An unchanged
    // profile is still persisted and reported, only without the signal.
    const bool changed = found->crawl != crawl || found->problemRules != problemRules;
    found->crawl = crawl;
    found->problemRules = problemRules;
    if (changed) {
        emit profilesChanged();
    }
    persist();
    setLastMessage(QStringLiteral("Profil ") + inGermanQuotes(found->name) + QStringLiteral(" aktualisiert."));
}

void CrawlProfileStore::remove(std::string id) {
    // By value: callers pass ids that live in the list this erases from.
    const auto found = std::find_if(profiles_.begin(), profiles_.end(), [&](const CrawlProfile& p) { return p.id == id; });
    if (found == profiles_.end()) {
        return;
    }
    // Copied because erase destroys the element, while the message at the end still needs its
    // name.
    const std::string name = found->name;
    profiles_.erase(found);
    emit profilesChanged();
    if (activeID_ == id) {
        setActiveID(std::nullopt);
    }
    persist();
    setLastMessage(QStringLiteral("Profil ") + inGermanQuotes(name) +
                   QStringLiteral(" gelöscht. Die Einstellungen bleiben unverändert."));
}

void CrawlProfileStore::persist() {
    const std::string bytes = CrawlProfile::listJSON(profiles_);
    preferences_.setBytes(Preferences::crawlProfilesKey, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // With no active profile the key is removed, not left holding an old id that the next load()
    // would make active again.
    if (activeID_) {
        preferences_.setString(Preferences::activeCrawlProfileKey, QString::fromStdString(*activeID_));
    } else {
        preferences_.remove(Preferences::activeCrawlProfileKey);
    }
}

void CrawlProfileStore::exportToFile() {
    if (profiles_.empty()) {
        setLastMessage(QStringLiteral("Keine Profile zum Speichern."));
        return;
    }
    const auto path = dialogs_.saveFile(QStringLiteral("Profile exportieren"), QStringLiteral("crawl-profile.json"),
                                        FileDialogs::jsonOnly());
    if (!path || path->isEmpty()) {
        return;
    }
    // Exports the list in memory, not the stored bytes. The path is converted to the encoding the
    // platform uses for file names.
    const auto written = UserFiles::writeReplacing(QFile::encodeName(*path).toStdString(), CrawlProfile::fileJSON(profiles_));
    if (const auto* failure = std::get_if<UserFiles::Failure>(&written)) {
        setLastMessage(QStringLiteral("Speichern fehlgeschlagen: ") + QString::fromStdString(failure->description));
        return;
    }
    setLastMessage(QString::number(profiles_.size()) + QStringLiteral(" Profile gespeichert: ") +
                   QFileInfo(*path).fileName() + QStringLiteral("."));
}

void CrawlProfileStore::importFromFile(const CrawlSettings& current) {
    const auto path = dialogs_.openFile(QStringLiteral("Profile laden"), FileDialogs::jsonOnly());
    if (!path || path->isEmpty()) {
        return;
    }
    const auto read = UserFiles::read(QFile::encodeName(*path).toStdString());
    if (const auto* failure = std::get_if<UserFiles::Failure>(&read)) {
        setLastMessage(QStringLiteral("Laden fehlgeschlagen: ") + QString::fromStdString(failure->description));
        return;
    }
    // The whole file is decoded before anything is merged, so a failure leaves the list and the
    // preferences as they were.
    std::vector<CrawlProfile> imported;
    try {
        imported = CrawlProfile::profilesFromFile(std::get<std::string>(read));
    } catch (const std::exception& error) {
        setLastMessage(QStringLiteral("Laden fehlgeschlagen: ") + QString::fromUtf8(error.what()));
        return;
    }
    std::vector<CrawlProfile> merged = profiles_;
    // With A in the list and a file holding A, B and B, this ends with one added and two replaced.
    int added = 0;
    int replaced = 0;
    bool locationsDropped = false;
    for (CrawlProfile& profile : imported) {
        // The first match in the list as it stands, which already holds this file's earlier
        // profiles: the same new id twice is one addition and one replacement.
        auto found =
            std::find_if(merged.begin(), merged.end(), [&](const CrawlProfile& p) { return p.id == profile.id; });
        if (found != merged.end()) {
            // Must run before the move, which overwrites the locations to be kept. The operator |=
            // evaluates its right side each time; a short-circuiting || would skip the call for
            // later profiles once the flag is true.
            locationsDropped |= keepWriteLocations(profile.crawl, found->crawl);
            *found = std::move(profile);
            ++replaced;
        } else {
            locationsDropped |= keepWriteLocations(profile.crawl, current);
            merged.push_back(std::move(profile));
            ++added;
        }
    }
    // Merging in a copy gives one signal for the whole import, and none if nothing differs. The
    // active id stays, so a replaced active profile remains active with its imported content.
    setProfiles(merged);
    persist();
    QString message = QString::number(added) + QStringLiteral(" Profile hinzugefügt, ") + QString::number(replaced) +
                      QStringLiteral(" ersetzt.");
    if (locationsDropped) {
        message += keptLocationsNotice();
    }
    setLastMessage(message);
}

}  // namespace pelmora
