// RedirectMap: the redirects of a relaunch, old address to new address. Every kept pair is an
// entry; the rules are what the server files hold: literal rules (one exact path) and prefix
// patterns (every path below a prefix), literal rules first, so an exact pair always wins over a
// pattern. Collisions are findings for the user, not errors: the map is usable with them.
//
// Paths are UTF-8 and compare by their bytes (byte order is code-point order); hosts are
// compared exactly, without canonicalisation. Plain values; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TesselDiff/MatchStage.h"

namespace tessel::diff {

enum class RedirectFormat : std::uint8_t;
struct ExportOptions;

// One old address (host and path) paired with its new address. Both are written as the crawls
// requested them: a server compares the address a visitor asks for, not a comparison key, so
// "/blog/a/" and "/blog/a" are two sources, and the query stays.
struct RedirectEntry {
    std::string fromHost;  // old host as crawled (lower-cased), with ":port" when the crawl named one
    std::string from;      // old path with its query, as crawled
    std::string toHost;    // host the new address is served under after the relaunch, same form
    std::string to;        // new path with its query as crawled, after the host mapping's prefix rewrite
    double confidence = 0;
    MatchStage stage = MatchStage::exactPath;
    std::string fromScheme{};  // "http" or "https" as crawled; empty: the export options' scheme
    std::string toScheme{};

    // Aggregate: RedirectEntry{fromHost, from, toHost, to, confidence, stage, fromScheme, toScheme}.
    friend bool operator==(const RedirectEntry&, const RedirectEntry&) = default;
};

struct RedirectRule {
    enum class Kind : std::uint8_t { literal, prefixPattern };

    // A pattern maps every path `from` + "/" + rest (rest may be empty) to `to` + "/" + rest; the
    // prefix itself, without the slash, is not covered.
    Kind kind = Kind::literal;
    std::string fromHost;
    std::string from;  // literal: the path; pattern: the prefix without trailing slash
    std::string toHost;
    std::string to;                      // literal: the path; pattern: the prefix
    double confidence = 0;               // pattern: the lowest of its entries
    std::vector<MatchStage> stages;      // pattern: distinct, in cascade order
    std::vector<RedirectEntry> affected; // pattern: its entries in entry-list order
    std::string fromScheme{};            // as the entries' (empty: the export options' scheme)
    std::string toScheme{};

    friend bool operator==(const RedirectRule&, const RedirectRule&) = default;
};

struct RuleCollision {
    struct Kind {
        enum class Case : std::uint8_t { conflictingTargets, capturesUnmapped, duplicateSource };
        Case kase = Case::conflictingTargets;
        std::string pattern;                // conflictingTargets, capturesUnmapped: the source prefix
        std::int64_t count = 0;             // capturesUnmapped: the number of captured paths
        std::vector<std::string> examples;  // conflictingTargets, capturesUnmapped: at most 5 paths
        std::string from;                   // duplicateSource: the source path
        std::vector<std::string> targets;   // duplicateSource: the kept target, then the other

        static Kind conflictingTargets(std::string pattern, std::vector<std::string> examples) {
            return {Case::conflictingTargets, std::move(pattern), 0, std::move(examples), {}, {}};
        }
        static Kind capturesUnmapped(std::string pattern, std::int64_t count, std::vector<std::string> examples) {
            return {Case::capturesUnmapped, std::move(pattern), count, std::move(examples), {}, {}};
        }
        static Kind duplicateSource(std::string from, std::vector<std::string> targets) {
            return {Case::duplicateSource, {}, 0, {}, std::move(from), std::move(targets)};
        }
        friend bool operator==(const Kind&, const Kind&) = default;
    };

    Kind kind;
    std::string message;  // German, for the user
    friend bool operator==(const RuleCollision&, const RuleCollision&) = default;
};

struct RedirectMap {
    std::vector<RedirectEntry> entries;  // every kept entry, also those a pattern covers
    std::vector<RedirectRule> rules;     // literal rules by path, then patterns, longest first
    std::vector<RuleCollision> collisions;
    int statusCode = 301;                // the HTTP status the exports write

    // The distinct `fromHost` values of the rules, in order of first appearance.
    std::vector<std::string> hosts() const;

    // The target the map gives a path: the first rule that hits, in rule order. With a host,
    // rules of another non-empty host are skipped; without one, every rule counts. A literal rule
    // hits its exact path; a pattern every path below its prefix ("/alt/q" for "/alt", never
    // "/alt" itself). None when no rule hits.
    std::optional<std::string> targetFor(std::string_view path,
                                         std::optional<std::string_view> host = std::nullopt) const;

    // The map in one server syntax (see RedirectFormat.h). Pure; cannot fail.
    std::string exportAs(RedirectFormat format, const ExportOptions& options) const;

    // The first comment line of the nginx, Apache and Next.js files, after `prefix` ("#" or
    // "//"): how many rules for how many URLs, and how many collisions. Counts the rules those
    // files hold: they leave out a rule whose target path is its source path.
    std::string header(std::string_view prefix) const;
    // Whether the CSV writes absolute URLs: always or never by the style, or, for `auto`, when
    // the map spans two or more source hosts or some entry changes its host.
    bool usesAbsoluteURLs(const ExportOptions& options) const;
    // scheme "://" host path; an empty host falls back to `defaultHost`, and without one the
    // path stands alone.
    static std::string url(std::string_view host, std::string_view path, const ExportOptions& options);
    // The same with the scheme the crawl used; an empty one is the options' scheme.
    static std::string url(std::string_view scheme, std::string_view host, std::string_view path,
                           const ExportOptions& options);

    friend bool operator==(const RedirectMap&, const RedirectMap&) = default;
};

}  // namespace tessel::diff

#define TESSEL_REDIRECT_HASH(Type)                                               \
    template <>                                                                  \
    struct std::hash<tessel::diff::Type> {                                       \
        std::size_t operator()(const tessel::diff::Type& value) const noexcept;  \
    }
TESSEL_REDIRECT_HASH(RedirectEntry);
TESSEL_REDIRECT_HASH(RedirectRule);
TESSEL_REDIRECT_HASH(RuleCollision::Kind);
TESSEL_REDIRECT_HASH(RuleCollision);
#undef TESSEL_REDIRECT_HASH
