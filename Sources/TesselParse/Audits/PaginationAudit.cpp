/*
 * Checks the next and prev links between crawled pages and reports the ones that do not fit
 * together. An index by address lets each link be compared with the record of its target, and a
 * separate walk along the next links finds loops. The index holds views and pointers into the
 * caller's records, which must stay unchanged during a call; the findings own their strings.
 */
#include "TesselParse/PaginationAudit.h"

#include <algorithm>
#include <unordered_set>

namespace tessel::parse {

namespace {

// Address → input, pointing into the caller's records so a crawl-sized list is not copied.
using PageIndex = std::unordered_map<std::string_view, const PaginationPageInput*>;

std::vector<PaginationFinding> findLoops(const PageIndex& byURL) {
    std::vector<std::string_view> starts;
    starts.reserve(byURL.size());
    for (const auto& entry : byURL) starts.push_back(entry.first);
    // Sorting fixes the order of the walks, and so of the findings, since the hash map's own order
    // is unspecified.
    std::sort(starts.begin(), starts.end());

    std::vector<PaginationFinding> findings;
    std::unordered_set<std::string_view> visited;  // shared by all walks
    visited.reserve(byURL.size());
    std::vector<std::string_view> path;
    std::unordered_map<std::string_view, size_t> positionOnPath;

    for (const std::string_view start : starts) {
        if (visited.count(start) != 0) continue;
        path.clear();
        positionOnPath.clear();
        std::string_view current = start;
        while (true) {
            // Must come before the visited test: addresses on the current path are visited too, so
            // the other order would end the walk without reporting a loop.
            if (const auto onPath = positionOnPath.find(current); onPath != positionOnPath.end()) {
                const size_t cycleStart = onPath->second;
                // For a to b to c to b the path is a, b, c and the cycle starts at position 1, so
                // b and c are reported and a is not. A page that leads to itself has length 1 and
                // is left out here; evaluate reports it as a self reference.
                if (path.size() - cycleStart >= 2) {
                    for (size_t i = cycleStart; i < path.size(); ++i) {
                        findings.push_back({std::string(path[i]), PaginationFindingKind::paginationLoop, std::nullopt});
                    }
                }
                break;
            }
            // An earlier walk has been here and has already reported any loop that can be reached
            // from it.
            if (visited.count(current) != 0) break;
            positionOnPath.emplace(current, path.size());
            path.push_back(current);
            visited.insert(current);
            const auto page = byURL.find(current);
            if (page == byURL.end() || !page->second->next) break;
            current = *page->second->next;
        }
    }
    return findings;
}

template <class Map>
std::vector<PaginationFinding> detectLoopsIn(const Map& byURL) {
    PageIndex index;
    index.reserve(byURL.size());
    // The map's key serves as the address here, not the url inside the record.
    for (const auto& [url, page] : byURL) index.emplace(url, &page);
    return findLoops(index);
}

}  // namespace

std::vector<PaginationFinding> PaginationAudit::evaluate(const std::vector<PaginationPageInput>& pages) {
    PageIndex byURL;
    byURL.reserve(pages.size());
    // If an address occurs twice, the last record answers lookups, though the loop below still
    // checks both.
    for (const PaginationPageInput& page : pages) byURL[page.url] = &page;

    std::vector<PaginationFinding> findings;
    for (const PaginationPageInput& page : pages) {
        // A page without links has nothing to check itself but stays in the index as a possible
        // target.
        if (!page.next && !page.prev) continue;
        if (page.noindex) findings.push_back({page.url, PaginationFindingKind::noindexedPaginationPage, std::nullopt});

        if (page.prev) {
            const std::string& prev = *page.prev;
            if (prev == page.url) {
                findings.push_back({page.url, PaginationFindingKind::selfReference, prev});
            } else if (const auto target = byURL.find(prev); target != byURL.end() && target->second->status != 200) {
                // Reported only for a target among the given pages; a prev that leads elsewhere
                // gives no finding.
                findings.push_back({page.url, PaginationFindingKind::nonTwoHundredTarget, prev});
            }
        }

        if (page.next) {
            const std::string& next = *page.next;
            if (next == page.url) {
                findings.push_back({page.url, PaginationFindingKind::selfReference, next});
                continue;
            }
            const auto found = byURL.find(next);
            if (found == byURL.end()) {
                findings.push_back({page.url, PaginationFindingKind::nextOnLastPage, next});
                // Without a record of the target, neither its status nor its back link can be
                // checked.
                continue;
            }
            const PaginationPageInput& target = *found->second;
            // Independent of the back link test below, so one link can give both findings.
            if (target.status != 200) findings.push_back({page.url, PaginationFindingKind::nonTwoHundredTarget, next});
            if (!target.prev) {
                findings.push_back({page.url, PaginationFindingKind::missingBackReference, next});
            } else if (*target.prev != page.url) {
                // For example, page 1 names page 2 as next, but page 2 names page 3 as prev.
                findings.push_back({page.url, PaginationFindingKind::sequenceError, next});
            }
        }
    }

    // Loops concern several pages at once, so their findings follow after those of the single
    // pages.
    auto loops = findLoops(byURL);
    findings.insert(findings.end(), std::make_move_iterator(loops.begin()), std::make_move_iterator(loops.end()));
    return findings;
}

std::vector<PaginationFinding> PaginationAudit::detectLoops(const std::map<std::string, PaginationPageInput>& byURL) {
    return detectLoopsIn(byURL);
}

std::vector<PaginationFinding> PaginationAudit::detectLoops(
    const std::unordered_map<std::string, PaginationPageInput>& byURL) {
    return detectLoopsIn(byURL);
}

}  // namespace tessel::parse
