/*
 * Checks the per-row keys that FacetBuilder derives from a URL store, by hashing the expected
 * bytes by hand and comparing. The result is a set of parallel arrays indexed by row, so the
 * position of an add call is the index used in the checks. Tokens are the exception: they lie in
 * one flat list, and each row has a start and a count into it. The request decides which groups
 * are built, and those not asked for stay empty, while address keys are built even for an empty
 * request. A zero stands for a key that a row does not have.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <TesselCore/InternPool.h>
#include <TesselCore/SipHash13.h>

#include "DiffTestStores.h"
#include "TesselDiff/RowFacets.h"

namespace tessel::diff {
namespace {

using core::SipHash13;
using testing::add;
using testing::Row;

// The flags are, in order, stripping trailing slashes, folding case and dropping the query.
constexpr PathNormalization kStripSlash{true, false, false};
// In order: title and h1 keys, slugs with their tokens, and file names.
constexpr FacetBuilder::Request kAll{true, true, true};

// Must follow the builder's byte layout exactly. The zero byte marks where the host ends, so that
// host "ab" with path "c" and host "a" with path "bc" do not hash the same bytes.
std::uint64_t key(std::string_view host, std::string_view path) {
    std::string bytes(host);
    bytes.push_back('\0');
    bytes += path;
    return SipHash13::hash(bytes);
}

// A slug is not copied into the facets but given as offset and length in the store's blob, so it
// can be read only together with the store it was built from.
std::string slugOf(const store::URLStore& s, const RowFacets& f, std::size_t r) {
    const store::Column<std::uint8_t> blob = s.blob();
    return std::string(reinterpret_cast<const char*>(blob.data()) + f.slugOffset[r], f.slugLength[r]);
}

// Cuts the row's range out of the shared list. A row without tokens has a count of 0 and gives an
// empty vector.
std::vector<std::uint64_t> tokensOf(const RowFacets& f, std::size_t r) {
    return {f.tokens.begin() + f.tokenStart[r], f.tokens.begin() + f.tokenStart[r] + f.tokenCount[r]};
}

std::vector<std::uint64_t> keys(std::initializer_list<std::string_view> words) {
    std::vector<std::uint64_t> out;
    for (std::string_view w : words) out.push_back(SipHash13::hash(w));
    return out;
}

TEST(RowFacetsTest, EmptyStoreGivesElevenEmptyArrays) {
    const store::URLStore empty;
    const RowFacets f = FacetBuilder::build(empty, HostMapping::identity(), kStripSlash, kAll);
    EXPECT_TRUE(f.urlKey.empty() && f.included.empty() && f.titleH1Key.empty() && f.titleKey.empty() &&
                f.h1Key.empty() && f.slugOffset.empty() && f.slugLength.empty() && f.tokens.empty() &&
                f.tokenStart.empty() && f.tokenCount.empty() && f.fileNameKey.empty());
}

TEST(RowFacetsTest, AddressKeysFollowTheNormalisation) {
    store::URLStore s;
    const std::vector<std::string> paths = {"/a/", "/a", "", "/", "//", "/A", "/a?x=1", "/A/?x=1"};
    for (const std::string& p : paths) add(s, {.path = p, .host = "WWW.Example.TEST"});

    const RowFacets f = FacetBuilder::build(s, HostMapping::identity(), kStripSlash, {});
    EXPECT_EQ(f.urlKey[0], key("example.test", "/a"));
    EXPECT_EQ(f.urlKey[1], f.urlKey[0]);
    EXPECT_EQ(f.urlKey[2], key("example.test", "/"));
    EXPECT_EQ(f.urlKey[3], f.urlKey[2]);
    EXPECT_EQ(f.urlKey[4], f.urlKey[2]);
    EXPECT_NE(f.urlKey[5], f.urlKey[1]);
    EXPECT_EQ(f.urlKey[6], key("example.test", "/a?x=1"));
    EXPECT_TRUE(f.titleKey.empty() && f.slugOffset.empty() && f.fileNameKey.empty());

    // With every flag on, /A/?x=1 also ends up as /a. The query has to go before the slash is
    // stripped, because the slash is not at the end until then.
    const RowFacets folded = FacetBuilder::build(s, HostMapping::identity(), {true, true, true}, {});
    EXPECT_EQ(folded.urlKey[5], folded.urlKey[1]);
    EXPECT_EQ(folded.urlKey[6], folded.urlKey[1]);
    EXPECT_EQ(folded.urlKey[7], folded.urlKey[1]);

    // The builder agrees with mapping + apply on these ASCII paths.
    const PathNormalization all{true, true, true};
    for (std::size_t r = 0; r < paths.size(); ++r) {
        EXPECT_EQ(folded.urlKey[r], key("example.test", all.apply(paths[r]))) << paths[r];
    }
}

TEST(RowFacetsTest, PrefixRuleKeysStagingAsLiveAddresses) {
    store::URLStore staging;
    for (const char* p : {"/SHOP/x", "/shop", "/shop?x=1", "/shopping", "/shop/"}) {
        add(staging, {.path = p, .host = "staging.test"});
    }
    store::URLStore live;
    for (const char* p : {"/store/x", "/store", "/store?x=1", "/shopping"}) add(live, {.path = p});

    // The prefix matches without regard to case, so /SHOP/x becomes /store/x, and it has to end at
    // a segment or at the query: /shop?x=1 is rewritten, /shopping is not.
    const HostMapping mapping = HostMapping::single("staging.test", "example.test", "/shop", "/store");
    const RowFacets fb = FacetBuilder::build(staging, mapping, kStripSlash, {});
    // No rules, and false for dropping hosts without one, since the live host has none and would
    // otherwise be left out.
    const RowFacets fa = FacetBuilder::build(live, HostMapping{{}, false, true}, kStripSlash, {});
    EXPECT_EQ(fb.urlKey[0], fa.urlKey[0]);
    EXPECT_EQ(fb.urlKey[1], fa.urlKey[1]);
    EXPECT_EQ(fb.urlKey[2], fa.urlKey[2]);
    EXPECT_EQ(fb.urlKey[3], fa.urlKey[3]);
    // The added prefix counts for the trailing-slash strip: "/shop/" is "/store" + "/".
    EXPECT_EQ(fb.urlKey[4], fa.urlKey[1]);
}

TEST(RowFacetsTest, AddedLivePrefixIsNeverLowerCased) {
    store::URLStore staging;
    add(staging, {.path = "/Alt/Seite", .host = "s.test"});
    const HostMapping mapping = HostMapping::single("s.test", "l.test", "/alt", "/Neu");
    const RowFacets f = FacetBuilder::build(staging, mapping, {true, true, false}, {});
    // /Alt is recognised as the prefix /alt and removed, the rest is folded to /seite, and /Neu is
    // put in front as the rule spells it. Folding after the prefix was added would give
    // /neu/seite, an address the live site may not have.
    EXPECT_EQ(f.urlKey[0], key("l.test", "/Neu/seite"));
}

TEST(RowFacetsTest, HostsOnOneLiveHostShareKeysAndDroppedHostsAreLeftOut) {
    store::URLStore s;
    add(s, {.path = "/a", .host = "one.test"});
    add(s, {.path = "/a", .host = "two.test"});
    add(s, {.path = "/a", .host = "gone.test", .title = "T", .h1 = "H"});
    // The first flag after the rules drops hosts that no rule names, here gone.test.
    const HostMapping mapping{{HostMapping::Rule("one.test", "live.test"), HostMapping::Rule("two.test", "live.test")},
                              true, true};
    const RowFacets f = FacetBuilder::build(s, mapping, kStripSlash, kAll);
    EXPECT_EQ(f.urlKey[0], f.urlKey[1]);
    EXPECT_TRUE(f.included[0] && f.included[1]);
    EXPECT_FALSE(f.included[2]);
    // A dropped row keeps its place with zeros, so the arrays stay aligned with the store. Dropped
    // rows share these zeros, so included has to be consulted before keys are compared.
    EXPECT_EQ(f.urlKey[2], 0u);
    EXPECT_EQ(f.titleKey[2], 0u);
    EXPECT_EQ(f.titleH1Key[2], 0u);
    EXPECT_EQ(f.slugLength[2], 0u);
    EXPECT_EQ(f.tokenCount[2], 0u);
    EXPECT_EQ(f.fileNameKey[2], 0u);
}

TEST(RowFacetsTest, TitleKeysAreOfRawBytes) {
    store::URLStore s;
    add(s, {.path = "/a", .title = " Titel ", .h1 = "Kopf"});
    add(s, {.path = "/b", .title = "titel"});
    add(s, {.path = "/c", .h1 = "Kopf"});
    const RowFacets f = FacetBuilder::build(s, HostMapping::identity(), kStripSlash, {true, false, false});
    // The spaces and the capital letter count: " Titel " and "titel" are different titles to these
    // keys.
    EXPECT_EQ(f.titleKey[0], SipHash13::hash(" Titel "));
    EXPECT_EQ(f.h1Key[0], SipHash13::hash("Kopf"));
    // The length is given because a string_view made from a plain literal would end at the zero
    // byte. It is 7 bytes of title, the separator and 4 bytes of h1.
    EXPECT_EQ(f.titleH1Key[0], SipHash13::hash(std::string_view(" Titel \0Kopf", 12)));
    EXPECT_EQ(f.titleKey[1], SipHash13::hash("titel"));
    EXPECT_EQ(f.h1Key[1], 0u);
    // The combined key needs both parts. With one of them missing it is 0 and not a hash of the
    // remaining part, so pages without an h1 do not match on the title through it.
    EXPECT_EQ(f.titleH1Key[1], 0u);
    EXPECT_EQ(f.titleKey[2], 0u);
    EXPECT_EQ(f.h1Key[2], f.h1Key[0]);
    EXPECT_EQ(f.titleH1Key[2], 0u);
}

TEST(RowFacetsTest, SlugsAndTokens) {
    // The slug is the last segment, without trailing slashes and without the query, even when the
    // query contains a slash. Tokens split at separators and where letters meet digits, so
    // abc123def gives three, and a repeated word counts once, so a-b-a gives two. Bytes outside
    // ASCII separate as well, which leaves gr and e. That literal is in two parts because the e
    // would otherwise be read as part of the hex escape.
    const struct {
        std::string path;
        std::string slug;
        std::vector<std::uint64_t> tokens;
    } cases[] = {
        {"/blog/post-1/", "post-1", keys({"post", "1"})},
        {"/x/Seo-Tipps-2024", "Seo-Tipps-2024", keys({"seo", "tipps", "2024"})},
        {"/abc123def", "abc123def", keys({"abc", "123", "def"})},
        {"/a-b-a", "a-b-a", keys({"a", "b"})},
        {"/a/b?x=/c", "b", keys({"b"})},
        {"/", "", {}},
        {"///", "", {}},
        {"/gr\xC3\xBC\xC3\x9F" "e-x", "gr\xC3\xBC\xC3\x9F" "e-x", keys({"gr", "e", "x"})},
        {"", "", {}},
    };
    store::URLStore s;
    for (const auto& c : cases) add(s, {.path = c.path});
    const RowFacets f = FacetBuilder::build(s, HostMapping::identity(), kStripSlash, {false, true, false});
    // The ranges must lie one behind the other in row order, without gaps. A row without tokens
    // still gets the position where its range would begin, and the final sum has to equal the size
    // of the list.
    std::uint32_t expectedStart = 0;
    for (std::size_t r = 0; r < std::size(cases); ++r) {
        EXPECT_EQ(slugOf(s, f, r), cases[r].slug) << cases[r].path;
        EXPECT_EQ(tokensOf(f, r), cases[r].tokens) << cases[r].path;
        EXPECT_EQ(f.tokenStart[r], expectedStart) << cases[r].path;
        expectedStart += f.tokenCount[r];
    }
    EXPECT_EQ(f.tokens.size(), expectedStart);
    EXPECT_TRUE(f.titleKey.empty() && f.fileNameKey.empty());
}

TEST(RowFacetsTest, TokenizeHashesLongTokensWhole) {
    const std::string word(200, 'Q');
    // The bytes are 200 times Q, a dash at 200, 64 times z from 201 and the 9 at 265. The long
    // words must come out as one lower-cased token each, not cut or split, and the 9 as a third,
    // because a digit follows a letter.
    const std::string text = word + "-" + std::string(64, 'z') + "9";
    std::vector<std::uint64_t> into;
    FacetBuilder::tokenize(reinterpret_cast<const std::uint8_t*>(text.data()), 0, text.size(), into);
    EXPECT_EQ(into, (std::vector<std::uint64_t>{SipHash13::hash(std::string(200, 'q')),
                                                SipHash13::hash(std::string(64, 'z')), SipHash13::hash("9")}));
    // Only the given range is read, and keys already in the list are not added again.
    std::vector<std::uint64_t> more = keys({"9"});
    // The arguments after the pointer are offset and length, so this reads the 9 alone. The list
    // is added to and not cleared, and the key it already holds is not repeated.
    FacetBuilder::tokenize(reinterpret_cast<const std::uint8_t*>(text.data()), 265, 1, more);
    EXPECT_EQ(more, keys({"9"}));
}

TEST(RowFacetsTest, FileNameKeys) {
    store::URLStore s;
    // A file name needs something on both sides of a dot: .htaccess has no name, name. no
    // extension and README no dot, so these have key 0. Folder and letter case do not count, a
    // trailing slash is ignored, and a dot in the query is not taken for an extension.
    for (const char* p : {"/d/report.PDF", "/report.pdf", "/.htaccess", "/README", "/name.", "/a/archive.tar.gz",
                          "/files/report.pdf/", "/x.y?z=1.2", "/"}) {
        add(s, {.path = p});
    }
    const RowFacets f = FacetBuilder::build(s, HostMapping::identity(), kStripSlash, {false, false, true});
    EXPECT_EQ(f.fileNameKey[0], SipHash13::hash("report.pdf"));
    EXPECT_EQ(f.fileNameKey[1], f.fileNameKey[0]);
    EXPECT_EQ(f.fileNameKey[2], 0u);
    EXPECT_EQ(f.fileNameKey[3], 0u);
    EXPECT_EQ(f.fileNameKey[4], 0u);
    EXPECT_EQ(f.fileNameKey[5], SipHash13::hash("archive.tar.gz"));
    EXPECT_EQ(f.fileNameKey[6], f.fileNameKey[0]);
    EXPECT_EQ(f.fileNameKey[7], SipHash13::hash("x.y"));
    EXPECT_EQ(f.fileNameKey[8], 0u);
    EXPECT_TRUE(f.slugOffset.empty() && f.tokens.empty());
}

TEST(RowFacetsTest, HostPlansAreOnePerPooledHost) {
    store::URLStore s;
    add(s, {.path = "/a", .host = "WWW.S.test"});
    add(s, {.path = "/b", .host = "other.test"});
    add(s, {.path = "/c", .host = "WWW.S.test"});
    const HostMapping mapping{{HostMapping::Rule("s.test", "l.test", "/alt", "/neu")}, true, true};
    const std::vector<FacetBuilder::HostPlan> plans = FacetBuilder::hostPlans(s, mapping);
    // Three rows but two distinct hosts. A plan belongs to a host and not to a row, and the plans
    // follow the order in which the hosts were first added.
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0].liveHost, (std::vector<std::uint8_t>{'l', '.', 't', 'e', 's', 't'}));
    EXPECT_EQ(plans[0].dropPrefix, (std::vector<std::uint8_t>{'/', 'a', 'l', 't'}));
    EXPECT_EQ(plans[0].addPrefix, (std::vector<std::uint8_t>{'/', 'n', 'e', 'u'}));
    // No live host means that the rows of this host are dropped: no rule names other.test, and the
    // mapping leaves such hosts out.
    EXPECT_FALSE(plans[1].liveHost.has_value());
}

// A damaged or crafted document may carry host ids at or past its host pool's count; such a
// row is keyed like a row without a host instead of reading past the plan list.
TEST(RowFacetsTest, HostIdBeyondThePoolBuildsLikeTheEmptyHost) {
    store::URLStore s;
    add(s, {.path = "/a", .host = "kept.test"});
    add(s, {.path = "/a", .host = "lost.test"});
    add(s, {.path = "/a", .host = ""});
    core::InternPool shortPool;
    shortPool.intern("kept.test");
    // Copied first, because load takes both pools over and the content types are meant to stay as
    // they are.
    core::InternPool contentTypes = s.contentTypes();
    s.load(std::move(shortPool), std::move(contentTypes), s.count());
    // Makes sure that the swap worked: the row of lost.test still has its old id, which now lies
    // past the single host in the pool. Without this the checks below could pass for the wrong
    // reason.
    ASSERT_EQ(s.hosts().count(), 1);

    const RowFacets f = FacetBuilder::build(s, HostMapping::identity(), kStripSlash, kAll);
    EXPECT_EQ(f.urlKey[0], key("kept.test", "/a"));
    // Keyed with an empty host, exactly as row 2, which was added without one.
    EXPECT_EQ(f.urlKey[1], key("", "/a"));
    EXPECT_EQ(f.urlKey[2], key("", "/a"));
    EXPECT_TRUE(f.included[1] && f.included[2]);

    // With dropped unmapped hosts, the empty host (and so the unknown id) is dropped too.
    const HostMapping dropping{{HostMapping::Rule("kept.test", "kept.test")}, true, true};
    const RowFacets d = FacetBuilder::build(s, dropping, kStripSlash, kAll);
    EXPECT_TRUE(d.included[0]);
    EXPECT_FALSE(d.included[1]);
    EXPECT_FALSE(d.included[2]);
}

}  // namespace
}  // namespace tessel::diff
