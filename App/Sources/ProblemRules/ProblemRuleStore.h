// A window's overrides of the problem-rule catalogue (enabled, severity, threshold per rule
// identifier), kept in "org.pelmora.ProblemRuleSettings.v1" as compact JSON bytes and read once
// at creation. Keys that name no catalogue rule are kept and written back unchanged.
//
// GUI thread only. Assigning an equal map is silent. A stored value that no longer decodes is
// moved to a dated key at creation and the user told once, instead of being overwritten by the
// next persist().
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

#include <Common/Preferences.h>
#include <ProblemRules/ProblemRule.h>
#include <ProblemRules/ProblemRuleSetting.h>

namespace pelmora {

class ProblemRuleStore : public QObject {
    Q_OBJECT

public:
    explicit ProblemRuleStore(QObject* parent = nullptr);

    const ProblemRuleSettings& settings() const noexcept { return settings_; }
    // Replaces all entries; the assigner calls persist() afterwards.
    void setSettings(const ProblemRuleSettings& settings);

    const std::optional<QString>& lastMessage() const noexcept { return lastMessage_; }

    // The rule's own threshold if its entry has one, else the catalogue's default, else 0.
    std::int64_t threshold(const ProblemRule& rule) const;

    void persist();

signals:
    void settingsChanged();
    void lastMessageChanged();

private:
    Preferences preferences_;
    ProblemRuleSettings settings_;
    std::optional<QString> lastMessage_;
};

}  // namespace pelmora
