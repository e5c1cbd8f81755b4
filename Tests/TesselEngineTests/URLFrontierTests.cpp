/*
 * Single-threaded tests of how the frontier admits, orders and hands out URLs. Offers enter
 * through add, addMany or addFromSitemap; each is admitted or counted under one reason, and
 * admitted items come back from next() until complete() has been called for them. Because next()
 * waits while anything is in flight, tests complete their items before expecting it to end. Later
 * tests run two frontiers side by side to show that offers by index or by key are decided like
 * full items.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <TesselEngine/URLFrontier.h>

#include "FrontierTestSupport.h"

using tessel::core::NormalizedURL;
using tessel::engine::URLFrontier;
using frontier_test::url;

namespace {

URLFrontier::Scope scopeOf(std::int64_t maxURLs, std::uint8_t maxDepth = 10, URLFrontier::Limits limits = {}) {
    URLFrontier::Scope scope;
    scope.maxURLs = maxURLs;
    scope.maxDepth = maxDepth;
    scope.limits = std::move(limits);
    scope.contains = [](const NormalizedURL& u) { return u.registrableHost() == "site.example"; };
    return scope;
}

}  // namespace

TEST(URLFrontier, AdmitsOnceAndCountsDuplicates) {
    URLFrontier f(scopeOf(100), URLFrontier::Mode::spider, URLFrontier::Priority::breadthFirst());
    EXPECT_TRUE(f.add(url("site.example", "/a"), 0));
    // Another depth does not make it another URL: the key comes from the address alone.
    EXPECT_FALSE(f.add(url("site.example", "/a"), 1));
    const auto s = f.statistics();
    EXPECT_EQ(s.enqueued, 1);
    EXPECT_EQ(s.pending, 1);
    EXPECT_EQ(s.rejectedDuplicate, 1);
    EXPECT_EQ(f.seenCount(), 1);
}

// Each case offers its URLs in order to a fresh frontier and compares the complete statistics. A
// refusal counted under the wrong reason therefore fails too, which pins down the order of the
// rules: URL limit, then depth and length, then scope, with duplicates after the limits.
TEST(URLFrontier, AdmissionTable) {
    using Mode = URLFrontier::Mode;
    struct Offer {
        NormalizedURL url;
        std::uint8_t depth = 0;
        bool admitted;
    };
    struct Case {
        std::string name;
        URLFrontier::Scope scope;
        Mode mode;
        std::vector<Offer> offers;
        URLFrontier::Statistics expected;  // pending filled in by the test
    };
    // Starts from default limits and changes only what the case is about, so the remaining limits
    // stay off.
    auto limits = [](auto edit) {
        URLFrontier::Limits l;
        edit(l);
        return l;
    };
    const URLFrontier::Statistics none{};
    auto with = [&](auto edit) {
        URLFrontier::Statistics s = none;
        edit(s);
        return s;
    };
    std::vector<Case> cases;
    // Three admissions fill the limit. The fifth URL is also out of scope, but counts under the
    // limit because that is tested first.
    cases.push_back({"limit first, also before scope", scopeOf(3), Mode::spider,
                     {{url("site.example", "/1"), 0, true},
                      {url("site.example", "/2"), 0, true},
                      {url("site.example", "/3"), 0, true},
                      {url("site.example", "/4"), 0, false},
                      {url("other.example", "/5"), 0, false}},
                     with([](auto& s) { s.enqueued = 3; s.rejectedLimit = 2; })});
    // The limit itself is still allowed: depth 2 passes with a maximum of 2, depth 3 does not.
    cases.push_back({"depth", scopeOf(10, 2), Mode::spider,
                     {{url("site.example", "/d2"), 2, true}, {url("site.example", "/d3"), 3, false}},
                     with([](auto& s) { s.enqueued = 1; s.rejectedDepth = 1; })});
    {
        // "https://site.example" is 20 bytes; the path makes up the rest.
        const auto longURL = [](std::string host, std::size_t total) {
            // The 21 bytes taken off are the 20 of scheme and host plus the leading slash. For
            // other.example the result is one byte longer than asked, which does not matter, as
            // that URL is meant to be too long.
            return url(std::move(host), "/" + std::string(total - 21, 'a'));
        };
        // A URL of exactly maxURLBytes passes and one byte more is refused. The overlong URL on
        // the foreign host counts as a length refusal, not as out of scope.
        cases.push_back({"URL length, before the scope test", scopeOf(10), Mode::spider,
                         {{longURL("site.example", URLFrontier::maxURLBytes), 0, true},
                          {longURL("site.example", URLFrontier::maxURLBytes + 1), 0, false},
                          {longURL("site.example", 1'000'000), 0, false},
                          {longURL("other.example", URLFrontier::maxURLBytes + 1), 0, false}},
                         with([](auto& s) { s.enqueued = 1; s.rejectedURLLength = 3; })});
    }
    cases.push_back({"depth 255 is a limit like any other", scopeOf(10, 255), Mode::spider,
                     {{url("site.example", "/d255"), 255, true}, {url("site.example", "/d254"), 254, true}},
                     with([](auto& s) { s.enqueued = 2; })});
    cases.push_back({"scope in spider mode", scopeOf(10), Mode::spider,
                     {{url("other.example"), 0, false}, {url("www.site.example"), 0, true}},
                     with([](auto& s) { s.enqueued = 1; s.rejectedOutOfScope = 1; })});
    // Folder depth 0 leaves room for the root path only, so /x with its one segment is refused
    // even though the host is accepted.
    cases.push_back({"list mode admits another host, limits still apply",
                     scopeOf(10, 10, limits([](auto& l) { l.maxFolderDepth = 0; })), Mode::list,
                     {{url("other.example"), 0, true}, {url("other.example", "/x"), 0, false}},
                     with([](auto& s) { s.enqueued = 1; s.rejectedFolderDepth = 1; })});
    // Empty segments do not count: /a/b/ and //a//b both have depth 2, while /a/b/c has depth 3.
    cases.push_back({"folder depth 2", scopeOf(10, 10, limits([](auto& l) { l.maxFolderDepth = 2; })), Mode::spider,
                     {{url("site.example", "/a/b/"), 0, true},
                      {url("site.example", "//a//b"), 0, true},
                      {url("site.example", "/a/b/c"), 0, false}},
                     with([](auto& s) { s.enqueued = 2; s.rejectedFolderDepth = 1; })});
    // Only non-empty pieces between ampersands count as parameters, so a=1 followed by two
    // ampersands has one and a query of ampersands alone has none.
    cases.push_back({"query parameters 1", scopeOf(10, 10, limits([](auto& l) { l.maxQueryParameters = 1; })),
                     Mode::spider,
                     {{url("site.example", "/", "a=1&&"), 0, true},
                      {url("site.example", "/", "a=1&b=2"), 0, false},
                      {url("site.example", "/", "&&&"), 0, true}},
                     with([](auto& s) { s.enqueued = 2; s.rejectedQueryParameters = 1; })});
    cases.push_back({"first matching path limit decides",
                     scopeOf(10, 10, limits([](auto& l) {
                         // List order decides, not the longest prefix. The archive URLs match
                         // /blog first, so the third one meets the limit of 2 and the 10 of the
                         // second rule is never consulted. /news matches no rule and is not
                         // limited.
                         l.pathLimits = {{"/blog", 2}, {"/blog/archive", 10}};
                     })),
                     Mode::spider,
                     {{url("site.example", "/blog/archive/1"), 0, true},
                      {url("site.example", "/blog/archive/2"), 0, true},
                      {url("site.example", "/blog/archive/x"), 0, false},
                      {url("site.example", "/news"), 0, true}},
                     with([](auto& s) { s.enqueued = 3; s.rejectedPathLimit = 1; })});
    cases.push_back({"per subdomain counts www and bare host as one",
                     scopeOf(10, 10, limits([](auto& l) { l.maxURLsPerSubdomain = 1; })), Mode::spider,
                     {{url("www.site.example", "/a"), 0, true}, {url("site.example", "/b"), 0, false}},
                     with([](auto& s) { s.enqueued = 1; s.rejectedURLsPerSubdomain = 1; })});
    // Each depth has its own count: /a fills depth 1, which refuses /b, while /c is the first at
    // depth 2.
    cases.push_back({"per click depth", scopeOf(10, 10, limits([](auto& l) { l.maxURLsPerClickDepth = 1; })),
                     Mode::spider,
                     {{url("site.example", "/a"), 1, true},
                      {url("site.example", "/b"), 1, false},
                      {url("site.example", "/c"), 2, true}},
                     with([](auto& s) { s.enqueued = 2; s.rejectedURLsPerClickDepth = 1; })});
    // Zero is a real limit here and does not mean unlimited.
    cases.push_back({"zero per click depth or per host refuses everything",
                     scopeOf(10, 10, limits([](auto& l) { l.maxURLsPerClickDepth = 0; })), Mode::spider,
                     {{url("site.example", "/a"), 0, false}},
                     with([](auto& s) { s.rejectedURLsPerClickDepth = 1; })});
    cases.push_back({"zero per host", scopeOf(10, 10, limits([](auto& l) { l.maxURLsPerSubdomain = 0; })),
                     Mode::spider, {{url("site.example", "/a"), 0, false}},
                     with([](auto& s) { s.rejectedURLsPerSubdomain = 1; })});
    // The second offer is already known, but its depth 2 exceeds the limit of 1 and counts as a
    // depth refusal. Only the third, within the limit, gets as far as the duplicate test.
    cases.push_back({"duplicates are tested after the limits", scopeOf(10, 1), Mode::spider,
                     {{url("site.example", "/a"), 0, true}, {url("site.example", "/a"), 2, false},
                      {url("site.example", "/a"), 1, false}},
                     with([](auto& s) { s.enqueued = 1; s.rejectedDepth = 1; s.rejectedDuplicate = 1; })});

    for (const Case& c : cases) {
        URLFrontier f(c.scope, c.mode, URLFrontier::Priority::breadthFirst());
        for (const Offer& o : c.offers)
            EXPECT_EQ(f.add(o.url, o.depth), o.admitted) << c.name << ": " << o.url.absoluteString();
        URLFrontier::Statistics expected = c.expected;
        // Nothing is handed out in this test, so what was admitted is still waiting.
        expected.pending = expected.enqueued;
        EXPECT_EQ(f.statistics(), expected) << c.name;
    }
}

TEST(URLFrontier, ClosedFrontierRefusesWithoutCountingAndHandsOutNothing) {
    // A limit of 1 makes the frontier full after the first URL, so a later offer would normally
    // raise a counter.
    URLFrontier f(scopeOf(1), URLFrontier::Mode::spider, URLFrontier::Priority::breadthFirst());
    ASSERT_TRUE(f.add(url("site.example", "/a"), 0));
    const auto before = f.statistics();
    f.close();
    EXPECT_FALSE(f.add(url("site.example", "/b"), 0));        // would be rejectedLimit
    EXPECT_FALSE(f.addFromSitemap(url("other.example"), 0));  // would be out of scope
    EXPECT_EQ(f.addMany({{url("site.example", "/c"), 0, false}}), 0);
    EXPECT_EQ(f.statistics(), before);
    // /a is still waiting, yet closing means it is no longer handed out.
    EXPECT_EQ(f.next(), std::nullopt);
}

TEST(URLFrontier, BreadthFirstHandsOutInOrderAndEndsWhenDone) {
    URLFrontier f(scopeOf(100), URLFrontier::Mode::spider, URLFrontier::Priority::breadthFirst());
    EXPECT_EQ(f.next(), std::nullopt);  // empty, nothing in flight: at once
    EXPECT_EQ(f.addMany({{url("site.example", "/1"), 3, true}, {url("site.example", "/2"), 1, false},
                         {url("site.example", "/1"), 0, false}}),
              2);
    const auto a = f.next();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->url.path, "/1");
    // The repeated offer of /1 came with depth 0, but the item keeps the depth of its admission.
    // The order also follows admission: /1 at depth 3 comes before /2 at depth 1.
    EXPECT_EQ(a->depth, 3);
    EXPECT_FALSE(a->fromSitemap);  // the offered value is not read
    const auto b = f.next();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->url.path, "/2");
    EXPECT_EQ(f.statistics().inFlight, 2);
    f.complete(a);
    f.complete(b);
    // Both items must be completed first. With one still in flight this call would wait, and
    // nothing in this thread could release it.
    EXPECT_EQ(f.next(), std::nullopt);
    EXPECT_EQ(f.statistics().inFlight, 0);
}

TEST(URLFrontier, AnOutsideLinkPassesTheScopeTestButNoOtherLimit) {
    URLFrontier f(scopeOf(3, 2), URLFrontier::Mode::spider, URLFrontier::Priority::breadthFirst());
    // The last field of an item marks the outside link. With a limit of 3, the URLs /b, /x and /c
    // are admitted, which leaves no room for /d.
    std::vector<URLFrontier::Item> offers{
        {url("other.example", "/a"), 1},                                  // plain offer: out of scope
        {url("other.example", "/b"), 1, false, "", 0, true},              // an outside link: admitted
        {url("other.example", "/b"), 1, false, "", 0, true},              // once
        {url("other.example", "/deep"), 3, false, "", 0, true},           // depth still applies
        {url("site.example", "/x"), 1},
        {url("other.example", "/c"), 1, false, "", 0, true},
        {url("other.example", "/d"), 1, false, "", 0, true},              // the URL limit still applies
    };
    EXPECT_EQ(f.addMany(offers), 3);
    const auto s = f.statistics();
    EXPECT_EQ(s.rejectedOutOfScope, 1);
    EXPECT_EQ(s.rejectedDuplicate, 1);
    EXPECT_EQ(s.rejectedDepth, 1);
    EXPECT_EQ(s.rejectedLimit, 1);
}

TEST(URLFrontier, SitemapKeysAreRecordedEvenWhenRefused) {
    URLFrontier f(scopeOf(100), URLFrontier::Mode::spider, URLFrontier::Priority::breadthFirst());
    ASSERT_TRUE(f.add(url("site.example", "/known"), 0));
    EXPECT_FALSE(f.addFromSitemap(url("site.example", "/known"), 0));
    EXPECT_FALSE(f.addFromSitemap(url("other.example", "/x"), 0));  // out of scope, key recorded
    EXPECT_TRUE(f.addFromSitemap(url("site.example", "/s"), 0));
    EXPECT_TRUE(f.add(url("site.example", "/plain"), 1));
    std::vector<URLFrontier::Item> items;
    // Completing each item before asking for the next is what lets the loop end once the queue is
    // empty.
    while (auto item = f.next()) {
        items.push_back(*item);
        f.complete(item);
    }
    ASSERT_EQ(items.size(), 3u);
    // /known was admitted by an ordinary offer, and the later sitemap offer was refused as a
    // duplicate, so it does not change the item. /plain shows that the mark does not spread to
    // other URLs.
    EXPECT_FALSE(items[0].fromSitemap);  // keeps the value given at its admission
    EXPECT_TRUE(items[1].fromSitemap);
    EXPECT_FALSE(items[2].fromSitemap);
    const auto s = f.statistics();
    EXPECT_EQ(s.rejectedDuplicate, 1);
    EXPECT_EQ(s.rejectedOutOfScope, 1);
}

TEST(URLFrontier, SitemapKeyMarksALaterOrdinaryOffer) {
    URLFrontier f(scopeOf(100, 0), URLFrontier::Mode::spider, URLFrontier::Priority::breadthFirst());
    // The refused offer leaves only its key behind. It neither admits the URL nor makes the next
    // offer a duplicate, but it does mark the item admitted then.
    EXPECT_FALSE(f.addFromSitemap(url("site.example", "/deep"), 1));  // refused by depth
    EXPECT_TRUE(f.add(url("site.example", "/deep"), 0));
    const auto item = f.next();
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->fromSitemap);
}

TEST(URLFrontier, PriorityLevels) {
    const auto p = URLFrontier::Priority::weightedBy(1, {10, 3});
    // The tiers are given in descending order and come back sorted ascending.
    EXPECT_EQ(p.inlinkTiers, (std::vector<std::uint32_t>{3, 10}));
    struct Case {
        std::uint8_t depth;
        bool fromSitemap;
        std::uint32_t inlinks;
        int level;
    };
    // The level is the depth, less 1 for a sitemap URL, less 1 for each tier reached, held between
    // 0 and 47. Depth 4 from a sitemap with 3 inlinks gives 4 - 1 - 1 = 2; with 2 inlinks no tier
    // is reached and it stays at 3. Depth 0 cannot go below 0, and depth 60 stops at 47.
    const Case cases[] = {
        {4, true, 3, 2}, {4, true, 2, 3}, {4, false, 10, 2}, {0, true, 100, 0},
        {60, false, 0, 47}, {255, true, 1000, 47}, {5, false, UINT32_MAX, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(URLFrontier::priorityLevel(p, c.depth, c.fromSitemap, c.inlinks), c.level)
            << int(c.depth) << " " << c.fromSitemap << " " << c.inlinks;
    EXPECT_EQ(URLFrontier::priorityLevel(URLFrontier::Priority::breadthFirst(), 30, false, 0), 0);
    // With extreme sitemap weights, subtracting from depth 5 must not overflow: the largest weight
    // ends at the best level 0, the smallest at 47.
    EXPECT_EQ(URLFrontier::priorityLevel(URLFrontier::Priority::weightedBy(INT64_MAX, {}), 5, true, 0), 0);
    EXPECT_EQ(URLFrontier::priorityLevel(URLFrontier::Priority::weightedBy(INT64_MIN, {}), 5, true, 0), 47);
}

TEST(URLFrontier, WeightedRequeuesAWaitingURLAtABetterLevelAndSkipsTheStaleCopy) {
    URLFrontier f(scopeOf(100, 100), URLFrontier::Mode::spider, URLFrontier::Priority::weightedBy(1, {3, 10}));
    ASSERT_TRUE(f.add(url("site.example", "/shallow"), 3));        // level 3
    ASSERT_TRUE(f.addFromSitemap(url("site.example", "/s"), 4));   // sitemap, 1 offer: level 3
    EXPECT_FALSE(f.addFromSitemap(url("site.example", "/s"), 4));  // 2 offers: level 3, no change
    EXPECT_FALSE(f.add(url("site.example", "/s"), 4));             // 3 offers, sitemap key: level 2
    ASSERT_TRUE(f.add(url("site.example", "/deep"), 60));          // bucket 47
    EXPECT_EQ(f.statistics().rejectedDuplicate, 2);
    // Three URLs wait although /s is queued twice, at level 3 and at level 2: the count is of
    // URLs, not of queue entries.
    EXPECT_EQ(f.pending(), 3);

    // Waiting entries by level; the stale copy at level 3 is not listed.
    std::vector<std::string> waiting;
    for (const auto& item : f.pendingItems()) waiting.push_back(item.url.path);
    EXPECT_EQ(waiting, (std::vector<std::string>{"/s", "/shallow", "/deep"}));

    const auto first = f.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->url.path, "/s");
    EXPECT_TRUE(first->fromSitemap);
    // Handed out: a better level later does not queue it again.
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(f.add(url("site.example", "/s"), 0));
    const auto second = f.next();
    ASSERT_TRUE(second);
    // Queued at level 3 before the stale copy of /s. The call after this one meets that copy, has
    // to pass over it and reaches /deep.
    EXPECT_EQ(second->url.path, "/shallow");
    f.complete(second);

    // Waiting entries first, then the one still in flight.
    waiting.clear();
    for (const auto& item : f.pendingItems()) waiting.push_back(item.url.path);
    // /s is listed because it was handed out but not completed; /shallow was completed and is
    // gone.
    EXPECT_EQ(waiting, (std::vector<std::string>{"/deep", "/s"}));

    const auto third = f.next();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->url.path, "/deep");
    // Both remaining items have to be completed, or the last call to next() would wait instead of
    // ending.
    f.complete(first);
    f.complete(third);
    EXPECT_EQ(f.next(), std::nullopt);  // the stale copy of /s is never handed out
    EXPECT_EQ(f.pending(), 0);
    EXPECT_TRUE(f.pendingItems().empty());
}

TEST(URLFrontier, KeyTableSizedFromTheURLLimit) {
    // A small limit sizes the table for all its URLs; a large one starts it at 32,768 keys' room
    // and lets admissions double it.
    struct Case {
        std::int64_t maxURLs;
        std::size_t capacity;
    };
    // The capacity is a power of two, at least 32, filled to at most 70 %. With 32 slots there is
    // room for 22 keys; 1,000 keys exceed the 716 that fit in 1,024 slots and need 2,048. From
    // 32,768 URLs upwards the start stays at 65,536 slots.
    const Case cases[] = {{0, 32},         {3, 32},          {22, 32},           {1000, 2048},
                          {32'768, 65'536}, {40'000, 65'536}, {1'048'576, 65'536}, {50'000'000, 65'536}};
    for (const Case& c : cases) {
        URLFrontier f(scopeOf(c.maxURLs), URLFrontier::Mode::list, URLFrontier::Priority::breadthFirst());
        EXPECT_EQ(f.keyTableCapacity(), c.capacity) << c.maxURLs;
    }
}

TEST(URLFrontier, KeyTableGrowsWithAdmissionsAndKeepsEveryKey) {
    struct Case {
        std::int64_t maxURLs;
        int admitted;  // below the limit, so that later offers meet the duplicate test
        std::size_t capacity;  // the smallest power of two holding the admitted keys within 70 %
    };
    // 65,536 slots hold 45,875 keys at 70 %, so 45,000 admissions cause no growth. 100,000 keys
    // are also more than the 91,750 that fit in 131,072 slots, so the table doubles twice.
    const Case cases[] = {{1001, 1000, 2048}, {1'048'576, 45'000, 65'536}, {1'048'576, 100'000, 262'144}};
    for (const Case& c : cases) {
        URLFrontier f(scopeOf(c.maxURLs), URLFrontier::Mode::list, URLFrontier::Priority::breadthFirst());
        for (int i = 0; i < c.admitted; ++i) ASSERT_TRUE(f.add(url("h.example", "/" + std::to_string(i)), 0)) << i;
        EXPECT_EQ(f.keyTableCapacity(), c.capacity) << c.admitted;
        EXPECT_EQ(f.seenCount(), c.admitted);
        // Offering every seventh URL again checks that keys survived the growth. The count is
        // rounded up, since index 0 is included: 1,000 URLs give 143 repeats.
        for (int i = 0; i < c.admitted; i += 7) ASSERT_FALSE(f.add(url("h.example", "/" + std::to_string(i)), 0)) << i;
        EXPECT_EQ(f.statistics().rejectedDuplicate, (c.admitted + 6) / 7);
    }
}

TEST(URLFrontier, CompactionKeepsOrderAcrossALongBucket) {
    // Enough entries to pass the compaction threshold more than once.
    constexpr int total = 200'000;
    URLFrontier f(scopeOf(total), URLFrontier::Mode::list, URLFrontier::Priority::breadthFirst());
    for (int i = 0; i < total; ++i) ASSERT_TRUE(f.add(url("h.example", "/" + std::to_string(i)), 0));
    for (int i = 0; i < total; ++i) {
        const auto item = f.next();
        ASSERT_TRUE(item);
        ASSERT_EQ(item->url.path, "/" + std::to_string(i));
        if (i == 150'000) {
            // The waiting rest plus the one in flight.
            EXPECT_EQ(f.pendingItems().size(), static_cast<std::size_t>(total - i));
        }
        f.complete(item);
    }
    EXPECT_EQ(f.next(), std::nullopt);
}

TEST(URLFrontier, QueuedItemsComeBackFieldForFieldInOrder) {
    // Every field a queued item keeps, with the optional parts present, empty and absent, hosts
    // that differ only in scheme or port offered one after the other, and long paths, so the
    // waiting items span several blocks and one item is larger than a block would hold of
    // ordinary ones; the queue runs empty and fills again between rounds.
    using Item = URLFrontier::Item;
    const std::string longPath = "/" + std::string(8'000, 'p');
    const std::vector<Item> kinds = {
        {url("site.example"), 0, false, "", 0},
        {url("site.example", "/a/b", "y=2&x=1"), 4, false, "x=1&y=2", 0},
        {url("site.example", "/q", ""), 1, false, "", 0},
        {url("site.example", "/", std::nullopt, "http", 8080), 255, false, "", 0},
        {url("site.example", "/plain", std::nullopt, "http"), 5, false, "", 0},
        {url("h", "/n", std::nullopt, "http", -12), 2, false, "", 0},
        {url("[::1]", "/p", "q", "https", 65535), 9, false, "q", 0},
        {url("site.example", longPath, std::string(100, 'q')), 7, false, std::string(100, 'w'), 0},
    };
    URLFrontier f(scopeOf(1'000'000, 255), URLFrontier::Mode::list, URLFrontier::Priority::breadthFirst());
    for (int round = 0; round < 3; ++round) {
        std::vector<Item> offered;
        for (int i = 0; i < 60; ++i) {
            for (Item item : kinds) {
                // The suffix makes each address unique within a round and across rounds, so no
                // offer is taken for a duplicate and the admitted count can equal the offered one.
                item.url.path += "/" + std::to_string(round) + "-" + std::to_string(i);
                offered.push_back(std::move(item));
            }
        }
        ASSERT_EQ(f.addMany(offered), static_cast<std::int64_t>(offered.size()));
        const auto sitemapURL = url("site.example", "/from-sitemap-" + std::to_string(round));
        ASSERT_TRUE(f.addFromSitemap(sitemapURL, 1));
        // Added to the expected list with the sitemap mark set, because that comes from the way it
        // was offered.
        offered.push_back(Item{sitemapURL, 1, true, "", 0});
        const auto redirected = url("site.example", "/redirected-" + std::to_string(round), "a=1");
        // Uses the largest allowed number of redirect hops, so the highest value also has to
        // survive the queue.
        ASSERT_TRUE(f.add(redirected, 3, URLFrontier::maxRedirectHops));
        offered.push_back(Item{redirected, 3, false, "", URLFrontier::maxRedirectHops});

        // Breadth-first order is the order of admission, so the waiting items can be compared with
        // the offered list as a whole, before any is taken out.
        EXPECT_EQ(f.pendingItems(), offered);
        for (std::size_t i = 0; i < offered.size(); ++i) {
            const auto item = f.next();
            ASSERT_TRUE(item);
            ASSERT_EQ(*item, offered[i]) << "round " << round << ", item " << i;
            f.complete(item);
        }
    }
    EXPECT_EQ(f.next(), std::nullopt);
}

TEST(URLFrontier, AbsoluteLengthIsThatOfTheAbsoluteString) {
    // The cases cover what changes the length: an empty query against an absent one, an explicit
    // port, the minus sign of a negative port, and a bracketed host.
    for (const NormalizedURL& u : {url("site.example"), url("site.example", "/a/b", "x=1&y"),
                                   url("site.example", "/", std::nullopt, "http", 8080),
                                   url("site.example", "/", "", "http", 7), url("h", "/", std::nullopt, "http", -12),
                                   url("[::1]", "/p", "q", "https", 65535)}) {
        EXPECT_EQ(URLFrontier::absoluteLength(u), u.absoluteString().size()) << u.absoluteString();
    }
}

TEST(URLFrontier, RedirectHopsTravelWithTheItemAndWorkerRefusalsAreCounted) {
    URLFrontier f(scopeOf(10), URLFrontier::Mode::spider, URLFrontier::Priority::breadthFirst());
    ASSERT_TRUE(f.add(url("site.example", "/r"), 3, 7));
    const auto item = f.next();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->depth, 3);
    EXPECT_EQ(item->redirectHops, 7);
    // The item has been handed out and nothing else waits, so this is the entry in flight; it
    // keeps its hop count too.
    EXPECT_EQ(f.pendingItems().at(0).redirectHops, 7);
    f.complete(item);

    // These refusals are reported from outside and touch only the counters; no URL is offered and
    // no key recorded. The first two take an amount, the third counts one.
    f.recordDepthRejections(4);
    f.recordURLLengthRejections(2);
    f.recordRedirectHopsRejection();
    const auto s = f.statistics();
    EXPECT_EQ(s.rejectedDepth, 4);
    EXPECT_EQ(s.rejectedURLLength, 2);
    EXPECT_EQ(s.rejectedRedirectHops, 1);
}

TEST(URLFrontier, ScopeIsAskedOnlyWhereAdmissionGetsToIt) {
    // The scope test (user patterns, the costly part) runs before the lock; it must still not
    // be asked for an offer that an earlier rule refuses, nor once the frontier is full or closed.
    auto asked = std::make_shared<int>(0);
    // Limit 3 and depth 2 are small enough for the offers below to meet each of the earlier rules.
    URLFrontier::Scope scope = scopeOf(3, 2);
    // The counter is held by a shared pointer because the predicate moves into the frontier with
    // the scope, while the test goes on reading the same count.
    scope.contains = [asked](const NormalizedURL& u) {
        ++*asked;
        return u.registrableHost() == "site.example";
    };
    URLFrontier f(std::move(scope), URLFrontier::Mode::spider, URLFrontier::Priority::breadthFirst());
    // As long as the whole URL may be, so adding scheme, host and slash always takes it over the
    // limit.
    const std::string tooLong(URLFrontier::maxURLBytes, 'x');
    EXPECT_EQ(f.addMany({{url("site.example", "/a"), 1},
                         {url("other.example", "/b"), 1},
                         {url("site.example", "/deep"), 3},
                         {url("site.example", "/" + tooLong), 1}}),
              1);
    EXPECT_EQ(*asked, 2);  // neither the link beyond the depth nor the overlong one
    const auto s = f.statistics();
    EXPECT_EQ(s.rejectedOutOfScope, 1);
    EXPECT_EQ(s.rejectedDepth, 1);
    EXPECT_EQ(s.rejectedURLLength, 1);

    EXPECT_TRUE(f.add(url("site.example", "/c"), 1));
    EXPECT_TRUE(f.add(url("site.example", "/d"), 1));  // the third URL: the frontier is full
    *asked = 0;
    EXPECT_EQ(f.addMany({{url("site.example", "/e"), 1}, {url("site.example", "/a"), 1}}), 0);
    EXPECT_EQ(*asked, 0);
    // /a is a duplicate as well, but in a full frontier the URL limit is tested first and counts
    // both offers.
    EXPECT_EQ(f.statistics().rejectedLimit, 2);
}

// Offers by index into the items: each offer is decided exactly as the same item offered again
// would be, under every limit and under weighted priority (whose inlink hints count offers).
TEST(URLFrontier, OffersByIndexDecideAsRepeatedItemsWould) {
    struct Case {
        const char* name;
        std::int64_t maxURLs;
        URLFrontier::Priority priority;
    };
    // With a limit of 2, the offers below admit /a, refuse /b by scope, count /a as a duplicate
    // and admit /c. The frontier is then full, and the remaining four, repeats included, count
    // under the limit. In the weighted case a repeat can also move a waiting URL to a better
    // level.
    const std::vector<Case> cases{
        {"breadth-first", 100, URLFrontier::Priority::breadthFirst()},
        {"the URL limit reached between repeats", 2, URLFrontier::Priority::breadthFirst()},
        {"weighted by inlinks", 100, URLFrontier::Priority::weightedBy(0, {2, 3})},
    };
    // The last item is offered by none: it is neither probed nor admitted.
    const std::vector<URLFrontier::Item> distinct{
        {url("site.example", "/a"), 1}, {url("other.example", "/b"), 1}, {url("site.example", "/c"), 1},
        {url("site.example", "/d"), 1}, {url("site.example", "/never"), 1}};
    // Positions in the list of distinct items; a repeated number stands for the same link found
    // again.
    const std::vector<std::uint32_t> offers{0, 1, 0, 2, 0, 1, 3, 2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        URLFrontier repeated(scopeOf(c.maxURLs), URLFrontier::Mode::spider, c.priority);
        std::vector<URLFrontier::Item> written;
        for (const std::uint32_t index : offers) written.push_back(distinct[index]);
        const std::int64_t admittedRepeated = repeated.addMany(written);

        auto counted = scopeOf(c.maxURLs);
        std::vector<std::string> asked;
        // Records each path the predicate is asked about, so the test can show that the item
        // without an offer was not looked at.
        counted.contains = [&asked](const NormalizedURL& u) {
            asked.push_back(u.path);
            return u.registrableHost() == "site.example";
        };
        URLFrontier byIndex(std::move(counted), URLFrontier::Mode::spider, c.priority);
        std::vector<std::uint64_t> keys;
        // One key per distinct item, at the same position, so an offer's index selects both.
        for (const auto& item : distinct) keys.push_back(item.url.key());
        EXPECT_EQ(byIndex.addMany(distinct, keys, offers), admittedRepeated);
        EXPECT_EQ(byIndex.statistics(), repeated.statistics());
        EXPECT_EQ(byIndex.pendingItems(), repeated.pendingItems());
        EXPECT_EQ(std::count(asked.begin(), asked.end(), "/never"), 0);
    }
    URLFrontier f(scopeOf(100), URLFrontier::Mode::spider, URLFrontier::Priority::breadthFirst());
    // Five items have the indexes 0 to 4. The valid 0 comes first, and still nothing is admitted:
    // indexes are checked before the first offer is decided.
    const std::vector<std::uint32_t> beyond{0, 5};
    EXPECT_THROW(f.addMany(distinct, {}, beyond), std::out_of_range);
    EXPECT_EQ(f.statistics().enqueued, 0);
}

// A URL the frontier has taken in may come back by its key alone: each such offer counts
// exactly as its full item would, under the URL limit, the depth limit, the per-depth limit,
// for a link to another site let past the scope test, and once the frontier is closed.
TEST(URLFrontier, KnownOffersDecideAsTheirFullItemsWould) {
    struct Case {
        const char* name;
        std::int64_t maxURLs;
        URLFrontier::Limits limits;
        bool closeBetween;
        std::vector<std::uint8_t> seenFirst;  // which of `first` the frontier holds then
    };
    URLFrontier::Limits perDepth;
    perDepth.maxURLsPerClickDepth = 2;
    const std::vector<Case> cases{
        {"breadth-first", 100, {}, false, {1, 1, 0, 1, 0}},
        {"the URL limit reached", 4, {}, false, {1, 1, 0, 1, 0}},
        {"a limit per click depth", 100, perDepth, false, {1, 1, 0, 0, 0}},
        {"closed", 100, {}, true, {1, 1, 0, 1, 0}},
    };
    auto outside = [] {
        // Marked as an outside link, so it passes the scope test that refuses the other foreign
        // URL.
        URLFrontier::Item item{url("other.example", "/geprueft"), 1};
        item.outsideLink = true;
        return item;
    }();
    // Taken in, a duplicate within the batch, refused by the scope, let past it, offered by none.
    const std::vector<URLFrontier::Item> first{{url("site.example", "/a"), 1},
                                               {url("site.example", "/b"), 1},
                                               {url("other.example", "/fremd"), 1},
                                               outside,
                                               {url("site.example", "/nie"), 1}};
    const std::vector<std::uint32_t> firstOffers{0, 1, 0, 2, 3};
    // Then new URLs between repeats of the first ones, at depths within and beyond the limit.
    struct Later {
        std::size_t known;  // index into `first`, or npos for `fresh`
        URLFrontier::Item fresh;
        std::uint8_t depth;
    };
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    const std::vector<Later> later{{0, {}, 2},
                                   {none, {url("site.example", "/c"), 2}, 2},
                                   {3, {}, 2},
                                   {1, {}, 11},
                                   {none, {url("site.example", "/d"), 2}, 2},
                                   {0, {}, 2},
                                   {none, {url("site.example", "/e"), 2}, 2},
                                   {1, {}, 2}};
    // Two frontiers with equal settings receive the same offers, one as full items and one by key
    // where possible. Their results, statistics and waiting items must then agree.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        URLFrontier full(scopeOf(c.maxURLs, 10, c.limits), URLFrontier::Mode::spider,
                         URLFrontier::Priority::breadthFirst());
        URLFrontier byKey(scopeOf(c.maxURLs, 10, c.limits), URLFrontier::Mode::spider,
                          URLFrontier::Priority::breadthFirst());
        // Has to hold before anything is offered by key, since a frontier that answers no refuses
        // such a batch.
        ASSERT_TRUE(byKey.decidesKnownOffers());
        EXPECT_NE(full.identity(), byKey.identity());
        std::vector<std::uint64_t> keys;
        for (const auto& item : first) keys.push_back(item.url.key());
        // Filled with 7, a value that is neither answer, so an entry the frontier fails to write
        // shows up. The item without an offer must be written as 0 as well.
        std::vector<std::uint8_t> seen(first.size(), 7);
        // The key-based frontier also reports which items it now holds. A limit of 2 per click
        // depth is used up by /a and /b, so the outside link is reported as not held in that case.
        EXPECT_EQ(byKey.addMany(first, keys, firstOffers, {}, seen), full.addMany(first, keys, firstOffers));
        EXPECT_EQ(seen, c.seenFirst);
        if (c.closeBetween) {
            full.close();
            byKey.close();
        }

        std::vector<URLFrontier::Item> fullItems, items;
        std::vector<URLFrontier::KnownOffer> known;
        std::vector<std::uint32_t> offers;
        for (const Later& offer : later) {
            // Builds the full item for both variants; the depth is that of the new offer, not of
            // the first one.
            URLFrontier::Item item = offer.known == none ? offer.fresh : first[offer.known];
            item.depth = offer.depth;
            fullItems.push_back(item);
            // Only what the frontier holds is offered by key, as link discovery does.
            if (offer.known == none || seen[offer.known] == 0) {
                offers.push_back(static_cast<std::uint32_t>(items.size()));
                items.push_back(item);
            } else {
                // The flag marks the rest of the number as an index into the known offers; without
                // it the number is an index into the items.
                offers.push_back(URLFrontier::knownOffer | static_cast<std::uint32_t>(known.size()));
                known.push_back({first[offer.known].url.key(), offer.depth});
            }
        }
        std::vector<std::uint8_t> laterSeen(items.size());
        // With a limit of 4, three URLs are held by now and /c is the fourth. The offers after it
        // count under the limit, including the one at depth 11 that would otherwise be a depth
        // refusal.
        EXPECT_EQ(byKey.addMany(items, {}, offers, known, laterSeen), full.addMany(fullItems));
        EXPECT_EQ(byKey.statistics(), full.statistics());
        EXPECT_EQ(byKey.pendingItems(), full.pendingItems());
    }
}

// A known offer carries only a key and a depth. Rules about folders, query parameters, hosts or
// path prefixes need the address itself, and weighted priority may have to move a waiting URL, so
// a frontier with one of these does not accept known offers.
TEST(URLFrontier, KnownOffersAreRefusedWholeWhereTheKeyCannotDecide) {
    const std::vector<URLFrontier::Item> items{{url("site.example", "/a"), 1}};
    const std::vector<std::uint32_t> offerA{0};
    URLFrontier::Limits folders;
    folders.maxFolderDepth = 3;
    URLFrontier::Limits subdomains;
    subdomains.maxURLsPerSubdomain = 5;
    URLFrontier::Limits paths;
    paths.pathLimits = {{"/a", 5}};
    URLFrontier::Limits queries;
    queries.maxQueryParameters = 2;
    struct Case {
        const char* name;
        URLFrontier::Limits limits;
        URLFrontier::Priority priority;
        bool decides;
    };
    const std::vector<Case> cases{
        {"no limits", {}, URLFrontier::Priority::breadthFirst(), true},
        {"folder depth", folders, URLFrontier::Priority::breadthFirst(), false},
        {"query parameters", queries, URLFrontier::Priority::breadthFirst(), false},
        {"per subdomain", subdomains, URLFrontier::Priority::breadthFirst(), false},
        {"path limits", paths, URLFrontier::Priority::breadthFirst(), false},
        {"weighted priority", {}, URLFrontier::Priority::weightedBy(0, {2}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        URLFrontier f(scopeOf(100, 10, c.limits), URLFrontier::Mode::spider, c.priority);
        EXPECT_EQ(f.decidesKnownOffers(), c.decides);
        // Each of the limits leaves room for /a, so it is taken in everywhere and its key is known
        // afterwards.
        ASSERT_EQ(f.addMany(items, {}, offerA), 1);
        const auto before = f.statistics();
        // One offer of a key never taken in spoils the batch: nothing of it is counted.
        const std::vector<URLFrontier::KnownOffer> known{{items[0].url.key(), 1}, {url("site.example", "/b").key(), 1}};
        const std::vector<std::uint32_t> offers{URLFrontier::knownOffer | 0u, URLFrontier::knownOffer | 1u};
        // The first offer alone would be a plain duplicate where keys decide, but /b was never
        // taken in. Unchanged statistics show that the batch is checked before anything is
        // counted.
        EXPECT_THROW(f.addMany(items, {}, offers, known, {}), std::logic_error);
        EXPECT_EQ(f.statistics(), before);
        // There are two known offers, so index 2 is the first beyond the end. This has its own
        // exception type, which derives from the one expected above.
        const std::vector<std::uint32_t> beyond{URLFrontier::knownOffer | 2u};
        EXPECT_THROW(f.addMany(items, {}, beyond, known, {}), std::out_of_range);
        // The key taken in alone: a duplicate where the key decides, refused whole where not.
        const std::vector<URLFrontier::KnownOffer> onlyA{known[0]};
        const std::vector<std::uint32_t> knownA{URLFrontier::knownOffer | 0u};
        // The same single offer separates the two groups: counted once as a duplicate where the
        // key is enough, thrown back with nothing counted where it is not.
        if (c.decides) {
            EXPECT_EQ(f.addMany(items, {}, knownA, onlyA, {}), 0);
            EXPECT_EQ(f.statistics().rejectedDuplicate, before.rejectedDuplicate + 1);
        } else {
            EXPECT_THROW(f.addMany(items, {}, knownA, onlyA, {}), std::logic_error);
            EXPECT_EQ(f.statistics(), before);
        }
    }
}
