// Joining outside rows to crawled rows: the index by normalised full URL and by stored path
// over small stores, and the attach operations with their matched and unmatched results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselIntegrations/StoreURLIndex.h>
#include <TesselStore/URLStore.h>

namespace tessel::integrations {
namespace {

using core::NormalizationPolicy;
using store::URLID;
using store::URLStore;

// Small URLStores are built from lists of Row, indexed under a policy, and queried by full URL or
// by path; the attachment tests run the same matching through attachUrls and attachPaths. A row's
// position in its list is the URLID the tests expect, so reordering a list changes the expected
// results. Where several rows share a key, the lowest row owns it. Each test fills its store
// before building an index over it.
struct Row {
    std::string host;
    std::string path;
    bool plainHTTP = false;
    std::uint16_t port = 0;
};

// Appends in list order; the expectations rely on the first row getting URLID 0, the next 1 and so
// on.
URLStore storeOf(const std::vector<Row>& rows) {
    URLStore store;
    for (const Row& row : rows) {
        // Made anew for each row, so the plainHTTP flag of one row cannot carry over to the next.
        URLStore::Incoming in;
        in.host = row.host;
        in.path = row.path;
        in.port = row.port;
        if (row.plainHTTP) in.flags = store::URLFlags::plainHTTP;
        store.append(in);
    }
    return store;
}

// Differs from the diff preset in the slash rule alone, so when two indexes disagree over the same
// store, that rule is the cause.
NormalizationPolicy preserving() {
    NormalizationPolicy policy = NormalizationPolicy::diff();
    policy.trailingSlash = NormalizationPolicy::TrailingSlash::preserve;
    return policy;
}

// Returns an optional so that a hit compares directly with a lookup result and can share a table
// column with nullopt.
std::optional<URLID> row(std::uint32_t raw) { return URLID{raw}; }

TEST(StoreURLIndex, FullURLsMatchUnderTheDiffPreset) {
    const URLStore store = storeOf({
        {"example.test", "/a"},                       // 0
        {"www.example.test", "/a/"},                  // 1: the same page under the preset
        {"example.test", "/b?utm_source=x&z=1&a=2"},  // 2
        {"other.test", "/a", true},                   // 3
        {"example.test", "/c", false, 8443},          // 4
    });
    const StoreURLIndex index(store, NormalizationPolicy::diff());
    struct Case {
        std::string url;
        std::optional<URLID> row;
    };
    // The port is part of the key, so /c is found only with 8443. Case is folded in the host but
    // not in the path: EXAMPLE.test matches, /A does not.
    const std::vector<Case> cases = {
        {"http://www.example.test/a/", row(0)},  // www, scheme and slash ignored; the lower row wins
        {"https://EXAMPLE.test/a", row(0)},
        {"https://example.test/b?a=2&z=1", row(2)},  // tracking stripped, parameters sorted
        {"https://other.test/a", row(3)},            // stored as http, keyed as https
        {"https://example.test:8443/c", row(4)},
        {"https://example.test/c", std::nullopt},
        {"https://example.test/A", std::nullopt},
        {"ftp://example.test/a", std::nullopt},
        {"not a url", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(index.urlIdFor(c.url), c.row) << c.url;
    EXPECT_EQ(index.fullURLCount(), 4u) << "rows 0 and 1 share one key";
}

TEST(StoreURLIndex, PathKeysDropOneTrailingSlashOnlyUnderRemove) {
    const URLStore store = storeOf({
        {"example.test", "/a/"},     // 0
        {"example.test", "/a"},      // 1: same key as row 0 under remove
        {"example.test", "/"},       // 2
        {"example.test", "/x//"},    // 3
        {"example.test", "/q?x=1"},  // 4
        {"example.test", "/Case"},   // 5
        {"example.test", "/%7Ea"},   // 6
        {"example.test", ""},        // 7
    });
    // Each path is looked up in two indexes over one store: removing holds the row expected when a
    // trailing slash is dropped, keeping the row expected when it is preserved.
    struct Case {
        std::string path;
        std::optional<URLID> removing;
        std::optional<URLID> keeping;
    };
    // Under remove, rows 0 and 1 both have the key "/a" and row 0 wins; under preserve they are
    // two keys, so "/a" finds row 1. The slash is dropped from the looked-up path as well: "/x/"
    // is sought as "/x" and misses the key "/x/". The root "/" and the empty path stay apart, as
    // rows 2 and 7. Nothing is percent-decoded, so "/~a" does not find "/%7Ea".
    const std::vector<Case> cases = {
        {"/a", row(0), row(1)},
        {"/a/", row(0), row(0)},
        {"/", row(2), row(2)},
        {"/x//", row(3), row(3)},
        {"/x/", std::nullopt, std::nullopt},  // "/x//" loses only one slash: its key is "/x/"
        {"/x", std::nullopt, std::nullopt},
        {"/q", std::nullopt, std::nullopt},  // the query is part of the stored path
        {"/q?x=1", row(4), row(4)},
        {"/case", std::nullopt, std::nullopt},
        {"/~a", std::nullopt, std::nullopt},
        {"/%7Ea", row(6), row(6)},
        {"//a", std::nullopt, std::nullopt},
        {"", row(7), row(7)},
    };
    const StoreURLIndex removing(store, NormalizationPolicy::diff());
    const StoreURLIndex keeping(store, preserving());
    for (const Case& c : cases) {
        EXPECT_EQ(removing.urlIdForPath(c.path), c.removing) << c.path;
        EXPECT_EQ(keeping.urlIdForPath(c.path), c.keeping) << c.path;
    }
}

TEST(StoreURLIndex, RowThatDoesNotNormaliseKeepsItsPathEntry) {
    const URLStore store = storeOf({{"", "/lost"}, {"example.test", "/kept"}});
    // Checks the premise: if row 0 did normalise, the test would no longer cover a row that has
    // only a path entry.
    ASSERT_FALSE(core::URLNormalizer::tryNormalize(store.absoluteString(URLID{0}), NormalizationPolicy::diff()));
    const StoreURLIndex index(store, NormalizationPolicy::diff());
    // Two rows give one full-URL key but two path keys, since only the path lookup can do without
    // a host.
    EXPECT_EQ(index.fullURLCount(), 1u);
    EXPECT_EQ(index.pathCount(), 2u);
    EXPECT_EQ(index.urlIdForPath("/lost"), row(0));
    // Still row 1: skipping row 0 in the full-URL table does not shift later ids.
    EXPECT_EQ(index.urlIdFor("https://example.test/kept"), row(1));
}

TEST(StoreURLIndex, ManyRowsAllFindTheirOwnEntries) {
    // Enough rows that probe runs wrap around and collide in the flat tables, and that rows
    // are indexed in many blocks; the last 100 rows repeat the first 100 and must lose to them.
    std::vector<Row> rows;
    // Seven hosts take turns, but each path holds its own number, so the 5,000 paths are unique
    // even without the host.
    for (int i = 0; i < 5'000; ++i) rows.push_back({"h" + std::to_string(i % 7) + ".test", "/p/" + std::to_string(i)});
    // The argument refers into the vector that is growing; push_back allows this even when it has
    // to reallocate.
    for (int i = 0; i < 100; ++i) rows.push_back(rows[i]);
    const URLStore store = storeOf(rows);
    const StoreURLIndex index(store, NormalizationPolicy::diff());
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
        // Maps a repeated row to its original: row 5,003 repeats row 3, so looking up its address
        // must give 3.
        const std::uint32_t owner = i < 5'000 ? i : i - 5'000;
        // ASSERT stops at the first wrong row; EXPECT could report thousands of failures for one
        // broken index.
        ASSERT_EQ(index.urlIdFor("https://" + rows[i].host + rows[i].path), row(owner)) << i;
        ASSERT_EQ(index.urlIdForPath(rows[i].path), row(owner)) << i;
    }
    EXPECT_EQ(index.fullURLCount(), 5'000u);
    EXPECT_EQ(index.pathCount(), 5'000u);
    // The repeats reuse paths 0 to 99, so no row has this path although the store holds more than
    // 5,000 rows.
    EXPECT_EQ(index.urlIdForPath("/p/5000"), std::nullopt);
}

TEST(StoreURLIndex, EmptyStoreMatchesNothing) {
    const URLStore store;
    const StoreURLIndex index(store, NormalizationPolicy::diff());
    EXPECT_EQ(index.urlIdFor("https://example.test/"), std::nullopt);
    EXPECT_EQ(index.urlIdForPath("/"), std::nullopt);
    // An empty path can be a real key, as row 7 showed above, so this miss has to come from the
    // store being empty.
    EXPECT_EQ(index.urlIdForPath(""), std::nullopt);
}

using Attachment = StoreAttachment::Result<int>;
using Keyed = StoreAttachment::Keyed<int>;

TEST(StoreAttachment, UrlsReplaceEarlierValuesAndKeepUnmatchedKeysAsGiven) {
    const URLStore store = storeOf({{"example.test", "/a"}, {"example.test", "/b/"}});
    // Values 1 and 3 both reach row 0 and the later one stays. Value 4 finds the stored "/b/"
    // although its key has no slash, because the preset drops it on both sides.
    const std::vector<Keyed> inputs = {
        {"https://www.example.test/a/", 1}, {"mailto:someone@example.test", 2},  // cannot be normalised
        {"http://example.test/a", 3},  // the same row: replaces 1, nothing summed
        {"https://example.test/b", 4},      {"https://example.test/zz/", 5},
    };
    const Attachment result = StoreAttachment::attachUrls(inputs, store, NormalizationPolicy::diff());
    EXPECT_EQ(result.matched, (std::unordered_map<URLID, int>{{URLID{0}, 3}, {URLID{1}, 4}}));
    // Vectors compare in order, so this also fixes that unmatched entries keep the order of the
    // input; the map above has no order to check.
    EXPECT_EQ(result.unmatched,
              (std::vector<Keyed>{{"mailto:someone@example.test", 2}, {"https://example.test/zz/", 5}}));
}

TEST(StoreAttachment, PathsReportUnmatchedKeysUnaltered) {
    const URLStore store = storeOf({{"example.test", "/a"}, {"example.test", "/a?x=1"}});
    // "/a/" loses its slash and reaches row 0 with 2, then "/a" replaces that with 3. Row 1 gets
    // nothing, since its query belongs to its path.
    const std::vector<Keyed> inputs = {{"/b/", 1}, {"/a/", 2}, {"/a", 3}, {"/A", 4}};
    const Attachment result = StoreAttachment::attachPaths(inputs, store, NormalizationPolicy::diff());
    EXPECT_EQ(result.matched, (std::unordered_map<URLID, int>{{URLID{0}, 3}}));
    EXPECT_EQ(result.unmatched, (std::vector<Keyed>{{"/b/", 1}, {"/A", 4}}))
        << "the slash dropped for the lookup stays in the report";
}

TEST(StoreAttachment, EmptyInputsAndEmptyStores) {
    const URLStore empty;
    const URLStore one = storeOf({{"example.test", "/a"}});
    // The value type is spelled out because an empty brace list gives the compiler nothing to
    // deduce it from.
    EXPECT_TRUE(StoreAttachment::attachUrls<int>({}, one, NormalizationPolicy::diff()).matched.empty());
    EXPECT_TRUE(StoreAttachment::attachUrls<int>({}, one, NormalizationPolicy::diff()).unmatched.empty());
    // With no rows to match, the input comes back whole as unmatched instead of being dropped or
    // raising an error.
    const Attachment none = StoreAttachment::attachPaths<int>({{"/a", 1}}, empty, NormalizationPolicy::diff());
    EXPECT_TRUE(none.matched.empty());
    EXPECT_EQ(none.unmatched, (std::vector<Keyed>{{"/a", 1}}));
}

}  // namespace
}  // namespace tessel::integrations
