/*
 * Checks the findings for rel next/prev chains: those of single pages and their neighbours, and
 * loops across pages. The single-page cases use hand-written tables. The loop search is tested on
 * a fixed graph and then against a simple reference walk on random graphs. Loop findings are
 * expected behind all others, which lets the last test cut them off the full result and compare
 * them alone.
 */
#include "TesselParse/PaginationAudit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

using namespace tessel::parse;
using Kind = PaginationFindingKind;

namespace {

// The argument order is next, then prev; both are optional strings, so swapping them compiles
// without complaint.
PaginationPageInput page(std::string url, std::optional<std::string> next, std::optional<std::string> prev,
                         std::int64_t status = 200, bool noindex = false) {
    return {std::move(url), std::move(next), std::move(prev), status, noindex};
}

}  // namespace

TEST(PaginationAudit, CleanChainAndEmptyInput) {
    EXPECT_TRUE(PaginationAudit::evaluate({}).empty());
    EXPECT_TRUE(PaginationAudit::evaluate({page("A", "B", std::nullopt), page("B", "C", "A"), page("C", std::nullopt, "B")})
                    .empty());
}

TEST(PaginationAudit, PerPageFindings) {
    struct Case {
        const char* name;
        std::vector<PaginationPageInput> pages;
        std::vector<PaginationFinding> expected;
    };
    // The two directions are not treated alike: a next address outside the crawl is reported, a
    // prev address outside is not, and only next is checked for a link back. A 404 target does not
    // stop that check, so the row has two findings. A noindexed page is reported only if it has a
    // next or prev link.
    const std::vector<Case> cases{
        {"next outside the crawl",
         {page("A", "B", std::nullopt), page("B", "C", "A"), page("C", "D", "B")},
         {{"C", Kind::nextOnLastPage, "D"}}},
        {"next page without prev", {page("A", "B", std::nullopt), page("B", std::nullopt, std::nullopt)},
         {{"A", Kind::missingBackReference, "B"}}},
        {"next page's prev points elsewhere", {page("A", "B", std::nullopt), page("B", std::nullopt, "X")},
         {{"A", Kind::sequenceError, "B"}}},
        {"next page answers 404",
         {page("A", "B", std::nullopt), page("B", std::nullopt, std::nullopt, 404)},
         {{"A", Kind::nonTwoHundredTarget, "B"}, {"A", Kind::missingBackReference, "B"}}},
        {"prev to itself", {page("A", std::nullopt, "A")}, {{"A", Kind::selfReference, "A"}}},
        {"prev outside the crawl", {page("A", std::nullopt, "Z")}, {}},
        {"prev answers 301 but gets no back-reference check",
         {page("A", std::nullopt, "B"), page("B", std::nullopt, std::nullopt, 301)},
         {{"A", Kind::nonTwoHundredTarget, "B"}}},
        {"noindexed page with only prev", {page("A", std::nullopt, "Z", 200, true)},
         {{"A", Kind::noindexedPaginationPage, std::nullopt}}},
        {"noindexed page without links", {page("A", std::nullopt, std::nullopt, 200, true)}, {}},
        {"next to itself is no loop",
         {page("A", "A", std::nullopt)},
         {{"A", Kind::selfReference, "A"}}},
        {"order within one page: noindex, prev, next",
         {page("A", "A", "A", 200, true)},
         {{"A", Kind::noindexedPaginationPage, std::nullopt},
          {"A", Kind::selfReference, "A"},
          {"A", Kind::selfReference, "A"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PaginationAudit::evaluate(c.pages), c.expected) << c.name;
    }
}

TEST(PaginationAudit, LaterDuplicateAddressWins) {
    // The first B has the right back-reference, the later one none; the later one decides.
    const auto findings = PaginationAudit::evaluate(
        {page("A", "B", std::nullopt), page("B", std::nullopt, "A"), page("B", std::nullopt, std::nullopt, 500)});
    EXPECT_EQ(findings, (std::vector<PaginationFinding>{{"A", Kind::nonTwoHundredTarget, "B"},
                                                        {"A", Kind::missingBackReference, "B"}}));
}

TEST(PaginationAudit, LoopIsReportedOnceAfterPerPageFindings) {
    // A and B link to each other correctly and still form a loop. C adds a sequence error because
    // A's prev is B. The loop starts with A, the smaller address, although B is the first row.
    const auto findings = PaginationAudit::evaluate(
        {page("B", "A", "A"), page("A", "B", "B"), page("C", "A", std::nullopt)});
    const std::vector<PaginationFinding> expected{
        {"C", Kind::sequenceError, "A"},
        {"A", Kind::paginationLoop, std::nullopt},
        {"B", Kind::paginationLoop, std::nullopt},
    };
    EXPECT_EQ(findings, expected);
}

TEST(PaginationAudit, DetectLoopsStartsWhereTheFirstWalkEntersTheCycle) {
    // Walk from "a" enters the cycle c → d → b → c at c.
    std::map<std::string, PaginationPageInput> byURL{
        {"a", page("a", "c", std::nullopt)},
        {"b", page("b", "c", std::nullopt)},
        {"c", page("c", "d", std::nullopt)},
        {"d", page("d", "b", std::nullopt)},
        {"e", page("e", "e", std::nullopt)},
        {"f", page("f", "g", std::nullopt)},
        {"g", page("g", "f", std::nullopt)},
    };
    // "a" only leads into the cycle and is not part of it. "b" is not reported again, since the
    // first walk has already visited it, and "e" links to itself, which is too short for a loop.
    const std::vector<PaginationFinding> expected{
        {"c", Kind::paginationLoop, std::nullopt},
        {"d", Kind::paginationLoop, std::nullopt},
        {"b", Kind::paginationLoop, std::nullopt},
        {"f", Kind::paginationLoop, std::nullopt},
        {"g", Kind::paginationLoop, std::nullopt},
    };
    EXPECT_EQ(PaginationAudit::detectLoops(byURL), expected);
    const std::unordered_map<std::string, PaginationPageInput> unordered(byURL.begin(), byURL.end());
    // The unordered map has to give the same list, so the walks cannot simply follow the
    // container's order.
    EXPECT_EQ(PaginationAudit::detectLoops(unordered), expected);
}

namespace {

// The loop search written the plain way: walks from every address in ascending order,
// one visited set for all walks, a path per walk.
std::vector<PaginationFinding> referenceLoops(const std::map<std::string, PaginationPageInput>& byURL) {
    std::vector<PaginationFinding> findings;
    // Shared by all walks, so a cycle is reported only by the walk that reaches it first.
    std::set<std::string> visited;
    for (const auto& [start, unused] : byURL) {
        if (visited.count(start) != 0) continue;
        std::vector<std::string> path;
        std::map<std::string, size_t> position;
        std::string current = start;
        while (true) {
            // This test has to come before the one on visited: addresses of the current path are
            // in both, and the other order would end the walk without reporting its cycle.
            if (auto found = position.find(current); found != position.end()) {
                // The cycle is the path from the first visit of this address onwards. For the path
                // a, c, d, b that returns to c, it is 4 - 1 = 3 long; a page linking to itself
                // gives 1 and is left out.
                if (path.size() - found->second >= 2) {
                    for (size_t i = found->second; i < path.size(); ++i) {
                        findings.push_back({path[i], Kind::paginationLoop, std::nullopt});
                    }
                }
                break;
            }
            // The walk has run into an earlier one, and a cycle reachable from there has already
            // been reported.
            if (visited.count(current) != 0) break;
            position[current] = path.size();
            path.push_back(current);
            visited.insert(current);
            const auto page = byURL.find(current);
            // An address outside the map ends the walk, as does a page without next.
            if (page == byURL.end() || !page->second.next) break;
            current = *page->second.next;
        }
    }
    return findings;
}

}  // namespace

TEST(PaginationAudit, LoopSearchMatchesThePlainWalkOnRandomGraphs) {
    // The fixed seed gives the same graphs in each run, so a reported round number can be
    // reproduced.
    std::mt19937 random(12);
    for (int round = 0; round < 2000; ++round) {
        const int pages = 1 + static_cast<int>(random() % 12);
        std::map<std::string, PaginationPageInput> byURL;
        std::vector<PaginationPageInput> rows;
        for (int i = 0; i < pages; ++i) {
            const std::string url = "p" + std::to_string(random() % 14);  // repeats: the later row wins
            std::optional<std::string> next;
            if (random() % 5 != 0) next = "p" + std::to_string(random() % 16);  // some leave the crawl
            byURL[url] = page(url, next, std::nullopt);
            // The rows keep repeated addresses while the map holds only the last one, so the full
            // evaluation must resolve them in the same way.
            rows.push_back(byURL[url]);
        }
        const auto expected = referenceLoops(byURL);
        ASSERT_EQ(PaginationAudit::detectLoops(byURL), expected) << "round " << round;

        auto all = PaginationAudit::evaluate(rows);
        // If there is no loop, the search returns the end and the range below is empty, which
        // matches an empty expected list. Otherwise the range runs to the end, so any other
        // finding after a loop finding would show up as a difference.
        const auto firstLoop = std::find_if(all.begin(), all.end(),
                                            [](const auto& f) { return f.kind == Kind::paginationLoop; });
        ASSERT_EQ(std::vector<PaginationFinding>(firstLoop, all.end()), expected) << "round " << round;
    }
}
