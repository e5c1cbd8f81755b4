/*
 * Answers lookups on a redirect map and hashes its entry, rule and collision types. A lookup walks
 * the rules in stored order and the first match wins, so it relies on the generator placing
 * literal rules before patterns and longer prefixes before shorter ones.
 */
#include "TesselDiff/RedirectMap.h"

#include <unordered_set>

#include "common/HashCombiner.h"

namespace tessel::diff {

std::vector<std::string> RedirectMap::hosts() const {
    std::vector<std::string> out;
    // Views into the rules' own strings, which stay put here; views into `out` could dangle when
    // it grows.
    std::unordered_set<std::string_view> seen;
    for (const RedirectRule& rule : rules) {
        if (seen.insert(rule.fromHost).second) out.push_back(rule.fromHost);
    }
    return out;
}

std::optional<std::string> RedirectMap::targetFor(std::string_view path, std::optional<std::string_view> host) const {
    for (const RedirectRule& rule : rules) {
        // No host given, or a rule without one, matches on path alone; otherwise the bytes must be
        // equal.
        if (host && !rule.fromHost.empty() && rule.fromHost != *host) continue;
        if (rule.kind == RedirectRule::Kind::literal) {
            if (path == rule.from) return rule.to;
            continue;
        }
        // The length test guards the index: "/blog" catches "/blog/" and "/blog/a", but neither
        // "/blog" nor "/blogger".
        if (path.size() > rule.from.size() && path.starts_with(rule.from) && path[rule.from.size()] == '/') {
            std::string target = rule.to;
            // The tail keeps its slash: with "/blog" to "/news", "/blog/a" becomes "/news/a".
            target.append(path.substr(rule.from.size()));
            return target;
        }
    }
    return std::nullopt;
}

}  // namespace tessel::diff

using namespace tessel::diff;
using Combiner = tessel::diff::detail::HashCombiner;

// Confidence and stage count too, so changing either on a stored key breaks its lookup.
std::size_t std::hash<RedirectEntry>::operator()(const RedirectEntry& v) const noexcept {
    return Combiner{}
        .add(v.fromHost).add(v.from).add(v.toHost).add(v.to).add(v.confidence).add(v.stage).add(v.fromScheme)
        .add(v.toScheme)
        .seed;
}
std::size_t std::hash<RedirectRule>::operator()(const RedirectRule& v) const noexcept {
    return Combiner{}
        .add(static_cast<std::uint8_t>(v.kind)).add(v.fromHost).add(v.from).add(v.toHost).add(v.to).add(v.confidence)
        .addAll(v.stages).addAll(v.affected).add(v.fromScheme).add(v.toScheme)
        .seed;
}
std::size_t std::hash<RuleCollision::Kind>::operator()(const RuleCollision::Kind& v) const noexcept {
    return Combiner{}
        .add(static_cast<std::uint8_t>(v.kase)).add(v.pattern).add(v.count).addAll(v.examples).add(v.from)
        .addAll(v.targets)
        .seed;
}
std::size_t std::hash<RuleCollision>::operator()(const RuleCollision& v) const noexcept {
    return Combiner{}.add(v.kind).add(v.message).seed;
}
