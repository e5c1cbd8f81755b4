// What the crawl settings sheet needs of its window, and nothing more: the window's settings,
// profile and problem-rule stores, the start-address text (for the host of the password
// accounts) and the four profile actions with the window's semantics. The sheet never reaches
// further into the window, so it can be built, shown and tested without one.
//
// GUI thread only. `startURLChanged` tells the sheet that the password accounts may have
// changed; the stores' own signals tell it everything else.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace pelmora {

class CrawlProfileStore;
class CrawlSettingsStore;
class ProblemRuleStore;

class CrawlSettingsHost : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~CrawlSettingsHost() override = default;

    virtual CrawlSettingsStore& crawlSettingsStore() = 0;
    virtual CrawlProfileStore& profileStore() = 0;
    virtual ProblemRuleStore& problemRuleStore() = 0;

    // The window's start address as typed.
    virtual QString startURL() const = 0;

    // A new profile from the current settings and rule overrides; it becomes the active one.
    virtual void saveProfile(const std::string& name) = 0;
    // A known id: its settings and overrides replace the window's (both persisted) and it
    // becomes active. No id or an unknown one: only the active profile is cleared.
    virtual void applyProfile(const std::optional<std::string>& id) = 0;
    virtual bool activeProfileIsModified() const = 0;
    virtual void updateActiveProfile() = 0;

signals:
    void startURLChanged();
};

// The host over a window's three stores; the window keeps the start address current through
// setStartURL and learns of applied profiles through `problemRulesApplied` (to recount its
// problems).
class CrawlSettingsStoresHost final : public CrawlSettingsHost {
    Q_OBJECT

public:
    CrawlSettingsStoresHost(CrawlSettingsStore& settings, CrawlProfileStore& profiles, ProblemRuleStore& rules,
                            QObject* parent = nullptr);

    CrawlSettingsStore& crawlSettingsStore() override { return settings_; }
    CrawlProfileStore& profileStore() override { return profiles_; }
    ProblemRuleStore& problemRuleStore() override { return rules_; }

    QString startURL() const override { return startURL_; }
    void setStartURL(const QString& text);

    void saveProfile(const std::string& name) override;
    void applyProfile(const std::optional<std::string>& id) override;
    bool activeProfileIsModified() const override;
    void updateActiveProfile() override;

    std::function<void()> problemRulesApplied;

private:
    CrawlSettingsStore& settings_;
    CrawlProfileStore& profiles_;
    ProblemRuleStore& rules_;
    QString startURL_;
};

}  // namespace pelmora
