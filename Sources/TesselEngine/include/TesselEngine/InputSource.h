// InputSource: turns text that names URLs into normalised URLs tagged with their line, and
// keeps every line it cannot use as an invalid entry with a reason. Three inputs: a plain list
// (one URL a line, "#" comments), a delimited table with a URL column, and one XML sitemap
// document (urlset or sitemapindex). Nothing here fetches; following sitemap indexes runs
// through resolveSitemap with a caller-supplied fetch function (SitemapCrawl does the network).
// Every operation is pure and thread-safe, and none throws: problems become InvalidEntry records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/NormalizedURL.h>

namespace tessel::engine {

class InputSourceTestAccess;

// Thrown by a SitemapFetch that will not fetch a reference (another host, say); what() is the
// German reason, which becomes the reference's invalid entry as it is.
class SitemapReferenceRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The sitemap documents one crawl may still fetch, shared by all of its discovery calls, and
// how many skipped references are still listed one by one (the rest are counted, so a hostile
// index cannot grow the list without end).
struct SitemapBudget {
    std::int64_t documentLimit = 0;       // the total, for the reason text
    std::int64_t documentsLeft = 0;       // fetches still allowed
    std::int64_t skippedListLeft = 0;     // skipped references still recorded as invalid entries
    std::int64_t skippedUnlisted = 0;     // skipped references beyond that, only counted

    static SitemapBudget of(std::int64_t documents, std::int64_t listedSkips) {
        return {documents, documents, listedSkips, 0};
    }
};

// How far sitemap discovery may go on outside input. Both are tested before every fetch; once
// either trips, no further document is fetched and what was collected so far is returned.
struct SitemapBounds {
    std::stop_token stop;                    // the crawl's cancel state; default: never stops
    std::optional<std::int64_t> maxEntries;  // stop fetching once this many entries are collected
    // Fetches left for the whole crawl; each document fetched takes one, and a reference met
    // when none is left is one invalid entry instead. Null: no limit.
    SitemapBudget* budget = nullptr;
    // Whether a sitemap address found in an index may be fetched (the crawl's own hosts); a
    // refused one is one invalid entry. Empty: every address.
    std::function<bool(const core::NormalizedURL&)> allowsReference = {};
    // Told the next references of the worklist (at most lookaheadLength, in fetch order) before
    // each fetch, so the caller can start fetching them early. Empty: nothing is told.
    std::function<void(const std::vector<std::string>& upcoming)> lookahead = {};

    static constexpr std::size_t lookaheadLength = 8;
};

class InputSource {
public:
    // One usable URL. `line` is 1-based: the text line, or the XML line of the sitemap `loc`.
    struct Entry {
        std::int64_t line = 0;
        core::NormalizedURL url;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // One unusable line, field, `loc` or whole sitemap (line 0 for a whole document).
    struct InvalidEntry {
        std::int64_t line = 0;
        std::string raw;     // the trimmed line / field / loc text, joined fields, or the sitemap text
        std::string reason;  // why it was rejected
        friend bool operator==(const InvalidEntry&, const InvalidEntry&) = default;
    };

    struct ParseResult {
        std::vector<Entry> entries;         // input order
        std::vector<InvalidEntry> invalid;  // input order
        friend bool operator==(const ParseResult&, const ParseResult&) = default;
    };

    enum class SitemapKind : std::uint8_t { urlset, sitemapindex, unbekannt };

    struct SitemapParseResult {
        SitemapKind kind = SitemapKind::unbekannt;
        std::vector<Entry> entries;            // urlset only
        std::vector<std::string> references;   // sitemapindex only: loc texts as written
        std::vector<InvalidEntry> invalid;     // urlset only: locs that do not normalise
        friend bool operator==(const SitemapParseResult&, const SitemapParseResult&) = default;
    };

    using NameSet = std::set<std::string, std::less<>>;

    // "url", "urls", "address", "addresses", "loc", "link", "links"; built once, shared read-only.
    static const NameSet& urlColumnNames();

    // One URL per line; blank lines and lines whose trimmed text begins with "#" are skipped.
    static ParseResult parsePlainText(std::string_view text, const core::NormalizationPolicy& policy);

    // A delimited table. `delimiter`: one code point. `column`: 0-based URL column (absent: the
    // first header field named like a URL column, else 0); a negative column is refused: every
    // row becomes an invalid entry naming it. `hasHeader`: absent lets the content decide.
    static ParseResult parseDelimited(std::string_view text, char32_t delimiter,
                                      std::optional<std::int64_t> column, std::optional<bool> hasHeader,
                                      const core::NormalizationPolicy& policy);

    // One sitemap document. Any XML error (including a DOCTYPE or entity declaration, refused
    // so outside documents cannot expand entities) gives kind unbekannt with nothing in it.
    static SitemapParseResult parseSitemap(std::string_view bytes, const core::NormalizationPolicy& policy);
    static SitemapParseResult parseSitemap(std::span<const std::uint8_t> bytes,
                                           const core::NormalizationPolicy& policy);

    // Fetches the document a reference text names; throws on failure (the exception's what()
    // becomes the failure text, HTTPTransportError and URLNormalizer::Failure in their case form).
    using SitemapFetch = std::function<std::vector<std::uint8_t>(const std::string& reference)>;

    // Breadth-first over sitemap indexes from the given document (depth 0): URL sets are read at
    // every depth, indexes followed at depths 0 to maxDepth - 1, each reference text fetched at
    // most once per call. Documents are fetched one at a time when the worklist reaches them, so
    // only one is held in memory. Every reference not fetched (listed by an index at maxDepth,
    // beyond the bounds' document budget, or refused by the fetch) is one invalid entry with
    // the reason. Never throws.
    static ParseResult resolveSitemap(std::span<const std::uint8_t> bytes, const core::NormalizationPolicy& policy,
                                      std::int64_t maxDepth, const SitemapFetch& fetch,
                                      const SitemapBounds& bounds = {});

    // The failure text of an exception: HTTPTransportError and URLNormalizer::Failure give their
    // case form (unsupportedScheme("ftp"), other("...")); others their what().
    static std::string failureText(const std::exception& error);

private:
    friend class InputSourceTestAccess;

    struct Row {
        std::int64_t line = 0;
        std::vector<std::string> fields;
    };

    static std::vector<std::string> splitFields(std::string_view line, char32_t delimiter);
    static std::optional<std::size_t> columnNamed(const NameSet& names, const std::vector<std::string>& fields);
    static bool detectHeader(const std::vector<Row>& rows, std::optional<std::int64_t> column,
                             const core::NormalizationPolicy& policy);
};

}  // namespace tessel::engine
