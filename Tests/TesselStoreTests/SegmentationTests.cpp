/*
 * Runs Segmentation::metrics over small in-memory stores and compares the result with counts
 * worked out by hand or by a plain loop. Rows become a URLStore, a RowIndex says which of them to
 * count and how often, and the rules go in as pairs of name and path prefix, tried in the given
 * order. The result has one entry per rule in rule order, plus a last one named Rest for rows that
 * no rule takes. So n rules give n + 1 entries, and tests read Rest at index n.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "TesselStore/RowIndex.h"
#include "TesselStore/Segmentation.h"
#include "TesselStore/URLStore.h"

namespace tessel::store {
namespace {

struct Row {
    std::string path;
    std::int16_t status = 200;
    std::int32_t contentLength = 1000;
    std::uint32_t responseTimeMS = 100;
    bool noindex = false;
};

// Row i gets id i, which the tests rely on when they write a RowIndex by hand. Every row is HTML;
// noindex is added on top and does not replace that flag.
URLStore storeOf(const std::vector<Row>& rows) {
    URLStore store;
    for (const Row& r : rows) {
        URLStore::Incoming in;
        in.host = "www.example.test";
        in.path = r.path;
        in.title = "Titel";
        in.statusCode = r.status;
        in.contentLength = r.contentLength;
        in.responseTimeMS = r.responseTimeMS;
        in.flags = URLFlags::isHTML;
        if (r.noindex) in.flags.insert(URLFlags::noindex);
        store.append(in);
    }
    return store;
}

std::vector<std::string> names(const std::vector<Segmentation::SegmentMetrics>& m) {
    std::vector<std::string> out;
    for (const auto& s : m) out.push_back(s.name);
    return out;
}
// Includes the Rest entry, so the expected lists are always one longer than the rules.
std::vector<std::int64_t> urls(const std::vector<Segmentation::SegmentMetrics>& m) {
    std::vector<std::int64_t> out;
    for (const auto& s : m) out.push_back(s.urls);
    return out;
}

TEST(Segmentation, FirstMatchingRuleTakesTheRowAndRestStaysLast) {
    const URLStore store = storeOf({{"/shop/a"}, {"/about"}, {"/shop"}});
    const RowIndex all = RowIndex::identityUpTo(store.count());

    // "/shop/a" and "/shop" go to the first rule, and "/about" is left for "/". Rest is listed
    // even with 0 rows.
    const auto specificFirst = Segmentation::metrics(store, all, {{"Shop", "/shop"}, {"Alles", "/"}});
    EXPECT_EQ(names(specificFirst), (std::vector<std::string>{"Shop", "Alles", "Rest"}));
    EXPECT_EQ(urls(specificFirst), (std::vector<std::int64_t>{2, 1, 0}));

    // The same rules turned round: "/" now takes all three rows, and the later, more specific rule
    // stays in the result with 0. Order decides, not the length of the prefix.
    const auto generalFirst = Segmentation::metrics(store, all, {{"Alles", "/"}, {"Shop", "/shop"}});
    EXPECT_EQ(names(generalFirst), (std::vector<std::string>{"Alles", "Shop", "Rest"}));
    EXPECT_EQ(urls(generalFirst), (std::vector<std::int64_t>{3, 0, 0}));

    // Prefixes that share their first eight bytes.
    const URLStore shared = storeOf({{"/produkte/jacken/x"}, {"/produkte/schuhe/"}, {"/produkte/hosen"},
                                     {"/produkte/jack"}, {"/produkte/jacken/y"}});
    // All prefixes start with "/produkt", so they differ only after byte eight. "/produkte/jack"
    // is shorter than the Jacken prefix and falls through to Produkte, together with
    // "/produkte/hosen".
    const auto longOnes = Segmentation::metrics(
        shared, RowIndex::identityUpTo(shared.count()),
        {{"Schuhe", "/produkte/schuhe/"}, {"Jacken", "/produkte/jacken/"}, {"Produkte", "/produkte"}});
    EXPECT_EQ(urls(longOnes), (std::vector<std::int64_t>{1, 2, 2, 0}));

    const auto none = Segmentation::metrics(store, all, {});
    EXPECT_EQ(names(none), (std::vector<std::string>{"Rest"}));
    EXPECT_EQ(urls(none), (std::vector<std::int64_t>{3}));
}

TEST(Segmentation, PrefixIsAPlainCaseSensitiveBytePrefix) {
    struct Case {
        std::string prefix;
        std::string path;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"/shop", "/shopping", true},
        {"/shop", "/shop-archiv", true},
        {"/Blog", "/blog", false},
        {"/shop/a", "/shop", false},  // longer than the path
        {"", "/anything", true},
        {"/produkte/schuhe/", "/produkte/schuhe/rot?x=1", true},  // beyond the first eight bytes
        {"/produkte/schuhe/", "/produkte/schuhX/rot", false},
        {"/produkte/schuhe/", "/produkte/schuhe", false},
        {"/p?x=1", "/p?x=12", true},  // the query belongs to the path
        {"/größe", "/größe/m", true},
        {"/a", "", false},
    };
    // One row and one rule per case, so the row must be in exactly one of the two entries: the
    // rule at 0 or Rest at 1. Checking both also catches a row that is counted twice or lost.
    for (const Case& c : cases) {
        const URLStore store = storeOf({{c.path}});
        const auto m = Segmentation::metrics(store, RowIndex::identityUpTo(1), {{"R", c.prefix}});
        EXPECT_EQ(m[0].urls, c.matches ? 1 : 0) << "prefix '" << c.prefix << "' path '" << c.path << "'";
        EXPECT_EQ(m[1].urls, c.matches ? 0 : 1);
    }
}

TEST(Segmentation, CountersAndDerivedValues) {
    const URLStore store = storeOf({
        {"/a/1", 200, 1000, 100, false},
        {"/a/2", 404, -1, 200, true},
        {"/a/3", 500, 500, 300, false},
        {"/a/4", 0, 0, 0, false},
        {"/a/5", 301, 10, 50, true},
        {"/a/6", 503, 0, 0, false},
        {"/a/7", 199, 0, 0, false},
    });
    // Covers only the first three rows. The sums are 100 + 200 + 300 = 600 ms and 1000 + 0 + 500 =
    // 1500 bytes. 4xx and 5xx both count as errors, so 2 of 3 rows give 66.67 percent, and 600 / 3
    // gives 200 ms.
    const auto three = Segmentation::metrics(store, RowIndex({0, 1, 2}), {{"A", "/a"}});
    EXPECT_EQ(three[0].urls, 3);
    EXPECT_EQ(three[0].status2xx, 1);
    EXPECT_EQ(three[0].status4xx, 1);
    EXPECT_EQ(three[0].status5xx, 1);
    EXPECT_EQ(three[0].noindex, 1);
    EXPECT_EQ(three[0].responseTimeSumMS, 600);
    EXPECT_EQ(three[0].contentBytes, 1500);  // -1 counts as 0
    EXPECT_NEAR(three[0].errorPercentage(), 66.6667, 0.001);
    EXPECT_DOUBLE_EQ(three[0].averageResponseTimeMS(), 200.0);
    // Rest has no rows here, so its percentage and average must return 0 instead of dividing by
    // zero.
    EXPECT_EQ(three[1].urls, 0);
    EXPECT_DOUBLE_EQ(three[1].errorPercentage(), 0.0);
    EXPECT_DOUBLE_EQ(three[1].averageResponseTimeMS(), 0.0);

    // The remaining rows have the statuses 0, 301, 503 and 199. The whole struct is compared, so
    // fields not set on expected, such as the 2xx and 4xx counters, must have kept their defaults.
    const auto rest = Segmentation::metrics(store, RowIndex({3, 4, 5, 6}), {{"A", "/a"}});
    Segmentation::SegmentMetrics expected;
    expected.name = "A";
    expected.urls = 4;
    expected.status3xx = 1;
    expected.status5xx = 1;
    expected.noindex = 1;
    expected.responseTimeSumMS = 50;
    expected.contentBytes = 10;
    EXPECT_EQ(rest[0], expected);  // status 0 and 199 raise only urls
}

TEST(Segmentation, FollowsTheIndexAsGiven) {
    const URLStore store = storeOf({{"/a"}, {"/b"}});
    // A row listed twice counts twice; an id beyond the store is left out instead of read.
    const auto m = Segmentation::metrics(store, RowIndex({0, 0, 1, 99}), {{"A", "/a"}});
    EXPECT_EQ(urls(m), (std::vector<std::int64_t>{2, 1}));
    // Without any rows the entries for the rule and for Rest are still there, both at 0.
    const auto empty = Segmentation::metrics(URLStore(), RowIndex(), {{"A", "/a"}});
    EXPECT_EQ(urls(empty), (std::vector<std::int64_t>{0, 0}));
}

// Many rules, many distinct path heads, prefixes around eight bytes and paths with NUL bytes:
// every row lands where a plain first-match over the rules sends it.
TEST(Segmentation, AgreesWithAPlainFirstMatch) {
    // The xorshift generator starts from a fixed value, so a failure can be repeated. The start
    // must not be 0, because shifting and xoring 0 gives 0 for ever.
    std::uint64_t state = 0x5EED;
    auto draw = [&](std::uint64_t n) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state % n;
    };
    // The length is given because the text contains a NUL byte; without it the string would end
    // there and lose its fourth character.
    const std::string alphabet("/ab\0", 4);
    auto text = [&](std::uint64_t maxLength) {
        std::string t;
        // Lengths run from 0 to maxLength, so empty paths and empty prefixes can occur. An empty
        // prefix takes every row that reaches it.
        const std::uint64_t n = draw(maxLength + 1);
        for (std::uint64_t i = 0; i < n; ++i) t.push_back(alphabet[draw(alphabet.size())]);
        return t;
    };
    std::vector<Row> rows;
    // Paths of up to 14 bytes and prefixes of up to 12 from only four characters make real matches
    // frequent, on both sides of eight bytes.
    for (int i = 0; i < 3000; ++i) rows.push_back({text(14)});
    const URLStore store = storeOf(rows);
    const RowIndex all = RowIndex::identityUpTo(store.count());

    // The counts cover a few rules, 64 exactly, one more, and well beyond. The generator runs on
    // between rounds, so each round draws its own rules.
    for (const std::size_t ruleCount : {std::size_t{3}, std::size_t{64}, std::size_t{65}, std::size_t{100}}) {
        std::vector<Segmentation::Rule> rules;
        for (std::size_t r = 0; r < ruleCount; ++r) rules.push_back({"R" + std::to_string(r), text(12)});
        std::vector<std::int64_t> expected(ruleCount + 1, 0);
        for (const Row& row : rows) {
            // ruleCount is the slot of Rest and stays chosen if no rule matches. The break keeps
            // the first match.
            std::size_t chosen = ruleCount;
            for (std::size_t r = 0; r < ruleCount; ++r) {
                if (std::string_view(row.path).starts_with(rules[r].pathPrefix)) {
                    chosen = r;
                    break;
                }
            }
            ++expected[chosen];
        }
        EXPECT_EQ(urls(Segmentation::metrics(store, all, rules)), expected) << ruleCount << " rules";
    }
}

}  // namespace
}  // namespace tessel::store
