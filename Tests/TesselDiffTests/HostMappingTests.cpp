/*
 * Checks how staging addresses are turned into live ones and how paths are normalised for
 * comparison. A HostMapping holds rules and two switches, given in the initialisers as
 * dropsUnmappedHosts and then ignoresWWW. mapped() joins the results of mappedHost() and
 * mappedPath(), which both pick the rule by the staging host. Hosts are compared without regard to
 * case, whereas path prefixes are case-sensitive. PathNormalization knows nothing of the rules and
 * works on a path with its query.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TesselDiff/HostMapping.h"
#include "TesselDiff/PathNormalization.h"

namespace tessel::diff {
namespace {

using Rule = HostMapping::Rule;

// A prefix made of slashes alone becomes empty, the same as no prefix. The constructor applies
// this form, so rules written as shop/ and /shop compare equal.
TEST(HostMappingTest, CanonicalPrefixDropsTrailingSlashesAndEnsuresALeadingOne) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"shop/", "/shop"}, {"/a/b//", "/a/b"}, {"/", ""}, {"", ""}, {"///", ""}, {"/shop", "/shop"}, {"a/b", "/a/b"},
    };
    for (const auto& c : cases) EXPECT_EQ(Rule::canonicalPrefix(c.in), c.out) << c.in;
    EXPECT_EQ(Rule("h", "l", "shop/", ""), Rule("h", "l", "/shop", ""));
}

// The www label stays in the stored rule because ignoring it is a switch of the mapping, applied
// when hosts are compared. The path prefix keeps its case.
TEST(HostMappingTest, RuleStoresHostsLowerCasedKeepingTheirWWW) {
    const Rule rule("WWW.Staging.TEST", "Example.TEST", "/Shop/", "");
    EXPECT_EQ(rule.stagingHost, "www.staging.test");
    EXPECT_EQ(rule.liveHost, "example.test");
    EXPECT_EQ(rule.stagingPathPrefix, "/Shop");
}

// After the prefix the path must end or go on with a slash. That keeps /shopping out, and
// /shop?x=1 as well, because a question mark follows the prefix there.
TEST(HostMappingTest, PrefixRuleRewritesOnlyTheWholePrefixSegment) {
    const HostMapping mapping = HostMapping::single("staging.test", "example.test", "/shop", "/store");
    const struct {
        std::string path;
        std::string mapped;
    } cases[] = {
        {"/shop", "/store"},       {"/shop/a", "/store/a"}, {"/shopping", "/shopping"},
        {"/SHOP/a", "/SHOP/a"},    {"/shop?x=1", "/shop?x=1"}, {"/other", "/other"},
    };
    for (const auto& c : cases) EXPECT_EQ(mapping.mappedPath(c.path, "staging.test"), c.mapped) << c.path;
    // Another host has no rule: its paths stay.
    EXPECT_EQ(mapping.mappedPath("/shop/a", "other.test"), "/shop/a");
}

// With an empty live prefix nothing would be left of /shop, so a single slash is returned to keep
// the path valid.
TEST(HostMappingTest, PrefixRuleWithoutLivePrefixLeavesTheRestOrASlash) {
    const HostMapping mapping = HostMapping::single("staging.test", "example.test", "/shop", "");
    EXPECT_EQ(mapping.mappedPath("/shop", "staging.test"), "/");
    EXPECT_EQ(mapping.mappedPath("/shop/a", "staging.test"), "/a");
}

// The slash is canonicalised to an empty prefix, so both spellings switch path rewriting off,
// whatever the live prefix says.
TEST(HostMappingTest, RuleWithoutStagingPrefixNeverAddsItsLivePrefix) {
    for (const char* empty : {"", "/"}) {
        const HostMapping mapping = HostMapping::single("staging.test", "example.test", empty, "/neu");
        EXPECT_EQ(mapping.mappedPath("/a/b", "staging.test"), "/a/b");
        EXPECT_EQ(mapping.mappedPath("/", "staging.test"), "/");
    }
}

TEST(HostMappingTest, WWWIsIgnoredOnlyWhenAsked) {
    HostMapping mapping{{Rule("example.test", "live.test")}, false, true};
    ASSERT_NE(mapping.ruleFor("WWW.Example.TEST"), nullptr);
    EXPECT_EQ(*mapping.mappedHost("WWW.Example.TEST"), "live.test");
    // The switch is read at lookup time, so changing it on an existing mapping takes effect at
    // once. The unmapped host is then only lower-cased and keeps its label.
    mapping.ignoresWWW = false;
    EXPECT_EQ(mapping.ruleFor("WWW.Example.TEST"), nullptr);
    EXPECT_EQ(*mapping.mappedHost("WWW.Example.TEST"), "www.example.test");

    // A rule written with the label is found for the bare name under ignoresWWW.
    const HostMapping labelled{{Rule("www.example.test", "www.live.test")}, false, true};
    ASSERT_NE(labelled.ruleFor("example.test"), nullptr);
    // The label is taken off the live host too, so the result is in the same form as other hosts
    // under ignoresWWW.
    EXPECT_EQ(*labelled.mappedHost("example.test"), "live.test");
    // Only one "www." goes.
    EXPECT_EQ(HostMapping::identity().comparisonForm("www.www.a.test"), "www.a.test");
}

// Both rules have the same staging host once lower-cased; the order in the list decides between
// them.
TEST(HostMappingTest, FirstOfTwoRulesForOneHostWins) {
    const HostMapping mapping{{Rule("s.test", "first.test"), Rule("S.TEST", "second.test")}, false, true};
    ASSERT_NE(mapping.ruleFor("s.test"), nullptr);
    EXPECT_EQ(mapping.ruleFor("s.test")->liveHost, "first.test");
    EXPECT_EQ(*mapping.mappedHost("s.test"), "first.test");
}

TEST(HostMappingTest, UnknownHostIsKeptLowerCasedOrDropped) {
    HostMapping mapping{{Rule("s.test", "l.test")}, false, true};
    EXPECT_EQ(*mapping.mappedHost("WWW.Other.TEST"), "other.test");
    const auto kept = mapping.mapped("WWW.Other.TEST", "/A");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->host, "other.test");
    EXPECT_EQ(kept->path, "/A");

    mapping.dropsUnmappedHosts = true;
    EXPECT_EQ(mapping.mappedHost("other.test"), std::nullopt);
    EXPECT_EQ(mapping.mapped("other.test", "/a"), std::nullopt);
    // A mapped host still maps, and the path is mapped with the host passed in.
    const HostMapping prefixed{{Rule("s.test", "l.test", "/alt", "/neu")}, true, true};
    // The path rule is looked up with the staging host. Looked up with the already mapped l.test,
    // it would find no rule and leave /alt/x unchanged.
    EXPECT_EQ(prefixed.mapped("S.test", "/alt/x"), (HostMapping::MappedAddress{"l.test", "/neu/x"}));
}

TEST(HostMappingTest, IdentityPreset) {
    const HostMapping& identity = HostMapping::identity();
    EXPECT_TRUE(identity.rules.empty());
    EXPECT_FALSE(identity.dropsUnmappedHosts);
    EXPECT_TRUE(identity.ignoresWWW);
    // The same object comes back from each call, so a reference to it can be kept.
    EXPECT_EQ(&identity, &HostMapping::identity());
}

TEST(PathNormalizationTest, AppliesEachFlag) {
    const struct {
        // The flags stand for removing a trailing slash, lower-casing the path and dropping the
        // query, in this order. One slash at most is removed, so /a// becomes /a/, and a query
        // that stays keeps its case. An empty path becomes a slash even with no flag set, also in
        // front of a query.
        PathNormalization n;
        std::string in;
        std::string out;
    } cases[] = {
        {{true, true, true}, "/Shop/?Q=1", "/shop"},
        {{true, false, false}, "/Shop/?Q=1", "/Shop?Q=1"},
        {{false, true, false}, "/Shop/?Q=1", "/shop/?Q=1"},
        {{false, false, true}, "/Shop/?Q=1", "/Shop/"},
        {{true, true, true}, "", "/"},
        {{false, false, false}, "", "/"},
        {{true, false, false}, "/", "/"},
        {{true, false, false}, "//", "/"},
        {{true, false, false}, "/a//", "/a/"},
        {{true, false, false}, "?x", "/?x"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.n.apply(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tessel::diff
