// Redirect verification over store rows: the walk, its limits and the classification.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <TesselEngine/Verification.h>

#include "StoreRows.h"

namespace tessel::engine {

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Verification rather than in the unnamed one below. Failed comparisons then print the case
// name instead of a bare number.
inline void PrintTo(Verification::Outcome o, std::ostream* os) { *os << caseName(o); }

namespace {

using store::URLFlags;
using store::URLID;
using store::URLStore;
using test::appendRow;
using test::url;
using Outcome = Verification::Outcome;

// Shorthand for a store row. It stays an aggregate so the tables can write {address, status} and
// leave the redirect at its default.
struct R {
    core::NormalizedURL address;
    std::int16_t status;
    std::int64_t redirect = -1;  // row index of the target; -1: none
};

// Appends the rows in list order, because a row's position in the vector serves as its URLID in
// redirects and in oldRow. Inserting a row in the middle of a table entry therefore means
// renumbering the redirects that point past it.
URLStore storeOf(const std::vector<R>& rows) {
    URLStore store;
    for (const R& r : rows) {
        // The index is not checked against the number of rows. Entries rely on this to point at a
        // later row, at themselves or outside the store, as {old, 301, 7} does.
        const URLID target = r.redirect < 0 ? URLID::none : URLID{static_cast<std::uint32_t>(r.redirect)};
        appendRow(store, {r.address, r.status, URLFlags::isHTML, target});
    }
    return store;
}

// A chain of `n` redirects from /0 to /n; /n answers 200.
std::vector<R> chain(int n) {
    // The statuses rotate so that the final status reveals where a walk stopped. With a limit of
    // 20 the walk over chain(25) ends on row 20, and 20 % 3 = 2 gives 307; with a limit of 1 it
    // ends on row 1, which holds 302.
    const std::int16_t statuses[] = {301, 302, 307};
    std::vector<R> rows;
    for (int k = 0; k < n; ++k) rows.push_back({url("a.example", "/" + std::to_string(k)), statuses[k % 3], k + 1});
    rows.push_back({url("a.example", "/" + std::to_string(n)), 200});
    return rows;
}

// One table entry: the store rows, the expectation to check and the result it must give. An empty
// oldRow stands for an old URL without a row.
struct Case {
    const char* name;
    std::vector<R> rows;
    std::optional<std::uint32_t> oldRow;
    core::NormalizedURL expected;
    // Upper bound on the redirects followed, while hops below is the number really followed.
    std::int64_t maxHops;
    Outcome outcome;
    std::int64_t hops;
    // Empty when the walk had no row to start from. That differs from 0, which is the stored
    // status of a row that got no response.
    std::optional<std::int16_t> finalStatus;
};

// The entries fix the order of the rules. Without a usable row the result is nichtAbgerufen. A
// final 404 wins even after three hops, then two or more hops make a kette whatever the address
// reached, and only with zero or one hop does the comparison with the expected target decide.
// Other final statuses such as 410 or 500 do not change the outcome.
TEST(Verification, WalksAndClassifies) {
    const auto old = url("a.example", "/old");
    const auto target = url("a.example", "/new");
    // A walk stops before it would enter a row a second time: with 0 -> 1 -> 0 it makes one hop
    // and ends on row 1 with 302. The target comparison ignores scheme and port but takes host,
    // path and query literally, so a trailing slash or a differently cased host counts as another
    // target.
    const std::vector<Case> cases{
        {"no row", {}, std::nullopt, target, 20, Outcome::nichtAbgerufen, 0, std::nullopt},
        {"row id outside the store", {{old, 301, 0}}, 5, target, 20, Outcome::nichtAbgerufen, 0, std::nullopt},
        {"301 to the target answering 200", {{old, 301, 1}, {target, 200}}, 0, target, 20, Outcome::korrekt, 1, 200},
        {"301 to the target answering 500", {{old, 301, 1}, {target, 500}}, 0, target, 20, Outcome::korrekt, 1, 500},
        {"301 then 301 to the target", {{old, 301, 1}, {url("a.example", "/mid"), 301, 2}, {target, 200}}, 0, target, 20,
         Outcome::kette, 2, 200},
        {"404 directly", {{old, 404}}, 0, target, 20, Outcome::notFound, 0, 404},
        {"404 after three redirects",
         {{old, 301, 1}, {url("a.example", "/b"), 302, 2}, {url("a.example", "/c"), 308, 3}, {url("a.example", "/d"), 404}},
         0, target, 20, Outcome::notFound, 3, 404},
        {"410 is not 404", {{old, 301, 1}, {target, 410}}, 0, target, 20, Outcome::korrekt, 1, 410},
        {"old URL answers 200 itself", {{old, 200}}, 0, target, 20, Outcome::falschesZiel, 0, 200},
        {"old URL is the target", {{old, 200}}, 0, old, 20, Outcome::korrekt, 0, 200},
        {"no response", {{old, 0}}, 0, target, 20, Outcome::falschesZiel, 0, 0},
        {"redirect target not crawled", {{old, 301}}, 0, target, 20, Outcome::falschesZiel, 0, 301},
        {"redirect target not crawled, old matches", {{old, 301}}, 0, old, 20, Outcome::korrekt, 0, 301},
        {"redirect target outside the store", {{old, 301, 7}}, 0, target, 20, Outcome::falschesZiel, 0, 301},
        {"loop, second row expected", {{old, 301, 1}, {target, 302, 0}}, 0, target, 20, Outcome::korrekt, 1, 302},
        {"loop, first row expected", {{old, 301, 1}, {target, 302, 0}}, 0, old, 20, Outcome::falschesZiel, 1, 302},
        {"self loop", {{old, 301, 0}}, 0, old, 20, Outcome::korrekt, 0, 301},
        {"three-row loop is a chain", {{old, 301, 1}, {target, 301, 2}, {url("a.example", "/c"), 301, 0}}, 0, target, 20,
         Outcome::kette, 2, 301},
        {"25 redirects, limit 20", chain(25), 0, url("a.example", "/25"), 20, Outcome::kette, 20, 307},
        {"25 redirects, limit 30", chain(25), 0, url("a.example", "/25"), 30, Outcome::kette, 25, 200},
        {"limit 0 stops at the old URL", {{old, 301, 1}, {target, 200}}, 0, target, 0, Outcome::falschesZiel, 0, 301},
        {"limit 1 allows one hop", chain(2), 0, url("a.example", "/1"), 1, Outcome::korrekt, 1, 302},
        {"reached over http instead of https", {{old, 301, 1}, {url("a.example", "/new", std::nullopt, "http"), 200}}, 0,
         target, 20, Outcome::korrekt, 1, 200},
        {"reached on another port", {{old, 301, 1}, {url("a.example", "/new", std::nullopt, "https", 8443), 200}}, 0,
         target, 20, Outcome::korrekt, 1, 200},
        {"expected query matches", {{old, 301, 1}, {url("a.example", "/new", "x=1"), 200}}, 0,
         url("a.example", "/new", "x=1"), 20, Outcome::korrekt, 1, 200},
        {"expected query missing at the target", {{old, 301, 1}, {target, 200}}, 0, url("a.example", "/new", "x=1"), 20,
         Outcome::falschesZiel, 1, 200},
        {"target carries a query the expectation lacks", {{old, 301, 1}, {url("a.example", "/new", "x=1"), 200}}, 0,
         target, 20, Outcome::falschesZiel, 1, 200},
        {"other host", {{old, 301, 1}, {url("b.example", "/new"), 200}}, 0, target, 20, Outcome::falschesZiel, 1, 200},
        {"host compared as exact text", {{old, 301, 1}, {url("A.example", "/new"), 200}}, 0, target, 20,
         Outcome::falschesZiel, 1, 200},
        {"trailing slash differs", {{old, 301, 1}, {url("a.example", "/new/"), 200}}, 0, target, 20,
         Outcome::falschesZiel, 1, 200},
    };
    for (const Case& c : cases) {
        // The checks below share their lines across the table, so the trace is what tells which
        // entry failed.
        SCOPED_TRACE(c.name);
        const URLStore store = storeOf(c.rows);
        std::optional<URLID> id;
        if (c.oldRow) id = URLID{*c.oldRow};
        // The expectation names /old even for the chain entries, whose first row is /0. They still
        // work because the walk starts from the row id and not from a lookup of the address.
        const auto summary = Verification::evaluate({{old, c.expected, id}}, store, c.maxHops);
        // Has to be an ASSERT, since results[0] would be read out of bounds if the list were
        // empty.
        ASSERT_EQ(summary.results.size(), 1u);
        const auto& r = summary.results[0];
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.hops, c.hops);
        EXPECT_EQ(r.finalStatus, c.finalStatus);
        EXPECT_EQ(r.oldURL, old);
        EXPECT_EQ(r.expectedTarget, c.expected);
    }
}

// Checks that results come back one per expectation, in input order and with duplicates kept: /ok
// is listed twice and counts twice, so korrekt is 3 and the total 3 + 1 + 1 + 1 + 1 = 7.
TEST(Verification, SummaryCountsAddUpToTotal) {
    const auto target = url("a.example", "/new");
    // /chain walks 3 -> 4 -> 1, two hops and so a kette, while /mid starts in the middle of the
    // same path, makes one hop and is korrekt.
    const URLStore store = storeOf({
        {url("a.example", "/ok"), 301, 1},   // 0
        {target, 200},                       // 1
        {url("a.example", "/404"), 404},     // 2
        {url("a.example", "/chain"), 301, 4},  // 3
        {url("a.example", "/mid"), 301, 1},  // 4
        {url("a.example", "/wrong"), 200},   // 5
    });
    // Path and row number are passed separately, so the numbers must follow the row comments above
    // if that list is reordered.
    const auto e = [&](const char* path, std::optional<std::uint32_t> row) {
        return Verification::Expectation{url("a.example", path), target,
                                         row ? std::optional(URLID{*row}) : std::nullopt};
    };
    const auto summary = Verification::evaluate(
        {e("/ok", 0), e("/404", 2), e("/chain", 3), e("/wrong", 5), e("/never", std::nullopt), e("/ok", 0), e("/mid", 4)},
        store, Verification::defaultMaxHops);
    std::vector<Outcome> outcomes;
    for (const auto& r : summary.results) outcomes.push_back(r.outcome);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into several macro arguments.
    EXPECT_EQ(outcomes, (std::vector{Outcome::korrekt, Outcome::notFound, Outcome::kette, Outcome::falschesZiel,
                                     Outcome::nichtAbgerufen, Outcome::korrekt, Outcome::korrekt}));
    EXPECT_EQ(summary.korrekt(), 3);
    EXPECT_EQ(summary.notFound(), 1);
    EXPECT_EQ(summary.ketten(), 1);
    EXPECT_EQ(summary.falscheZiele(), 1);
    EXPECT_EQ(summary.nichtAbgerufen(), 1);
    EXPECT_EQ(summary.total(), 7);
    EXPECT_EQ(summary.korrekt() + summary.notFound() + summary.ketten() + summary.falscheZiele() +
                  summary.nichtAbgerufen(),
              summary.total());

    // Without expectations the result equals a default Summary, although the store itself holds
    // rows.
    const auto empty = Verification::evaluate({}, store, 20);
    EXPECT_EQ(empty.total(), 0);
    EXPECT_EQ(empty, Verification::Summary{});
}

// Pins the numeric values, so reordering the enumerators or inserting one ahead of another fails
// here.
TEST(Verification, OutcomeOrdinalsAndNames) {
    EXPECT_EQ(static_cast<int>(Outcome::nichtAbgerufen), 0);
    EXPECT_EQ(static_cast<int>(Outcome::notFound), 1);
    EXPECT_EQ(static_cast<int>(Outcome::kette), 2);
    EXPECT_EQ(static_cast<int>(Outcome::falschesZiel), 3);
    EXPECT_EQ(static_cast<int>(Outcome::korrekt), 4);
    // Compares characters rather than pointers; the name is the enumerator's own spelling.
    EXPECT_STREQ(caseName(Outcome::falschesZiel), "falschesZiel");
}

}  // namespace
}  // namespace tessel::engine
