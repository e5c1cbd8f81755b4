// The user's override of one problem rule, and its JSON object {"enabled", "severity" (0, 1 or
// 2), "threshold" (only when present)}, used alike by the rule store, its export file and the
// crawl profiles.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include <ProblemRules/ProblemRule.h>

namespace pelmora {

class JSONWriter;

struct ProblemRuleSetting {
    bool enabled = true;
    ProblemRule::Severity severity = ProblemRule::Severity::warning;
    std::optional<std::int64_t> threshold;  // in the rule's unit; absent: none of its own

    friend bool operator==(const ProblemRuleSetting&, const ProblemRuleSetting&) = default;

    void write(JSONWriter& writer) const;
    // Strict: "enabled" and "severity" required, any severity but 0, 1, 2 fails, a missing or
    // null "threshold" is absent, unknown keys ignored. Throws JSONDecodingError.
    static ProblemRuleSetting fromJSON(const nlohmann::json& value, const std::string& path);
};

// Rule identifier → override.
using ProblemRuleSettings = std::map<std::string, ProblemRuleSetting>;

// What a catalogue rule does under the user's overrides. Every reader (sidebar, counts, grid
// filter, inspector) derives it here, so they never disagree about a rule.
struct EffectiveRule {
    bool enabled = true;
    ProblemRule::Severity severity = ProblemRule::Severity::notice;
    std::int64_t threshold = 0;

    friend bool operator==(const EffectiveRule&, const EffectiveRule&) = default;
};

// With an entry: its flag and severity, its threshold if present; otherwise (and for a missing
// threshold) the catalogue's values, a rule without a default threshold counting 0.
EffectiveRule effectiveRule(const ProblemRule& rule, const ProblemRuleSettings& settings);

// One object, members in ascending identifier order.
void writeProblemRuleSettings(JSONWriter& writer, const ProblemRuleSettings& settings);
ProblemRuleSettings problemRuleSettingsFromJSON(const nlohmann::json& value, const std::string& path);

}  // namespace pelmora
