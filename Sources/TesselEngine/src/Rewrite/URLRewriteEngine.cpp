/*
 * Runs URLs through an ordered list of rewrite rules, where a rule sees the text its predecessors
 * left. The constructor compiles the patterns once, and both apply() and dryRun() go through
 * applyRules(), which reports the URL as unchanged, rewritten, or broken by a certain rule.
 * Timeouts are remembered in the compiled patterns, where dryRun() looks them up and
 * takeTimedOutPatterns() collects them.
 */
#include "TesselEngine/URLRewriteEngine.h"

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>

namespace tessel::engine {

using core::NormalizationPolicy;
using core::NormalizedURL;
using core::URLNormalizer;

std::optional<NormalizedURL> URLRewriteEngine::Outcome::usableURL() const {
    switch (kind()) {
        case Kind::unchanged: return std::get<Unchanged>(value).url;
        case Kind::rewritten: return std::get<Rewritten>(value).to;
        case Kind::broken: break;
    }
    return std::nullopt;
}

URLRewriteEngine::URLRewriteEngine(const std::vector<URLRewriteRule>& rules) {
    rules_.reserve(rules.size());
    // A pattern that does not compile is kept as a null expression, so the rule breaks the URLs
    // that reach it instead of being skipped silently.
    for (const auto& rule : rules) rules_.push_back({rule, UserPattern::tryCompile(rule.pattern)});
}

// Passing false gives a pattern that timed out on one URL a fresh try on the next.
URLRewriteEngine::Outcome URLRewriteEngine::apply(const NormalizedURL& url) const { return applyRules(url, false); }

URLRewriteEngine::Outcome URLRewriteEngine::applyRules(const NormalizedURL& url, bool skipTimedOut) const {
    if (rules_.empty()) return Outcome::unchanged(url);
    const auto& policy = NormalizationPolicy::crawl();
    std::string current = url.absoluteString();
    bool changed = false;
    for (const auto& compiled : rules_) {
        if (!compiled.expression || (skipTimedOut && compiled.expression->hasTimedOut()))
            return Outcome::broken({compiled.rule, current, current});
        auto result = compiled.expression->replaceAll(current, compiled.rule.replacement);
        if (!result) return Outcome::broken({compiled.rule, current, current});  // time limit or template error
        // Equal text needs no validity check and does not count as a change.
        if (*result == current) continue;
        // Checks that the text is still a URL, but passes it on as the rule wrote it; the
        // normalised form is made once, after the last rule.
        if (!URLNormalizer::tryNormalize(*result, policy)) return Outcome::broken({compiled.rule, current, *result});
        current = std::move(*result);
        changed = true;
    }
    if (!changed) return Outcome::unchanged(url);
    auto to = URLNormalizer::tryNormalize(current, policy);
    if (!to) return Outcome::unchanged(url);
    return Outcome::rewritten(url, std::move(*to));
}

std::vector<URLRewriteEngine::DryRunEntry> URLRewriteEngine::dryRun(
    const std::vector<std::string>& inputs, std::stop_token stop,
    std::optional<std::chrono::steady_clock::time_point> deadline) const {
    std::vector<DryRunEntry> out;
    out.reserve(inputs.size());
    for (const auto& input : inputs) {
        // Checked between samples, so a stop or a passed deadline leaves a shorter list that still
        // matches the inputs from the start.
        if (stop.stop_requested() || (deadline && std::chrono::steady_clock::now() >= *deadline)) break;
        auto url = URLNormalizer::tryNormalize(input, NormalizationPolicy::crawl());
        if (!url) {
            out.push_back({input, std::nullopt});
        } else {
            // A rule that ran out of time once breaks the later samples without another try, so a
            // runaway pattern costs the preview one time limit, not one per sample.
            out.push_back({input, applyRules(*url, true)});
        }
    }
    return out;
}

// takeTimeoutReport() succeeds once per pattern, so a later call returns just the patterns that
// have timed out since.
std::vector<std::string> URLRewriteEngine::takeTimedOutPatterns() const {
    std::vector<std::string> out;
    for (const auto& compiled : rules_) {
        if (compiled.expression && compiled.expression->takeTimeoutReport()) out.push_back(compiled.expression->text());
    }
    return out;
}

}  // namespace tessel::engine
