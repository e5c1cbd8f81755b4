// Row index, filters, indexability loss classes and text search.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "TesselCore/Text.h"
#include "TesselStore/RowIndex.h"
#include "TesselStore/URLStore.h"
#include "TesselStore/URLStoreSelection.h"

namespace tessel::store {
namespace {

using Filter = URLStore::Filter;
using Loss = URLStore::IndexabilityLoss;

// Both constants must stand before kRows, which reads them while it is initialised.
const URLFlags H = URLFlags::isHTML;
const URLFlags N = URLFlags::noindex;

// The table below fills these fields by position, so a new field belongs at the end or needs every
// row changed.
struct Spec {
    std::int16_t status;
    URLFlags flags;
    std::uint8_t depth;
    std::uint32_t responseTime;
    std::uint32_t inlinks;
    std::uint32_t canonical;  // 0xFFFFFFFF: none
    std::string title;
    std::string keywords;
};

constexpr std::uint32_t kNone = 0xFFFF'FFFF;

// Fifteen rows covering the boundaries of every filter.
const std::vector<Spec> kRows = {
    /* 0 */ {0, {}, 0, 0, 0, kNone, "", ""},
    /* 1 */ {200, H, 1, 1000, 5, kNone, "Blog Übersicht", "kw"},
    /* 2 */ {200, H | N, 3, 1001, 0, 5, "Zwei", ""},
    /* 3 */ {301, H, 4, 10, 1, kNone, "", ""},
    /* 4 */ {399, {}, 2, 10, 1, kNone, "", ""},
    /* 5 */ {400, {}, 3, 10, 1, kNone, "", ""},
    /* 6 */ {499, H, 3, 10, 1, kNone, "", ""},
    /* 7 */ {500, {}, 1, 10, 1, kNone, "", ""},
    /* 8 */ {600, {}, 1, 10, 1, kNone, "", ""},
    /* 9 */ {-1, {}, 1, 10, 1, kNone, "", ""},
    /* 10 */ {199, {}, 1, 10, 1, kNone, "", ""},
    /* 11 */ {200, H, 2, 10, 1, 11, "Elf", "kw"},
    /* 12 */ {200, H, 2, 10, 1, 1, "Zwölf", "kw"},
    /* 13 */ {200, H | URLFlags::plainHTTP | URLFlags::rendered, 5, 10, 2, kNone, "", ""},
    /* 14 */ {300, N, 0, 10, 0, kNone, "", ""},
};

// Row i gets id i. The expected lists and the canonical column both count on this: row 11 names
// itself, row 12 names row 1, and row 2 names row 5, which is not stored yet when row 2 is
// appended.
URLStore makeStore(const std::vector<Spec>& specs) {
    URLStore store;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const Spec& s = specs[i];
        URLStore::Incoming r;
        r.urlHash = i + 1;
        r.host = "www.example.com";
        r.path = "/row/" + std::to_string(i);
        r.title = s.title;
        r.statusCode = s.status;
        r.depth = s.depth;
        r.flags = s.flags;
        r.responseTimeMS = s.responseTime;
        r.canonical = URLID{s.canonical};
        r.metaKeywords = s.keywords;
        const URLID id = store.append(r);
        store.setLinkCounts(id, s.inlinks, 0);
    }
    return store;
}

TEST(RowIndexTest, IdentityCountAndSubscript) {
    const RowIndex five = RowIndex::identityUpTo(5);
    EXPECT_EQ(five.count(), 5);
    EXPECT_EQ(five.ids(), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(five[3], URLID{3});
    // One past the end and negative positions both throw. The cast to void marks the unused result
    // as intended.
    EXPECT_THROW((void)five[5], std::out_of_range);
    EXPECT_THROW((void)five[-1], std::out_of_range);
    EXPECT_EQ(RowIndex::identityUpTo(0).count(), 0);
    EXPECT_TRUE(RowIndex().ids().empty());
    EXPECT_THROW(RowIndex::identityUpTo(-1), std::out_of_range);
    // Row ids have 32 bits, so a count of 2^32 is refused rather than wrapped.
    EXPECT_THROW(RowIndex::identityUpTo(std::int64_t{1} << 32), std::out_of_range);
    // An index built from a list keeps its order and its duplicates; it is neither sorted nor
    // reduced.
    const RowIndex given(std::vector<std::uint32_t>{7, 7, 2});
    EXPECT_EQ(given.count(), 3);
    EXPECT_EQ(given[1], URLID{7});
}

// The status bounds are inclusive, and each class is tested at its edges: 300 and 399, 400 and
// 499, 500 and 600. So 600 still counts as a server error, while 0, -1 and 199 end up in
// statusOther. Here -1 is matched as a negative number, which is why -5...0 keeps row 9.
TEST(FilterTest, TableOfCases) {
    const URLStore store = makeStore(kRows);
    const RowIndex all = RowIndex::identityUpTo(store.count());
    struct Case {
        const char* name;
        Filter filter;
        std::vector<std::uint32_t> kept;
    };
    // The limits are strict: slowerThan 1000 drops row 1 with exactly 1000 and keeps row 2 with
    // 1001, and deeperThan 3 drops the rows at depth 3. Rows 0 and 14 have no inlinks either but
    // are no orphans, being neither HTML nor 2xx. Row 11 is its own canonical and so not
    // canonicalised elsewhere. Row 12 is, yet indexableHTML still keeps it. Row 2 matches the
    // filter for foreign canonicals but not the loss class, because noindex claims it first.
    const std::vector<Case> cases = {
        {"status 200...200", Filter::status(200, 200), {1, 2, 11, 12, 13}},
        {"status -5...0", Filter::status(-5, 0), {0, 9}},
        {"status 0...0", Filter::status(0, 0), {0}},
        {"clientErrors", Filter::clientErrors(), {5, 6}},
        {"serverErrors", Filter::serverErrors(), {7, 8}},
        {"redirects", Filter::redirects(), {3, 4, 14}},
        {"indexableHTML", Filter::indexableHTML(), {1, 11, 12, 13}},
        {"noindex", Filter::noindex(), {2, 14}},
        {"deeperThan 3", Filter::deeperThan(3), {3, 13}},
        {"slowerThan 1000", Filter::slowerThan(1000), {2}},
        // Only the site's own HTML pages that answered 2xx: not the redirect 3 or the error page 6.
        {"missingTitle", Filter::missingTitle(), {13}},
        {"missingMetaKeywords", Filter::missingMetaKeywords(), {2, 13}},
        {"orphans", Filter::orphans(), {2}},
        {"canonicalisedElsewhere", Filter::canonicalisedElsewhere(), {2, 12}},
        {"depth 3", Filter::depth(3), {2, 5, 6}},
        {"plainHTTP", Filter::plainHTTP(), {13}},
        {"rendered", Filter::rendered(), {13}},
        {"loss notHTML", Filter::indexabilityLoss(Loss::notHTML), {0, 4, 5, 7, 8, 9, 10, 14}},
        {"loss notOK", Filter::indexabilityLoss(Loss::notOK), {3, 6}},
        {"loss noindex", Filter::indexabilityLoss(Loss::noindex), {2}},
        {"loss canonicalisedElsewhere", Filter::indexabilityLoss(Loss::canonicalisedElsewhere), {12}},
        {"statusOther", Filter::statusOther(), {0, 9, 10}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store.filtered(all, c.filter).ids(), c.kept) << c.name;
    }
}

// Checks that the filter and the free function indexabilityLoss agree on every row. The first
// reason that applies wins, in the order notHTML, notOK, noindex, canonicalisedElsewhere: row 14
// has noindex and status 300 but is not HTML, so it belongs to notHTML alone.
TEST(FilterTest, LossClassesFormACascade) {
    const URLStore store = makeStore(kRows);
    for (std::uint32_t id = 0; id < store.count(); ++id) {
        int classes = 0;
        for (const Loss loss : allIndexabilityLosses) {
            // An index with a single row turns the filter into a yes or no question: the count is
            // 1 or 0.
            const RowIndex one(std::vector<std::uint32_t>{id});
            const bool member = store.filtered(one, Filter::indexabilityLoss(loss)).count() == 1;
            classes += member;
            if (member) {
                EXPECT_EQ(indexabilityLoss(store, URLID{id}), loss) << id;
            }
        }
        // At most one and not exactly one, since pages without a loss, such as rows 1, 11 and 13,
        // belong to no class. For those the function must return nothing.
        EXPECT_LE(classes, 1) << id;
        if (classes == 0) {
            EXPECT_FALSE(indexabilityLoss(store, URLID{id}).has_value()) << id;
        }
    }
    // HTML 200 noindex with a foreign canonical: class noindex, still kept by the filter.
    EXPECT_EQ(indexabilityLoss(store, URLID{2}), Loss::noindex);
    EXPECT_FALSE(indexabilityLoss(store, URLID{11}).has_value());  // canonical to itself
    // The fifteen rows have the ids 0 to 14, so 15 is the first one outside.
    EXPECT_THROW(indexabilityLoss(store, URLID{15}), std::out_of_range);
}

TEST(FilterTest, KeepsInputOrderAndDuplicates) {
    const URLStore store = makeStore(kRows);
    // Only row 0 has another status and drops out. The rest must come back in this order, with 13
    // and 2 still listed twice.
    const RowIndex scrambled(std::vector<std::uint32_t>{13, 2, 1, 13, 0, 12, 2});
    EXPECT_EQ(store.filtered(scrambled, Filter::status(200, 200)).ids(),
              (std::vector<std::uint32_t>{13, 2, 1, 13, 12, 2}));
}

TEST(FilterTest, AllReturnsTheSameIndexUnchecked) {
    const URLStore store = makeStore(kRows);
    const RowIndex foreign(std::vector<std::uint32_t>{99, 1'000'000, 3});
    const RowIndex kept = store.filtered(foreign, Filter::all());
    // The result shares the storage of the input, so all() neither copies nor looks at the ids.
    // That is why 99 and 1'000'000 pass although the store has only fifteen rows.
    EXPECT_TRUE(kept.sharesStorageWith(foreign));
    const RowIndex empty;
    EXPECT_EQ(store.filtered(empty, Filter::all()).count(), 0);
    // Any other filter refuses ids the store does not have.
    EXPECT_THROW(store.filtered(foreign, Filter::noindex()), std::out_of_range);
}

TEST(FilterTest, EqualityAndHashing) {
    EXPECT_EQ(Filter::status(1, 2), Filter::status(1, 2));
    EXPECT_NE(Filter::status(1, 2), Filter::status(1, 3));
    // Both filters carry the number 3, so equality has to take the kind of filter into account as
    // well as its value.
    EXPECT_NE(Filter::deeperThan(3), Filter::depth(3));
    EXPECT_NE(Filter::indexabilityLoss(Loss::notHTML), Filter::indexabilityLoss(Loss::notOK));
    EXPECT_NE(Filter::indexabilityLoss(Loss::notHTML), Filter::all());
    // A range whose lower bound lies above the upper one is refused when the filter is made, not
    // when it runs.
    EXPECT_THROW(Filter::status(5, 4), std::invalid_argument);
    std::unordered_map<Filter, int> counts;
    counts[Filter::slowerThan(1000)] = 1;
    // A separately built but equal filter must find the entry from the line before and raise it
    // from 1 to 2. If equal filters had different hashes, the map could end up with four keys
    // instead of three.
    counts[Filter::slowerThan(1000)] += 1;
    counts[Filter::slowerThan(999)] = 7;
    counts[Filter::all()] = 3;
    EXPECT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts.at(Filter::slowerThan(1000)), 2);
}

// Pins the spelling and the order of the raw values, and the way back from text to value. Reading
// is exact: other case, an empty text or a trailing space gives nothing.
TEST(FilterTest, LossRawValues) {
    const std::vector<std::string> raws = {"notHTML", "notOK", "noindex", "canonicalisedElsewhere"};
    for (std::size_t i = 0; i < raws.size(); ++i) {
        EXPECT_EQ(rawValue(allIndexabilityLosses[i]), raws[i]);
        EXPECT_EQ(indexabilityLossFromRaw(raws[i]), allIndexabilityLosses[i]);
    }
    EXPECT_FALSE(indexabilityLossFromRaw("NotHTML").has_value());
    EXPECT_FALSE(indexabilityLossFromRaw("").has_value());
    EXPECT_FALSE(indexabilityLossFromRaw("noindex ").has_value());
}

// Ids follow the list order, so the row numbers in the search tests are positions in that list.
// Status, flags and the other fields keep their defaults, as search is tested on path and title
// alone.
URLStore makeTextStore(const std::vector<std::pair<std::string, std::string>>& pathsAndTitles) {
    URLStore store;
    for (const auto& [path, title] : pathsAndTitles) {
        URLStore::Incoming r;
        r.host = "www.example.com";
        r.path = path;
        r.title = title;
        store.append(r);
    }
    return store;
}

// The two sides are treated differently. The needle is lowercased in full, so "Ä" becomes "ä",
// while in the stored text only A to Z are folded. Row 4 with "äpfel" is therefore found, but row
// 3 with "Äpfel" is not.
TEST(SearchTest, FoldsOnlyAsciiCaseOfTheStoredBytes) {
    const URLStore store = makeTextStore({
        {"/blog/", ""},               // 0
        {"/news", "BLOG NEWS"},       // 1
        {"/b", "Bl og"},              // 2
        {"/obst", "Äpfel"},           // 3
        {"/obst2", "äpfel"},          // 4
        {"/%C3%A4pfel", "Birnen"},    // 5: escapes are not decoded
        {"/x", "ein sehr langer"},    // 6
        {"/LANG/Pfad/MIT/Grossbuchstaben/und/mehr", "Ein SEHR langer Titel mit GROSSEN Buchstaben"},  // 7
    });
    const RowIndex all = RowIndex::identityUpTo(store.count());
    struct Case {
        std::string needle;
        std::vector<std::uint32_t> found;
    };
    // Some needles fail only at the very end: "buchstabem" differs in its last byte, and the path
    // with an extra "/" is one byte longer than the stored one, so a match must not run on past
    // the end of a text. "%c3%a4" finds row 5 because the letters of the escape are folded like
    // any others. "langer" matches at the end of row 6 and in the middle of row 7.
    const std::vector<Case> cases = {
        {"Blog", {0, 1}},
        {"BLOG", {0, 1}},
        {"Ä", {4}},
        {"äPFEL", {4}},
        {"%c3%a4", {5}},
        {"/", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"sehr langer titel mit grossen buchstaben", {7}},
        {"sehr langer titel mit grossen buchstabem", {}},
        {"/lang/pfad/mit/grossbuchstaben/und/mehr", {7}},
        {"/lang/pfad/mit/grossbuchstaben/und/mehr/", {}},
        {"mit/g", {7}},
        {"ein sehr langer Text, länger als alles", {}},
        {"langer", {6, 7}},
    };
    for (const Case& c : cases) EXPECT_EQ(store.search(all, c.needle).ids(), c.found) << c.needle;
}

// Naive reference: ASCII capitals of the text folded, every start position tried.
bool naiveContains(const std::string& text, const std::string& needle) {
    if (text.size() < needle.size()) return false;
    for (std::size_t p = 0; p + needle.size() <= text.size(); ++p) {
        std::size_t k = 0;
        // Only the text is folded, so the needle must already be lowercase or its capitals can
        // never match. Bytes above 0x7F, and with them the parts of UTF-8 letters, are compared
        // unchanged.
        while (k < needle.size()) {
            char c = text[p + k];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            if (c != needle[k]) break;
            ++k;
        }
        if (k == needle.size()) return true;
    }
    return false;
}

TEST(SearchTest, AgreesWithANaiveScanOnRandomTexts) {
    // A fixed seed lets a failing run be repeated.
    std::mt19937 rng(5);
    // "@" and "`" sit directly before "A" and "a" and are 32 apart like a capital and its small
    // letter, so a fold that reaches one byte too far would confuse them. The two-byte pieces are
    // ä and Ä: a stored Ä must not match a needle with ä.
    const std::vector<std::string> pieces = {"a", "A", "b", "B", "/", "\xC3\xA4", "\xC3\x84", "@", "`", "z", "Z"};
    auto randomText = [&](std::size_t maxPieces) {
        std::string t;
        const std::size_t count = rng() % (maxPieces + 1);
        for (std::size_t i = 0; i < count; ++i) t += pieces[rng() % pieces.size()];
        return t;
    };
    std::vector<std::pair<std::string, std::string>> rows;
    // Paths of up to 70 pieces and titles of up to 40 mix texts shorter and longer than the
    // needles, which have at most 20.
    for (int i = 0; i < 600; ++i) rows.emplace_back(randomText(70), randomText(40));
    const URLStore store = makeTextStore(rows);
    const RowIndex all = RowIndex::identityUpTo(store.count());
    for (int n = 0; n < 150; ++n) {
        // Lowercased here because naiveContains expects it. Empty needles are skipped, since they
        // return the index as it is and have their own test below.
        const std::string needle = core::text::lowercased(randomText(1 + n % 20));
        if (needle.empty()) continue;
        std::vector<std::uint32_t> expected;
        for (std::uint32_t i = 0; i < rows.size(); ++i) {
            // A row is expected once even if both its path and its title match.
            if (naiveContains(rows[i].first, needle) || naiveContains(rows[i].second, needle)) expected.push_back(i);
        }
        ASSERT_EQ(store.search(all, needle).ids(), expected) << needle;
    }
}

TEST(SearchTest, EmptyNeedleAndInputOrder) {
    const URLStore store = makeTextStore({{"/blog/a", ""}, {"/c", "Blog"}, {"/d", ""}, {"/blog", "blog"}});
    // Id 3 is listed twice and matches in both path and title. It must appear once per entry in
    // the index, not once per matching text, and the hits keep the order of the input.
    const RowIndex reversed(std::vector<std::uint32_t>{3, 2, 1, 0, 3});
    EXPECT_TRUE(store.search(reversed, "").sharesStorageWith(reversed));
    EXPECT_EQ(store.search(reversed, "blog").ids(), (std::vector<std::uint32_t>{3, 1, 0, 3}));
    // The ids end at 3, so a search with a real needle throws on 4 instead of leaving it out.
    EXPECT_THROW(store.search(RowIndex(std::vector<std::uint32_t>{4}), "x"), std::out_of_range);
}

}  // namespace
}  // namespace tessel::store
