/*
 * Builds reports on cookies, the path levels leading to a focused page, and phrases repeated
 * across titles and headings. Each report walks the context's index, reads texts and columns from
 * the store and returns a finished table. The cookie report tallies by name straight from the
 * stored findings, while cookieSummary turns the same findings into the parser's input and leaves
 * the counting to it. The reports keep no state between calls, and missing findings or a missing
 * focus page give an empty table.
 */
#include "TesselExport/SiteReports.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "TesselExport/TextColumns.h"
#include <TesselParse/NGramAnalysis.h>
#include "reports/ReportCells.h"

namespace tessel::exporting {

using store::URLFlags;
using store::URLID;
using store::URLStore;

// Pages are passed on in index order, and those without cookies are left out, so the summary's
// input holds no empty entries.
parse::CookieSummary cookieSummary(const URLStore& store, const store::RowIndex& index,
                                   const store::PageFindings& findings) {
    const auto flags = store.flags();
    std::vector<parse::CookiePageInput> pages;
    for (const std::uint32_t row : index) {
        const auto stored = findings.cookies(URLID{row});
        if (stored.empty()) continue;
        parse::CookiePageInput page;
        page.url = cells::url(store, URLID{row});
        // A row beyond the flags column counts as not secure, which also keeps the column access
        // in range. The tally in CookieReport::rows uses the same test, and the two must stay
        // alike for their counts to agree.
        page.isSecurePage = row < flags.size() && !flags[row].contains(URLFlags::plainHTTP);
        page.cookies.reserve(stored.size());
        for (const auto& cookie : stored) {
            // Only the name, the secure flag and SameSite are stored; the rest stays empty.
            page.cookies.push_back(
                parse::SetCookie{.name = cookie.name,
                                 .value = {},
                                 .domain = std::nullopt,
                                 .path = std::nullopt,
                                 .expires = std::nullopt,
                                 .maxAge = std::nullopt,
                                 .secure = (cookie.flags.rawValue & store::CookieFlags::secure.rawValue) != 0,
                                 .httpOnly = false,
                                 .sameSite = cookie.sameSite});
        }
        pages.push_back(std::move(page));
    }
    return parse::CookieAudit::summarize(pages);
}

// Counted as cookieSummary and CookieAudit::summarize count (a page setting a name twice counts
// twice), but per name only: the summary kept every page's URL text per cookie, which at
// 100,000 pages was most of the report's time and memory.
ReportTable CookieReport::rows(const ReportContext& context) {
    ReportTable table;
    const store::PageFindings* findings = context.pageFindings();
    if (!findings) return table;
    const URLStore& store = context.store();
    const auto flags = store.flags();
    struct Tally {
        std::int64_t pages = 0;
        std::int64_t insecure = 0;
        std::int64_t missingSameSite = 0;
        URLID first = URLID::none;
    };
    // The transparent comparator lets find take a string_view, so a std::string key is built only
    // when a name is first seen.
    std::map<std::string, Tally, std::less<>> byName;  // name bytes: code-point order for UTF-8
    for (const std::uint32_t row : context.index()) {
        const auto stored = findings->cookies(URLID{row});
        if (stored.empty()) continue;
        const bool securePage = row < flags.size() && !flags[row].contains(URLFlags::plainHTTP);
        for (const auto& cookie : stored) {
            auto it = byName.find(std::string_view(cookie.name));
            if (it == byName.end()) it = byName.emplace(cookie.name, Tally{}).first;
            Tally& tally = it->second;
            // The old count is tested: the first cookie of a name sees 0 and records its row,
            // later ones see 1 or more. The example URL is thus the first page in index order that
            // sets the name.
            if (tally.pages++ == 0) tally.first = URLID{row};
            // A missing secure flag counts only on pages not served over plain HTTP, whereas a
            // missing SameSite counts on either kind of page.
            if (securePage && (cookie.flags.rawValue & store::CookieFlags::secure.rawValue) == 0) ++tally.insecure;
            if (!cookie.sameSite) ++tally.missingSameSite;
        }
    }
    // Pointers into the map avoid copying names and tallies for the sort. They stay valid because
    // the map is not changed after this point.
    std::vector<const std::pair<const std::string, Tally>*> entries;
    entries.reserve(byName.size());
    for (const auto& entry : byName) entries.push_back(&entry);
    // The stable sort by count keeps the name order among equal counts.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto* a, const auto* b) { return a->second.pages > b->second.pages; });
    // With counts a=2, b=5 and c=2 the rows come out as b, a, c.
    table.reserve(entries.size());
    for (const auto* entry : entries) {
        const Tally& tally = entry->second;
        table.push_back(cells::row(entry->first, cells::number(tally.pages), cells::number(tally.insecure),
                                   cells::number(tally.missingSameSite), cells::url(store, tally.first)));
    }
    return table;
}

// Shows one row per level from "/" down to the focus page. Levels with no matching row in the
// index are still listed, with an empty URL and a note in place of the status.
ReportTable CrawlPathReport::rows(const ReportContext& context) {
    ReportTable table;
    const std::optional<URLID>& focus = context.focusURL();
    const URLStore& store = context.store();
    // The range check comes before any column is read, since status is later indexed with this row
    // unchecked.
    if (!focus || *focus == URLID::none || focus->rawValue >= static_cast<std::uint64_t>(store.count())) return table;
    const std::string path = store.path(*focus);

    // "/", then the accumulated non-empty segments.
    std::vector<std::string> levels{"/"};
    if (path != "/") {
        std::string accumulated;
        std::size_t start = 0;
        // Empty segments are skipped: "/a//b/" gives the levels "/", "/a" and "/a/b". Capping the
        // find result at path.size() handles the last segment, and it ends the loop, because npos
        // + 1 would wrap to 0 and start over.
        while (start <= path.size()) {
            const std::size_t slash = std::min(path.find('/', start), path.size());
            if (slash > start) {
                accumulated += '/';
                accumulated.append(path, start, slash - start);
                levels.push_back(accumulated);
            }
            start = slash + 1;
        }
    }
    // The levels are prefixes of the last one (not of the stored path when it holds doubled
    // slashes), so that is the text the rows are matched against.
    std::vector<std::size_t> lengths;
    // The last level is left out because it is the focus page itself. For "/", "/a" and "/a/b" the
    // lengths are 1 and 2, and found is read by the same level numbers.
    for (std::size_t i = 0; i + 1 < levels.size(); ++i) lengths.push_back(levels[i].size());
    const std::vector<std::optional<URLID>> found =
        TextColumns::findRowsMatchingPathPrefixes(store, context.index(), levels.back(), lengths);

    const auto status = store.statusCode();
    for (std::size_t level = 0; level < levels.size(); ++level) {
        // The last level takes the focus row directly, so it is shown even when the index does not
        // contain it. With a path of "/" it is also level 0, and found is not read.
        const std::optional<URLID> row = level + 1 == levels.size() ? std::optional<URLID>(*focus) : found[level];
        if (row) {
            table.push_back(cells::row(cells::number(level), levels[level], cells::url(store, *row),
                                       cells::number(status[row->rawValue])));
        } else {
            table.push_back(cells::row(cells::number(level), levels[level], std::string(), "nicht separat erfasst"));
        }
    }
    return table;
}

// Each page becomes one document made of its title and h1. Pages with neither are dropped.
ReportTable RepeatedPhrasesReport::rows(const ReportContext& context) {
    const URLStore& store = context.store();
    std::vector<std::string> documents;
    for (const std::uint32_t row : context.index()) {
        std::string title = store.title(URLID{row});
        const std::string h1 = store.h1(URLID{row});
        // The space keeps the title's last word from running into the h1's first. It is added only
        // when both exist, so no document starts or ends with a stray one.
        if (!title.empty() && !h1.empty()) title += ' ';
        title += h1;
        if (!title.empty()) documents.push_back(std::move(title));
    }
    std::vector<parse::NGramAnalysis::Options> options;
    // One option set per entry of sizes, in the same order, so found[s] below belongs to sizes[s].
    // Sizes under 2 are raised to 2 for the analysis.
    for (const int size : sizes) options.emplace_back(std::max(size, 2), 2, 100);
    const auto found = parse::NGramAnalysis::analyze(documents, options);
    ReportTable table;
    for (std::size_t s = 0; s < sizes.size(); ++s) {
        for (const parse::NGram& gram : found[s]) {
            table.push_back(cells::row(gram.phrase, cells::number(sizes[s]), cells::number(gram.documentCount),
                                       cells::number(gram.totalCount)));
        }
    }
    return table;
}

}  // namespace tessel::exporting
