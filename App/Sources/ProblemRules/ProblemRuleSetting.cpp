/*
 * Converts rule overrides to and from JSON and merges them with the catalogue's values. Reading is
 * all or nothing: the first bad entry throws, and no partial map is returned. Merging starts from
 * the defaults and lays the override over them.
 */
#include <ProblemRules/ProblemRuleSetting.h>

#include <nlohmann/json.hpp>

#include <Common/JSONFields.h>
#include <Common/JSONWriter.h>

namespace pelmora {

void ProblemRuleSetting::write(JSONWriter& w) const {
    w.beginObject();
    w.member("enabled", enabled);
    w.member("severity", static_cast<std::int64_t>(severity));
    // An absent threshold is left out, not written as null or 0, so reading it back gives an
    // absent one again.
    if (threshold) {
        w.member("threshold", *threshold);
    }
    w.endObject();
}

ProblemRuleSetting ProblemRuleSetting::fromJSON(const nlohmann::json& value, const std::string& path) {
    const JSONFields f(value, path);
    ProblemRuleSetting setting;
    setting.enabled = f.requireBool("enabled");
    const auto severity = ProblemRule::severity(f.requireInt("severity"));
    if (!severity) {
        throw JSONDecodingError::dataCorrupted(f.childPath("severity"));
    }
    setting.severity = *severity;
    setting.threshold = f.optionalInt("threshold");
    return setting;
}

EffectiveRule effectiveRule(const ProblemRule& rule, const ProblemRuleSettings& settings) {
    EffectiveRule effective{true, rule.defaultSeverity, rule.defaultThreshold.value_or(0)};
    const auto found = settings.find(rule.id);
    if (found == settings.end()) {
        return effective;
    }
    effective.enabled = found->second.enabled;
    effective.severity = found->second.severity;
    // Flag and severity always come from the entry, the threshold only if it has one. For "slow",
    // an entry without a threshold keeps the catalogue's 300.
    if (found->second.threshold) {
        effective.threshold = *found->second.threshold;
    }
    return effective;
}

void writeProblemRuleSettings(JSONWriter& w, const ProblemRuleSettings& settings) {
    w.beginObject();
    for (const auto& [id, setting] : settings) {
        w.key(id);
        setting.write(w);
    }
    w.endObject();
}

ProblemRuleSettings problemRuleSettingsFromJSON(const nlohmann::json& value, const std::string& path) {
    if (!value.is_object()) {
        throw JSONDecodingError::typeMismatch(path);
    }
    ProblemRuleSettings out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        // Builds the path named in errors: "slow" under "settings" becomes "settings.slow", and at
        // the top level just "slow", without a leading dot.
        const std::string childPath = path.empty() ? it.key() : path + "." + it.key();
        out.emplace(it.key(), ProblemRuleSetting::fromJSON(it.value(), childPath));
    }
    return out;
}

}  // namespace pelmora
