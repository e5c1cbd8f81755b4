// A window's named crawl profiles, which one is active, and the status text of its last
// operation. Both preference keys ("org.pelmora.CrawlProfiles.v1": compact JSON bytes of the
// list; "org.pelmora.CrawlProfiles.active.v1": the active id, removed when none is active) are
// read once at creation and written by persist() after every change.
//
// GUI thread only. Signals fire only on a real change. Operations that do nothing (unknown id,
// no active profile, cancelled dialog) leave lastMessage alone. A stored list that no longer
// decodes is moved to a dated key at creation and the user told once, instead of being
// overwritten by the next persist().
#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include <CrawlSettings/CrawlProfile.h>
#include <Common/Preferences.h>

namespace pelmora {

class FileDialogs;

class CrawlProfileStore : public QObject {
    Q_OBJECT

public:
    explicit CrawlProfileStore(FileDialogs& dialogs, QObject* parent = nullptr);

    const std::vector<CrawlProfile>& profiles() const noexcept { return profiles_; }
    void setProfiles(const std::vector<CrawlProfile>& profiles);
    // The active profile's id (upper-case UUID text).
    const std::optional<std::string>& activeID() const noexcept { return activeID_; }
    void setActiveID(const std::optional<std::string>& id);
    const std::optional<QString>& lastMessage() const noexcept { return lastMessage_; }
    void setLastMessage(const std::optional<QString>& message);

    // The first profile with the active id, if any.
    const CrawlProfile* active() const;
    // Whether the given settings or overrides differ from the active profile; false without one.
    bool isModified(const CrawlSettings& crawl, const ProblemRuleSettings& problemRules) const;

    // Appends a new profile (a fresh id, the name unchanged) and makes it active.
    void add(const std::string& name, const CrawlSettings& crawl, const ProblemRuleSettings& problemRules);
    // Overwrites the active profile's settings and overrides.
    void updateActive(const CrawlSettings& crawl, const ProblemRuleSettings& problemRules);
    // Removes the first profile with this id ("delete" in the callers' wording); the window's
    // settings stay as they are.
    void remove(std::string id);

    void persist();

    // Save dialog "Profile exportieren"; none to export: a message, no dialog.
    void exportToFile();
    // Open dialog "Profile laden"; merges by id, replacing in place. `current` is the window's
    // current settings: a new profile takes its WARC and screenshot locations, a replacing one
    // those of the profile it replaces.
    void importFromFile(const CrawlSettings& current);

signals:
    void profilesChanged();
    void activeIDChanged();
    void lastMessageChanged();

private:
    void load();

    FileDialogs& dialogs_;
    Preferences preferences_;
    std::vector<CrawlProfile> profiles_;
    std::optional<std::string> activeID_;
    std::optional<QString> lastMessage_;
};

}  // namespace pelmora
