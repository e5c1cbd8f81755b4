/*
 * Checks the TextColumns functions that find equal texts in the columns of a URLStore without
 * building strings for the caller. A column is passed as its pair of offset and length arrays, and
 * a RowIndex decides which rows are visited and in what order. Runs join neighbours only, while
 * groups join equal texts wherever they stand, so sorting by the column first must turn runs into
 * the same result; two tests use that as their reference. The rest covers byte comparison between
 * two columns and the lookup of rows by prefixes of a path.
 */
#include <algorithm>

#include "ExportTestSupport.h"
#include "TesselExport/TextColumns.h"
#include <TesselStore/URLStoreSelection.h>

namespace tessel::exporting {
namespace {

using store::RowIndex;
using store::URLID;
using store::URLStore;

// Unwraps the ids to plain integers, so results compare directly with the number lists in the case
// tables.
std::vector<std::vector<std::uint32_t>> raw(const std::vector<std::vector<URLID>>& runs) {
    std::vector<std::vector<std::uint32_t>> out;
    for (const auto& run : runs) {
        auto& r = out.emplace_back();
        for (URLID id : run) r.push_back(id.rawValue);
    }
    return out;
}

URLStore storeWithTitles(const std::vector<std::string>& titles) {
    URLStore store;
    // Rows are appended in the order of the titles, so the position of a title is also the id of
    // its row.
    for (std::size_t i = 0; i < titles.size(); ++i) store.append(testing::page("/" + std::to_string(i), titles[i]));
    return store;
}

TEST(TextColumns, RunsOfEqualNonEmptyText) {
    struct Case {
        const char* name;
        std::vector<std::string> titles;
        std::vector<std::uint32_t> order;
        std::vector<std::vector<std::uint32_t>> runs;
    };
    const Case cases[] = {
        {"three equal then one other", {"Home", "Home", "Home", "About"}, {0, 1, 2, 3}, {{0, 1, 2}}},
        {"empty titles form no run", {"", "", "x"}, {0, 1, 2}, {}},
        {"equal but not adjacent", {"A", "B", "A"}, {0, 1, 2}, {}},
        {"index order decides", {"A", "B", "A", "B"}, {2, 0, 3, 1}, {{2, 0}, {3, 1}}},
        {"case and trailing space differ", {"Home", "home", "Home "}, {0, 1, 2}, {}},
        {"fewer than two rows", {"A"}, {0}, {}},
    };
    for (const Case& c : cases) {
        const URLStore store = storeWithTitles(c.titles);
        // Neighbours are those of the index, not of the store. For the order 2, 0, 3, 1 over A, B,
        // A, B the titles read A, A, B, B, which gives the runs 2, 0 and 3, 1. A text that stands
        // alone forms no run.
        const auto runs = TextColumns::runsOfEqualNonEmptyText(store, RowIndex(c.order), store.titleOffset(),
                                                               store.titleLength());
        EXPECT_EQ(raw(runs), c.runs) << c.name;
    }
}

TEST(TextColumns, GroupsOfEqualNonEmptyTextAreTheRunsOfASortByTheColumn) {
    struct Case {
        const char* name;
        std::vector<std::string> titles;
        std::vector<std::uint32_t> order;
        std::vector<std::vector<std::uint32_t>> groups;  // by their first member
    };
    // "Titel 32561" and "Titel 51402" share the low 32 bits of their std::hash here, which
    // are the key the groups are sorted by: texts that meet under one key still part.
    const Case cases[] = {
        {"three equal then one other", {"Home", "Home", "Home", "About"}, {0, 1, 2, 3}, {{0, 1, 2}}},
        {"empty titles form no group", {"", "", "x"}, {0, 1, 2}, {}},
        {"equal but not adjacent", {"A", "B", "A"}, {0, 1, 2}, {{0, 2}}},
        {"members in index order", {"A", "B", "A", "B"}, {2, 0, 3, 1}, {{2, 0}, {3, 1}}},
        {"case and trailing space differ", {"Home", "home", "Home "}, {0, 1, 2}, {}},
        {"fewer than two rows", {"A"}, {0}, {}},
        {"one hash, two texts",
         {"Titel 32561", "Titel 51402", "Titel 32561", "Titel 51402", "Titel 51402", "Titel 1"},
         {4, 0, 1, 2, 3, 5},
         {{4, 1, 3}, {0, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const URLStore store = storeWithTitles(c.titles);
        const RowIndex index(c.order);
        auto groups = raw(TextColumns::groupsOfEqualNonEmptyText(store, index, store.titleOffset(), store.titleLength()));
        // The test does not depend on the order in which groups come back; it arranges them by
        // where their first member stands in the index. The order of members inside a group is
        // left alone and is part of the check.
        std::ranges::sort(groups, [&](const auto& a, const auto& b) {
            return std::ranges::find(c.order, a.front()) < std::ranges::find(c.order, b.front());
        });
        EXPECT_EQ(groups, c.groups);
        // Sorting brings equal titles together, so each group becomes one run. The members match
        // only if the sort keeps equal titles in index order: in the last case rows 4, 1, 3 must
        // stay in that order.
        auto runs = raw(TextColumns::runsOfEqualNonEmptyText(store, store.sorted(index, URLStore::SortColumn::title, true),
                                                             store.titleOffset(), store.titleLength()));
        // The runs arrive in title order and need the same arrangement as the groups before the
        // two lists can be compared.
        std::ranges::sort(runs, [&](const auto& a, const auto& b) {
            return std::ranges::find(c.order, a.front()) < std::ranges::find(c.order, b.front());
        });
        EXPECT_EQ(groups, runs);
    }
}

// Enough rows that the hashes spread over every bucket of the sort, many equal texts in each,
// the rows visited out of order, non-ASCII and empty texts and the colliding pair among them:
// the same groups as the runs of a bytewise sort by the column.
TEST(TextColumns, GroupsOfManyRowsAreTheRunsOfASortByTheColumn) {
    std::vector<std::string> titles;
    std::vector<std::uint32_t> order;
    for (std::uint32_t i = 0; i < 20'000; ++i) {
        // 7919 and 6007 share no factor, so pick takes each value from 0 to 6006 once per 6007
        // rows. Over 20,000 rows each value comes at least three times, and the products stay
        // within 32 bits.
        const std::uint32_t pick = (i * 7919U) % 6'007U;
        // The tests run in order, so a multiple of 97 is empty even if 89 or 83 divides it too.
        // The parity ending separates picks that share a remainder: 5 gives "Seite 5 ä" and 3006
        // gives "Seite 5 a".
        titles.push_back(pick % 97 == 0 ? std::string() : pick % 89 == 0 ? "Titel 32561" : pick % 83 == 0 ? "Titel 51402"
                                                          : "Seite " + std::to_string(pick % 3'001) + (pick % 2 ? " ä" : " a"));
        // 12,347 shares no factor with 20,000, so this visits each row exactly once, starting 0,
        // 12347, 4694.
        order.push_back((i * 12'347U) % 20'000U);
    }
    const URLStore store = storeWithTitles(titles);
    const RowIndex index(order);
    auto groups = raw(TextColumns::groupsOfEqualNonEmptyText(store, index, store.titleOffset(), store.titleLength()));
    auto runs = raw(TextColumns::runsOfEqualNonEmptyText(store, store.sorted(index, URLStore::SortColumn::title, true),
                                                         store.titleOffset(), store.titleLength()));
    // Two empty lists would also be equal, so this makes sure that real groups were found.
    EXPECT_GT(groups.size(), 3'000u);
    // Sorting the outer lists removes the order of the groups but not that of their members, which
    // still has to agree.
    std::ranges::sort(groups);
    std::ranges::sort(runs);
    EXPECT_EQ(groups, runs);
}

TEST(TextColumns, BytesEqualAcrossColumns) {
    URLStore store;
    URLStore::Incoming a = testing::page("/a", "Gleich");
    a.h1 = "Gleich";
    store.append(a);
    store.append(testing::page("/b", ""));
    EXPECT_TRUE(TextColumns::bytesEqual(store, store.titleOffset(), store.titleLength(), URLID{0}, store.h1Offset(),
                                        store.h1Length(), URLID{0}));
    EXPECT_FALSE(TextColumns::bytesEqual(store, store.titleOffset(), store.titleLength(), URLID{0},
                                         store.titleOffset(), store.titleLength(), URLID{1}));
    // Two empty texts count as equal here, unlike in runs and groups, where empty texts are left
    // out.
    EXPECT_TRUE(TextColumns::bytesEqual(store, store.titleOffset(), store.titleLength(), URLID{1}, store.h1Offset(),
                                        store.h1Length(), URLID{1}));
}

TEST(TextColumns, RowsMatchingPathPrefixes) {
    URLStore store;
    for (const char* path : {"/x", "/a/b", "/a", "/a/b", "/a"}) {
        URLStore::Incoming row = testing::page(path);
        // The count before the append is the id of the new row, so only row 4 gets the other host.
        row.host = store.count() == 4 ? "other.test" : "example.test";
        store.append(row);
    }
    // The lengths cut /a/b into /a, /a/b and /a/ and need not ascend. Results come back in this
    // order, one for each length.
    const std::vector<std::size_t> lengths{2, 4, 3};
    const auto found =
        TextColumns::findRowsMatchingPathPrefixes(store, RowIndex::identityUpTo(store.count()), "/a/b", lengths);
    ASSERT_EQ(found.size(), 3u);
    // Rows 2 and 4 both have the path /a, and the first one in the index wins. A row must match
    // the whole prefix: /a/b does not count for /a.
    EXPECT_EQ(found[0], URLID{2});
    EXPECT_EQ(found[1], URLID{1}) << "/a/b comes before /a and still resolves its prefix";
    EXPECT_EQ(found[2], std::nullopt) << "no row has the path /a/";

    // With row 4 ahead of row 3 and row 2 left out, /a now resolves to row 4 despite its different
    // host.
    const auto reordered = TextColumns::findRowsMatchingPathPrefixes(store, RowIndex({4, 3}), "/a/b", lengths);
    EXPECT_EQ(reordered[0], URLID{4}) << "any host";
    EXPECT_EQ(reordered[1], URLID{3});
    EXPECT_TRUE(TextColumns::findRowsMatchingPathPrefixes(store, RowIndex({0}), "/a", {}).empty());
    // A length of 9 reaches past the two bytes of /a and gives no row, though the result still has
    // an entry for it.
    EXPECT_EQ(TextColumns::findRowsMatchingPathPrefixes(store, RowIndex({1}), "/a", std::vector<std::size_t>{9})[0],
              std::nullopt);
}

}  // namespace
}  // namespace tessel::exporting
