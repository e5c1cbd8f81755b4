// HostMapping: how addresses of a staging crawl are read as addresses of the live crawl it is
// compared with: which staging host stands for which live host, and which staging path prefix
// for which live prefix. Only the staging side is ever rewritten; the live side keeps its own
// addresses (at most its "www." is ignored).
//
// Pure value type; every operation is total and may run on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::diff {

struct HostMapping {
    // One staging host (and optionally path prefix) read as one live host (and prefix). Hosts
    // are stored lower-cased and prefixes in canonical form, so two rules built from spellings
    // that mean the same compare equal. A stored host keeps a leading "www.": it is dropped only
    // when hosts are compared or mapped.
    struct Rule {
        std::string stagingHost;
        std::string liveHost;
        std::string stagingPathPrefix;  // canonical form; empty: none
        std::string livePathPrefix;     // canonical form; empty: none

        Rule(std::string_view stagingHost, std::string_view liveHost, std::string_view stagingPathPrefix = {},
             std::string_view livePathPrefix = {});

        // Trailing slashes removed; nothing left means no prefix (""), else a leading "/" is
        // ensured: "shop/" -> "/shop", "/a/b//" -> "/a/b", "/" -> "".
        static std::string canonicalPrefix(std::string_view prefix);

        friend bool operator==(const Rule&, const Rule&) = default;
    };

    // The pair a staging address stands for.
    struct MappedAddress {
        std::string host;
        std::string path;
        friend bool operator==(const MappedAddress&, const MappedAddress&) = default;
    };

    std::vector<Rule> rules;          // consulted in order; the first rule for a host wins
    bool dropsUnmappedHosts = false;  // a host no rule names is left out instead of kept
    bool ignoresWWW = false;          // one leading "www." is ignored in comparisons and mapping

    // Aggregate: HostMapping{rules, dropsUnmappedHosts, ignoresWWW}.

    // No rules, nothing dropped, "www." ignored. Built once, thread-safe.
    static const HostMapping& identity();
    // One rule from the four arguments, nothing dropped, "www." ignored.
    static HostMapping single(std::string_view staging, std::string_view live, std::string_view stagingPathPrefix = {},
                              std::string_view livePathPrefix = {});

    // The host as hosts are compared: lower-cased (Unicode, no locale) and, with `ignoresWWW`,
    // one leading "www." removed.
    std::string comparisonForm(std::string_view host) const;

    // The first rule whose staging host has the same comparison form as `host`; null when none.
    // The pointer is into `rules` and lives as long as this mapping is unchanged.
    const Rule* ruleFor(std::string_view host) const;
    // The live host a staging host stands for, in comparison form; none when it is dropped.
    std::optional<std::string> mappedHost(std::string_view host) const;
    // The live path a staging path on `host` stands for. Only a rule with a staging prefix
    // rewrites, and only a path equal to the prefix or continuing it with "/" (exact bytes,
    // query included). Nothing is lower-cased or normalised here.
    std::string mappedPath(std::string_view path, std::string_view host) const;
    // Host and path at once (the path is mapped with the host passed in); none when dropped.
    std::optional<MappedAddress> mapped(std::string_view host, std::string_view path) const;

    friend bool operator==(const HostMapping&, const HostMapping&) = default;
};

}  // namespace tessel::diff
