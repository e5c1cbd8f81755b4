/*
 * Checks the value type for a normalised URL and the policies that steer normalisation. A
 * NormalizedURL stores its parts as given; its text form is put together from them, and the key is
 * the SipHash of that text. Tests therefore build URLs part by part, including ones a normaliser
 * might not produce, and compare text, key, equality and hash. The policy tests pin the two
 * presets, equality that ignores the order of parameter names, and presets that are shared as
 * single objects between threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "TesselCore/NormalizationPolicy.h"
#include "TesselCore/NormalizedURL.h"
#include "TesselCore/SipHash13.h"

using tessel::core::NormalizationPolicy;
using tessel::core::NormalizedURL;
using tessel::core::SipHash13;

TEST(NormalizedURL, TextForm) {
    EXPECT_EQ((NormalizedURL{"https", "shop.test", std::nullopt, "/", std::nullopt}).absoluteString(),
              "https://shop.test/");
    EXPECT_EQ((NormalizedURL{"http", "shop.test", 8080, "/a", "b=1"}).absoluteString(), "http://shop.test:8080/a?b=1");
    // No range check is made on the port, so -1 is written as it is; description() gives the same
    // kind of text as absoluteString().
    EXPECT_EQ((NormalizedURL{"http", "h", -1, "/", std::nullopt}).description(), "http://h:-1/");
    // Stored unchecked: a present but empty query still writes its "?".
    EXPECT_EQ((NormalizedURL{"http", "h", std::nullopt, "/", ""}).absoluteString(), "http://h/?");
}

TEST(NormalizedURL, KeyIsSipHashOfTheTextForm) {
    const std::vector<NormalizedURL> urls = {
        {"https", "shop.test", std::nullopt, "/", std::nullopt},
        {"http", "shop.test", 8080, "/a/b", "x=1&y=2"},
        {"https", "[::1]", 1, "/caf\xC3\xA9", std::nullopt},
        {"http", "h", std::nullopt, "/", ""},
        // Around and beyond the length hashed in one pass.
        {"https", "shop.test", std::nullopt, "/" + std::string(238, 'a'), std::nullopt},  // 256 bytes
        {"https", "shop.test", std::nullopt, "/" + std::string(239, 'a'), std::nullopt},  // 257
        {"https", "shop.test", 65535, "/" + std::string(300, 'p'), std::string(100, 'q')},
        {"http", std::string(250, 'h'), std::nullopt, "/", "x=1"},
    };
    for (const auto& url : urls) EXPECT_EQ(url.key(), SipHash13::hash(url.absoluteString())) << url.absoluteString();
}

TEST(NormalizedURL, EqualityHashAndQueryCase) {
    const NormalizedURL a{"https", "shop.test", std::nullopt, "/", "a=1"};
    // The case of the query is significant: a=1 and A=1 differ in equality and in key.
    const NormalizedURL b{"https", "shop.test", std::nullopt, "/", "A=1"};
    const NormalizedURL noQuery{"https", "shop.test", std::nullopt, "/", std::nullopt};
    const NormalizedURL emptyQuery{"https", "shop.test", std::nullopt, "/", ""};
    EXPECT_NE(a, b);
    EXPECT_NE(a.key(), b.key());
    // A missing query and an empty one are different values, just as a missing port and port 0
    // are, so optional fields must not be folded into a default.
    EXPECT_NE(noQuery, emptyQuery);
    const NormalizedURL noPort{"https", "shop.test", std::nullopt, "/", std::nullopt};
    const NormalizedURL port0{"https", "shop.test", 0, "/", std::nullopt};
    EXPECT_NE(noPort, port0);
    // All five differ in one field or another, so none may be lost as a duplicate; the lookup
    // below uses a freshly built equal value.
    std::unordered_set<NormalizedURL> set{a, b, noQuery, emptyQuery, port0};
    EXPECT_EQ(set.size(), 5u);
    EXPECT_EQ(set.count(NormalizedURL{"https", "shop.test", std::nullopt, "/", "a=1"}), 1u);
    EXPECT_EQ(std::hash<NormalizedURL>{}(a), std::hash<NormalizedURL>{}(NormalizedURL(a)));
}

TEST(NormalizedURL, RegistrableHost) {
    struct Row {
        const char* host;
        const char* expected;
    };
    for (const Row& r : {Row{"www.shop.test", "shop.test"}, Row{"www2.shop.test", "www2.shop.test"},
                         Row{"wwwshop.test", "wwwshop.test"}, Row{"www.www.shop.test", "www.shop.test"},
                         Row{"www.", ""}}) {
        NormalizedURL url{"https", r.host, std::nullopt, "/", std::nullopt};
        EXPECT_EQ(url.registrableHost(), r.expected) << r.host;
    }
    // On a temporary the result is an owned copy.
    std::string owned = NormalizedURL{"https", "www.a.test", std::nullopt, "/", std::nullopt}.registrableHost();
    EXPECT_EQ(owned, "a.test");
}

TEST(NormalizedURL, PathSegments) {
    const NormalizedURL root{"https", "h", std::nullopt, "/", std::nullopt};
    EXPECT_TRUE(root.pathSegments().empty());
    // The URL is a named object because the segments are compared as string views, which need the
    // path to stay alive. Empty parts are left out, so "/a//b/" gives a and b.
    const NormalizedURL url{"https", "h", std::nullopt, "/a//b/", std::nullopt};
    EXPECT_EQ(url.pathSegments(), (std::vector<std::string_view>{"a", "b"}));
    const NormalizedURL file{"https", "h", std::nullopt, "/x/y.html", std::nullopt};
    EXPECT_EQ(file.pathSegments(), (std::vector<std::string_view>{"x", "y.html"}));
}

TEST(NormalizationPolicy, Presets) {
    const auto& tracking = NormalizationPolicy::trackingParameters();
    // The exact size makes an added or removed parameter show up here, as the names below are just
    // a sample of the 30.
    EXPECT_EQ(tracking.size(), 30u);
    for (const char* name : {"utm_source", "utm_creative_format", "gclid", "_ga", "_gl", "ref", "referrer", "sid",
                             "phpsessid", "jsessionid", "mc_eid", "igshid"}) {
        EXPECT_EQ(tracking.count(name), 1u) << name;
    }
    const auto& crawl = NormalizationPolicy::crawl();
    EXPECT_EQ(crawl.strippedQueryParameters, tracking);
    EXPECT_TRUE(crawl.sortQueryParameters);
    EXPECT_FALSE(crawl.stripAllQueryParameters);
    EXPECT_EQ(crawl.trailingSlash, NormalizationPolicy::TrailingSlash::preserve);
    EXPECT_FALSE(crawl.ignoreWWW);
    EXPECT_FALSE(crawl.ignoreScheme);
    const auto& diff = NormalizationPolicy::diff();
    EXPECT_EQ(diff.trailingSlash, NormalizationPolicy::TrailingSlash::remove);
    EXPECT_TRUE(diff.ignoreWWW);
    EXPECT_TRUE(diff.ignoreScheme);
    EXPECT_NE(crawl, diff);
    // Pins the number behind add and the one-byte size, so reordering the values or changing the
    // underlying type is noticed.
    EXPECT_EQ(static_cast<int>(NormalizationPolicy::TrailingSlash::add), 1);
    EXPECT_EQ(sizeof(NormalizationPolicy::TrailingSlash), 1u);
}

TEST(NormalizationPolicy, EqualityIsSetEquality) {
    NormalizationPolicy a{{"b", "a"}, true, false, NormalizationPolicy::TrailingSlash::add, false, true};
    // The repeated "a" vanishes in the set, leaving the same two names as in a. Equal policies
    // must also hash alike, whatever order their names are stored in.
    NormalizationPolicy b{{"a", "b", "a"}, true, false, NormalizationPolicy::TrailingSlash::add, false, true};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<NormalizationPolicy>{}(a), std::hash<NormalizationPolicy>{}(b));
    b.ignoreScheme = false;
    EXPECT_NE(a, b);
    NormalizationPolicy c = a;
    c.strippedQueryParameters.insert("c");
    EXPECT_NE(a, c);
}

TEST(NormalizationPolicy, PresetsAreBuiltOnceAcrossThreads) {
    // Addresses are collected, not values, since two equal copies would pass a comparison by
    // value.
    std::vector<const NormalizationPolicy*> seen(8);
    {
        // Leaving the block joins the threads, so all eight slots are filled before the loop below
        // reads them.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&seen, i] { seen[i] = i % 2 ? &NormalizationPolicy::crawl() : &NormalizationPolicy::diff(); });
    }
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], i % 2 ? &NormalizationPolicy::crawl() : &NormalizationPolicy::diff());
}
