/*
 * Joins a window's settings, profile and problem-rule stores into the few actions the sheet calls.
 * Saving, comparing and updating hand the current values of both settings stores to the profile
 * store; applying goes the other way, from a profile into both. The start address is held here as
 * plain text and announced when it changes.
 */
#include <CrawlSettings/CrawlSettingsHost.h>

#include <algorithm>

#include <CrawlSettings/CrawlProfileStore.h>
#include <CrawlSettings/CrawlSettingsStore.h>
#include <ProblemRules/ProblemRuleStore.h>

namespace pelmora {

CrawlSettingsStoresHost::CrawlSettingsStoresHost(CrawlSettingsStore& settings, CrawlProfileStore& profiles,
                                                 ProblemRuleStore& rules, QObject* parent)
    : CrawlSettingsHost(parent), settings_(settings), profiles_(profiles), rules_(rules) {}

void CrawlSettingsStoresHost::setStartURL(const QString& text) {
    if (text == startURL_) return;
    // Assigned before the signal, since a receiver reads the address back through startURL().
    startURL_ = text;
    emit startURLChanged();
}

void CrawlSettingsStoresHost::saveProfile(const std::string& name) {
    profiles_.add(name, settings_.settings(), rules_.settings());
}

void CrawlSettingsStoresHost::applyProfile(const std::optional<std::string>& id) {
    const auto& list = profiles_.profiles();
    const auto found =
        id ? std::find_if(list.begin(), list.end(), [&](const CrawlProfile& p) { return p.id == *id; }) : list.end();
    // No id and an unknown id both end here; settings and rules stay as they are, so the callback
    // is not run.
    if (found == list.end()) {
        profiles_.setActiveID(std::nullopt);
        profiles_.persist();
        return;
    }
    // Copied first: the assignments below notify observers that may read the profile list.
    const CrawlProfile profile = *found;
    settings_.setSettings(profile.crawl);
    settings_.persist();
    rules_.setSettings(profile.problemRules);
    rules_.persist();
    profiles_.setActiveID(profile.id);
    profiles_.persist();
    // Comes last, so the callback finds all three stores updated. It may be unset, and calling an
    // empty std::function would throw.
    if (problemRulesApplied) problemRulesApplied();
}

bool CrawlSettingsStoresHost::activeProfileIsModified() const {
    return profiles_.isModified(settings_.settings(), rules_.settings());
}

void CrawlSettingsStoresHost::updateActiveProfile() {
    profiles_.updateActive(settings_.settings(), rules_.settings());
}

}  // namespace pelmora
