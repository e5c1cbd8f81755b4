#include "TesselDiff/RedirectMapGenerator.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <TesselCore/Text.h>

#include "common/HashCombiner.h"

namespace tessel::diff {

namespace {

constexpr std::size_t kMaximumExamples = 5;

// The entries and collisions left after de-duplication.
struct Deduplicated {
    std::vector<RedirectEntry> entries;
    std::vector<RuleCollision> collisions;
};

// Entries that fold into one pattern: same hosts, same heads before a common tail.
struct GroupKey {
    std::string fromHost;
    std::string toHost;
    std::string fromHead;
    std::string toHead;
    friend bool operator==(const GroupKey&, const GroupKey&) = default;
};

struct GroupKeyHash {
    std::size_t operator()(const GroupKey& key) const noexcept {
        return detail::HashCombiner{}.add(key.fromHost).add(key.toHost).add(key.fromHead).add(key.toHead).seed;
    }
};

struct Candidate {
    GroupKey key;
    std::vector<std::size_t> indices;  // positions in the entry list, ascending
    std::size_t fromHeadScalars = 0;
};

// An accepted pattern and the positions of its entries.
struct Pattern {
    RedirectRule rule;
    std::vector<std::size_t> indices;
};

struct Folded {
    std::vector<Pattern> patterns;
    std::vector<RuleCollision> collisions;
};

std::string decimal(std::size_t n) { return std::to_string(n); }

RuleCollision duplicateSource(const RedirectEntry& kept, const RedirectEntry& other) {
    std::string message = other.from + " zeigt auf zwei Ziele: " + kept.to + " und " + other.to +
                          ". Das Paar mit dem höheren Vertrauenswert gewinnt.";
    return {RuleCollision::Kind::duplicateSource(other.from, {kept.to, other.to}), std::move(message)};
}

RuleCollision conflictingTargets(const GroupKey& key, std::size_t conflicts, std::vector<std::string> examples) {
    std::string message = "Muster " + key.fromHead + "/(.*) → " + key.toHead + "/$1 wurde verworfen: " +
                          decimal(conflicts) + " URL(s) darunter zeigen woanders hin, z. B. " + examples.front() +
                          ". Diese Paare bleiben Einzelregeln.";
    return {RuleCollision::Kind::conflictingTargets(key.fromHead, std::move(examples)), std::move(message)};
}

RuleCollision capturesUnmapped(const GroupKey& key, std::size_t captured, std::vector<std::string> examples) {
    std::string message = "Muster " + key.fromHead + "/(.*) erfasst " + decimal(captured) +
                          " alte URL(s) ohne eigenes Match, z. B. " + examples.front() +
                          ". Prüfen, ob die Sammelweiterleitung gewollt ist.";
    return {RuleCollision::Kind::capturesUnmapped(key.fromHead, static_cast<std::int64_t>(captured),
                                                  std::move(examples)),
            std::move(message)};
}

// One entry per source (host and path). A later entry with another target is a collision; it
// takes the kept entry's place only with a strictly higher confidence.
Deduplicated deduplicate(std::vector<RedirectEntry> input, bool includesUnchanged) {
    Deduplicated out;
    out.entries.reserve(input.size());
    std::unordered_map<std::string, std::size_t> taken;
    taken.reserve(input.size());
    std::string key;
    for (RedirectEntry& entry : input) {
        if (!includesUnchanged && entry.from == entry.to && entry.fromHost == entry.toHost) continue;
        key.assign(entry.fromHost);
        key.push_back('\0');
        key.append(entry.from);
        const auto [it, inserted] = taken.try_emplace(key, out.entries.size());
        if (inserted) {
            out.entries.push_back(std::move(entry));
            continue;
        }
        RedirectEntry& kept = out.entries[it->second];
        if (kept.to == entry.to && kept.toHost == entry.toHost) continue;
        out.collisions.push_back(duplicateSource(kept, entry));
        if (entry.confidence > kept.confidence) kept = std::move(entry);
    }
    return out;
}

// The groups of at least `minimumSupport` entries, longest source head first.
std::vector<Candidate> candidates(const std::vector<RedirectEntry>& entries, std::int64_t minimumSupport) {
    std::vector<Candidate> groups;
    std::unordered_map<GroupKey, std::size_t, GroupKeyHash> groupOf;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RedirectEntry& entry = entries[i];
        auto heads = RedirectMapGenerator::splitAtCommonTail(entry.from, entry.to);
        if (!heads) continue;
        GroupKey key{entry.fromHost, entry.toHost, std::move(heads->from), std::move(heads->to)};
        const auto [it, inserted] = groupOf.try_emplace(key, groups.size());
        if (inserted) groups.push_back({std::move(key), {}, 0});
        groups[it->second].indices.push_back(i);
    }
    // A target head below its own source head (/blog -> /blog/archiv) would catch its own
    // targets again: a server would redirect /blog/archiv/x to /blog/archiv/archiv/x and on
    // without end. Such pairs stay literal rules, which match their one path only.
    std::erase_if(groups, [&](const Candidate& c) {
        return static_cast<std::int64_t>(c.indices.size()) < minimumSupport ||
               (c.key.toHead.size() > c.key.fromHead.size() && c.key.toHead.starts_with(c.key.fromHead) &&
                c.key.toHead[c.key.fromHead.size()] == '/');
    });
    for (Candidate& c : groups) c.fromHeadScalars = core::text::scalarCount(c.key.fromHead);
    // Groups with the same source head differ in a host or the target head: those decide, so the
    // order (and with it the collisions' order) never depends on the hash map.
    std::sort(groups.begin(), groups.end(), [](const Candidate& a, const Candidate& b) {
        if (a.fromHeadScalars != b.fromHeadScalars) return a.fromHeadScalars > b.fromHeadScalars;
        return std::tie(a.key.fromHead, a.key.fromHost, a.key.toHost, a.key.toHead) <
               std::tie(b.key.fromHead, b.key.fromHost, b.key.toHost, b.key.toHead);
    });
    return groups;
}

RedirectRule patternRule(const Candidate& candidate, const std::vector<RedirectEntry>& entries) {
    RedirectRule rule;
    rule.kind = RedirectRule::Kind::prefixPattern;
    rule.fromHost = candidate.key.fromHost;
    rule.from = candidate.key.fromHead;
    rule.toHost = candidate.key.toHost;
    rule.to = candidate.key.toHead;
    rule.fromScheme = entries[candidate.indices.front()].fromScheme;
    rule.toScheme = entries[candidate.indices.front()].toScheme;
    rule.confidence = entries[candidate.indices.front()].confidence;
    rule.stages.reserve(candidate.indices.size());
    rule.affected.reserve(candidate.indices.size());
    for (const std::size_t i : candidate.indices) {
        const RedirectEntry& entry = entries[i];
        rule.confidence = std::min(rule.confidence, entry.confidence);
        rule.stages.push_back(entry.stage);
        rule.affected.push_back(entry);
    }
    std::sort(rule.stages.begin(), rule.stages.end());
    rule.stages.erase(std::unique(rule.stages.begin(), rule.stages.end()), rule.stages.end());
    return rule;
}

// Sources (host and path) in byte order, so the paths below one prefix on one host are one
// contiguous run: a candidate looks at its run, not at the whole list, with the same result as
// a full scan. Found positions are put back in list order, the order of the examples.
class SourceIndex {
public:
    struct Source {
        std::string_view host;
        std::string_view path;
        std::size_t position;
    };

    explicit SourceIndex(std::vector<Source> sources) : sources_(std::move(sources)) {
        std::sort(sources_.begin(), sources_.end(), [](const Source& a, const Source& b) {
            return std::tie(a.host, a.path, a.position) < std::tie(b.host, b.path, b.position);
        });
    }

    // Positions of the sources on `host` whose path starts with `prefix`, ascending. `looked`
    // grows by every source examined (the run and the one that ends it).
    std::vector<std::size_t> below(std::string_view host, std::string_view prefix, std::int64_t& looked) const {
        auto it = std::lower_bound(sources_.begin(), sources_.end(), std::pair(host, prefix),
                                   [](const Source& s, const std::pair<std::string_view, std::string_view>& key) {
                                       return std::tie(s.host, s.path) < std::tie(key.first, key.second);
                                   });
        std::vector<std::size_t> found;
        for (; it != sources_.end(); ++it) {
            ++looked;
            if (it->host != host || !it->path.starts_with(prefix)) break;
            found.push_back(it->position);
        }
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    std::vector<Source> sources_;
};

// Each candidate checks every entry below its prefix on its source host (other groups' entries
// too): one that would land elsewhere drops it. An accepted one is checked against the unmapped
// sources, which it would redirect without their having a match of their own.
Folded foldPatterns(const std::vector<RedirectEntry>& entries, const std::vector<std::string>& unmappedSources,
                    std::int64_t minimumSupport, RedirectMapGenerator::FoldingStatistics* statistics) {
    Folded out;
    const std::vector<Candidate> ordered = candidates(entries, minimumSupport);
    std::vector<SourceIndex::Source> sources;
    sources.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) sources.push_back({entries[i].fromHost, entries[i].from, i});
    const SourceIndex entryIndex(std::move(sources));
    sources.clear();
    sources.reserve(unmappedSources.size());
    for (std::size_t i = 0; i < unmappedSources.size(); ++i) sources.push_back({{}, unmappedSources[i], i});
    const SourceIndex unmappedIndex(std::move(sources));  // no hosts: compared by path alone

    std::int64_t comparisons = 0;
    std::string prefix;
    std::string expected;
    for (const Candidate& candidate : ordered) {
        const GroupKey& key = candidate.key;
        prefix.assign(key.fromHead).push_back('/');
        std::size_t conflicts = 0;
        std::vector<std::string> examples;
        for (const std::size_t i : entryIndex.below(key.fromHost, prefix, comparisons)) {
            const RedirectEntry& entry = entries[i];
            expected.assign(key.toHead).append(entry.from, key.fromHead.size());
            if (expected == entry.to && entry.toHost == key.toHost) continue;
            if (++conflicts <= kMaximumExamples) examples.push_back(entry.from);
        }
        if (conflicts > 0) {
            out.collisions.push_back(conflictingTargets(key, conflicts, std::move(examples)));
            continue;
        }
        const std::vector<std::size_t> captured = unmappedIndex.below({}, prefix, comparisons);
        for (std::size_t k = 0; k < captured.size() && k < kMaximumExamples; ++k) {
            examples.push_back(unmappedSources[captured[k]]);
        }
        if (!captured.empty()) out.collisions.push_back(capturesUnmapped(key, captured.size(), std::move(examples)));
        out.patterns.push_back({patternRule(candidate, entries), candidate.indices});
    }
    if (statistics) {
        statistics->candidates = static_cast<std::int64_t>(ordered.size());
        statistics->comparisons = comparisons;
    }
    return out;
}

RedirectRule literalRule(const RedirectEntry& entry) {
    return {RedirectRule::Kind::literal, entry.fromHost, entry.from,      entry.toHost,    entry.to,
            entry.confidence,           {entry.stage},  {entry},         entry.fromScheme, entry.toScheme};
}

void appendPort(std::string& host, const store::URLStore& s, store::URLID id) {
    const auto ports = s.port();
    const std::uint64_t row = id.rawValue;
    if (row < ports.size() && ports[row] != 0) host += ":" + std::to_string(ports[row]);
}

// The host as the crawl requested it: lower-cased (hosts ignore case), "www." kept, with the
// port the crawl named.
std::string crawledHost(const store::URLStore& s, store::URLID id) {
    std::string host = core::text::lowercased(s.host(id));
    appendPort(host, s, id);
    return host;
}

std::string crawledScheme(const store::URLStore& s, store::URLID id) {
    const auto flags = s.flags();
    const std::uint64_t row = id.rawValue;
    return row < flags.size() && flags[row].contains(store::URLFlags::plainHTTP) ? "http" : "https";
}

// Literal rules by path, then patterns by prefix length (code points, longest first) and
// prefix; both sorts stable, so equal paths keep entry-list or candidate order.
std::vector<RedirectRule> orderedRules(const std::vector<RedirectEntry>& entries, std::vector<Pattern> patterns) {
    std::vector<bool> covered(entries.size(), false);
    for (const Pattern& p : patterns) {
        for (const std::size_t i : p.indices) covered[i] = true;
    }
    std::vector<RedirectRule> rules;
    rules.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!covered[i]) rules.push_back(literalRule(entries[i]));
    }
    std::stable_sort(rules.begin(), rules.end(),
                     [](const RedirectRule& a, const RedirectRule& b) { return a.from < b.from; });
    std::vector<std::pair<std::size_t, RedirectRule>> byLength;
    byLength.reserve(patterns.size());
    for (Pattern& p : patterns) byLength.emplace_back(core::text::scalarCount(p.rule.from), std::move(p.rule));
    std::stable_sort(byLength.begin(), byLength.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second.from < b.second.from;
    });
    for (auto& [length, rule] : byLength) rules.push_back(std::move(rule));
    return rules;
}

}  // namespace

RedirectMapGenerator::RedirectMapGenerator(HostMapping mapping, PathNormalization normalization, Options options)
    : mapping_(std::move(mapping)), normalization_(normalization), options_(options) {}

RedirectMap RedirectMapGenerator::generate(const MatchingResult& result, const store::URLStore& live,
                                           const store::URLStore& staging) const {
    std::vector<RedirectEntry> entries;
    entries.reserve(result.matches.size());
    std::vector<std::string> unmapped;
    unmapped.reserve(result.unmatchedA.size());
    const std::vector<std::optional<Ambiguity>> doubts = result.doubts();
    for (std::size_t i = 0; i < result.matches.size(); ++i) {
        const URLMatch& match = result.matches[i];
        // Written so that a NaN confidence fails the test as well.
        if (!(match.confidence >= options_.minimumConfidence)) continue;
        // A guess among equals has no target of its own: a pattern over it must say so.
        if (doubts[i]) {
            unmapped.push_back(live.path(match.a));
            continue;
        }
        // The old side is never mapped, and keeps the host a visitor asks for: "www." included.
        std::string fromHost = crawledHost(live, match.a);
        const std::string newHost = staging.host(match.b);
        std::string toHost;
        std::string toScheme = crawledScheme(staging, match.b);
        if (const HostMapping::Rule* rule = mapping_.ruleFor(newHost)) {
            toHost = core::text::lowercased(rule->liveHost);
            // The staging side's scheme and port say nothing about the live host's.
            toScheme = crawledScheme(live, match.a);
        } else if (mapping_.dropsUnmappedHosts) {
            toHost = newHost;
            appendPort(toHost, staging, match.b);
        } else {
            toHost = crawledHost(staging, match.b);
        }
        entries.push_back({std::move(fromHost), live.path(match.a), std::move(toHost),
                           mapping_.mappedPath(staging.path(match.b), newHost), match.confidence, match.stage,
                           crawledScheme(live, match.a), std::move(toScheme)});
    }
    for (const store::URLID a : result.unmatchedA) unmapped.push_back(live.path(a));
    return generate(std::move(entries), unmapped);
}

RedirectMap RedirectMapGenerator::generate(std::vector<RedirectEntry> entries,
                                           const std::vector<std::string>& unmappedSources,
                                           FoldingStatistics* statistics) const {
    Deduplicated kept = deduplicate(std::move(entries), options_.includesUnchanged);
    Folded folded;
    if (options_.foldsPatterns) {
        folded = foldPatterns(kept.entries, unmappedSources, options_.patternMinimumSupport, statistics);
    } else if (statistics) {
        *statistics = {};
    }
    RedirectMap map;
    map.rules = orderedRules(kept.entries, std::move(folded.patterns));
    map.collisions = std::move(kept.collisions);
    map.collisions.insert(map.collisions.end(), std::make_move_iterator(folded.collisions.begin()),
                          std::make_move_iterator(folded.collisions.end()));
    map.entries = std::move(kept.entries);
    map.statusCode = options_.statusCode;
    return map;
}

std::optional<RedirectMapGenerator::Heads> RedirectMapGenerator::splitAtCommonTail(std::string_view source,
                                                                                  std::string_view target) {
    if (source.empty() || target.empty()) return std::nullopt;
    const std::size_t n = source.size();
    const std::size_t m = target.size();
    std::size_t common = 0;
    while (common < n && common < m && source[n - 1 - common] == target[m - 1 - common]) ++common;
    // The first slash from the start of the common tail on that leaves both heads non-empty:
    // the longest tail that starts at a whole segment.
    for (std::size_t k = 0; k < common; ++k) {
        const std::size_t i = n - common + k;
        const std::size_t j = m - common + k;
        if (i > 0 && j > 0 && source[i] == '/' && target[j] == '/') {
            return Heads{core::text::toValidUTF8(source.substr(0, i)), core::text::toValidUTF8(target.substr(0, j))};
        }
    }
    return std::nullopt;
}

}  // namespace tessel::diff
