/*
 * Pins down how a list of regex rules rewrites a normalised URL and how each result is classed as
 * unchanged, rewritten or broken. Rules run in order over the URL's text, each on the output of
 * the one before, and the final text must parse as a URL again. A broken outcome carries the rule
 * that failed with the text before and after it. Patterns that ran out of time are collected in
 * the engine until takeTimedOutPatterns empties the list. The dry run applies the same rules to
 * raw sample strings and can be ended early.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselEngine/URLRewriteEngine.h>

using tessel::core::NormalizationPolicy;
using tessel::core::NormalizedURL;
using tessel::core::URLNormalizer;
using namespace tessel::engine;
using Outcome = URLRewriteEngine::Outcome;

namespace {
// Inputs and expected values go through the same crawl policy, so the comparisons hold between
// normalised forms, not spellings.
NormalizedURL url(const std::string& text) { return URLNormalizer::normalize(text, NormalizationPolicy::crawl()); }
}  // namespace

TEST(URLRewriteEngine, NoRulesLeaveEveryURL) {
    const URLRewriteEngine engine;
    EXPECT_TRUE(engine.isEmpty());
    EXPECT_EQ(engine.apply(url("http://example.org/a")), Outcome::unchanged(url("http://example.org/a")));
    EXPECT_TRUE(URLRewriteEngine::empty().isEmpty());
}

TEST(URLRewriteEngine, OutcomeTable) {
    const URLRewriteRule toSecure{"^http:", "https:"};
    const URLRewriteRule wipe{"^.*$", ""};
    const URLRewriteRule addPath{"example\\.org/", "example.org/de/"};
    const URLRewriteRule dropParam{"[?&]ref=[^&]*", ""};
    // The unclosed group cannot compile, yet building an engine with this rule does not throw; the
    // failure shows up as a broken outcome when the rule is applied.
    const URLRewriteRule unclosed{"(ab", "x"};
    // Group 1 captures example.org, so $1 puts the host back behind the new www label.
    const URLRewriteRule staging{"//staging\\.(example\\.org)", "//www.$1"};
    struct Case {
        std::vector<URLRewriteRule> rules;
        const char* in;
        Outcome expected;
    };
    const std::string plain = "http://example.org/a";
    // Rules chain within a row: addPath turns /p?ref=nl into /de/p?ref=nl, then dropParam leaves
    // /de/p. A broken outcome reports the text that reached the failing rule, so with toSecure
    // first, unclosed is shown the https form. A rule that fails without producing text repeats
    // its input as the after text, while wipe did run and reports an empty one.
    const Case cases[] = {
        {{toSecure}, "http://example.org/a", Outcome::rewritten(url(plain), url("https://example.org/a"))},
        {{toSecure}, "https://example.org/a", Outcome::unchanged(url("https://example.org/a"))},
        {{URLRewriteRule{"nothere", "x"}}, "https://example.org/a", Outcome::unchanged(url("https://example.org/a"))},
        {{wipe}, "https://example.org/a", Outcome::broken({wipe, "https://example.org/a", ""})},
        {{addPath, dropParam}, "https://example.org/p?ref=nl",
         Outcome::rewritten(url("https://example.org/p?ref=nl"), url("https://example.org/de/p"))},
        {{toSecure, unclosed}, "http://example.org/a",
         Outcome::broken({unclosed, "https://example.org/a", "https://example.org/a"})},
        {{staging}, "https://staging.example.org/x",
         Outcome::rewritten(url("https://staging.example.org/x"), url("https://www.example.org/x"))},
        // an escaped dollar stays literal; the result is still a URL
        {{URLRewriteRule{"/a$", "/\\$1"}}, "https://example.org/a",
         Outcome::rewritten(url("https://example.org/a"), url("https://example.org/$1"))},
    };
    for (const auto& c : cases) {
        const URLRewriteEngine engine(c.rules);
        EXPECT_EQ(engine.apply(url(c.in)), c.expected) << c.in;
    }
}

TEST(URLRewriteEngine, EachRuleSeesThePreviousRulesTextNotItsNormalisedForm) {
    // The first rule writes an upper-case host; the normaliser would lower it, but the second
    // rule still sees the upper-case text.
    const URLRewriteEngine engine(std::vector<URLRewriteRule>{{"example\\.org", "EXAMPLE.org"}, {"EXAMPLE", "shop.example"}});
    // Matching is case-sensitive: the second pattern EXAMPLE finds its text just because the first
    // rule's output is passed on raw. EXAMPLE.org then becomes shop.example.org.
    EXPECT_EQ(engine.apply(url("https://example.org/")),
              Outcome::rewritten(url("https://example.org/"), url("https://shop.example.org/")));
}

TEST(URLRewriteEngine, ChangeThatNormalisesBackIsStillRewritten) {
    // The final slash becomes /#frag, and normalising drops the fragment, which gives the starting
    // URL again. The outcome is decided on the changed text, not on the equal URLs.
    const URLRewriteEngine engine(std::vector<URLRewriteRule>{{"/$", "/#frag"}});
    const auto u = url("https://example.org/");
    const auto outcome = engine.apply(u);
    ASSERT_EQ(outcome.kind(), Outcome::Kind::rewritten);
    EXPECT_EQ(outcome, Outcome::rewritten(u, u));
}

TEST(URLRewriteEngine, TimeLimitBreaksTheURLAndIsReportedOnce) {
    // Nested repeats let a run of a's be split in exponentially many ways, about 2^39 for 40 of
    // them, and with no b in the URL a backtracking matcher tries them all before giving up.
    const URLRewriteRule slow{"(a+)+b", "x"};
    const URLRewriteEngine engine(std::vector<URLRewriteRule>{slow});
    const auto u = url("https://example.org/" + std::string(40, 'a'));
    const auto outcome = engine.apply(u);
    EXPECT_EQ(outcome, Outcome::broken({slow, u.absoluteString(), u.absoluteString()}));
    // A second run gives the same outcome, but the pattern is still listed once below, and taking
    // the list clears it.
    EXPECT_EQ(engine.apply(u), outcome);
    EXPECT_EQ(engine.takeTimedOutPatterns(), std::vector<std::string>{"(a+)+b"});
    EXPECT_TRUE(engine.takeTimedOutPatterns().empty());
}

TEST(URLRewriteEngine, DryRun) {
    const URLRewriteEngine engine(std::vector<URLRewriteRule>{{"^http:", "https:"}});
    const auto entries = engine.dryRun({"http://example.org/", "kein url", "https://example.org/x"});
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].input, "http://example.org/");
    EXPECT_EQ(entries[0].outcome, Outcome::rewritten(url("http://example.org/"), url("https://example.org/")));
    // A sample that is no URL keeps its place in the result with an empty outcome, so entries line
    // up with the samples by index.
    EXPECT_EQ(entries[1], (URLRewriteEngine::DryRunEntry{"kein url", std::nullopt}));
    EXPECT_EQ(entries[2].outcome, Outcome::unchanged(url("https://example.org/x")));
}

TEST(URLRewriteEngine, ReplacementThatGrowsBeyondAnyURLBreaksItAtOnce) {
    // An empty match at every position of an 8 KB URL, each replaced by 100 characters, would
    // make 800 KB; the rewrite stops at the bound instead.
    const URLRewriteRule expanding{"", std::string(100, 'x')};
    const URLRewriteEngine engine(std::vector<URLRewriteRule>{expanding});
    const auto u = url("https://example.org/" + std::string(8000, 'a'));
    // The partial expansion is discarded: before and after both hold the input text.
    EXPECT_EQ(engine.apply(u), Outcome::broken({expanding, u.absoluteString(), u.absoluteString()}));
    // A growth that stays within the bound is an ordinary rewrite.
    const URLRewriteEngine modest(std::vector<URLRewriteRule>{{"/a", "/" + std::string(2000, 'b')}});
    // "/a" occurs once, so the result has 19 + 1 + 2000 = 2020 characters.
    EXPECT_EQ(modest.apply(url("https://example.org/a")).kind(), Outcome::Kind::rewritten);
}

TEST(URLRewriteEngine, DryRunTriesARunawayPatternOnceNotOncePerSample) {
    const URLRewriteRule slow{"(a+)+b", "x"};
    const URLRewriteEngine engine(std::vector<URLRewriteRule>{slow});
    // If every sample ran into the time limit anew, the wait would be 200 times as long; each must
    // still come back broken, not be skipped.
    std::vector<std::string> samples(200, "https://example.org/" + std::string(40, 'a'));
    samples.push_back("kein url");
    const auto entries = engine.dryRun(samples);
    ASSERT_EQ(entries.size(), 201u);
    for (std::size_t i = 0; i < 200; ++i) {
        // The assertion stops the test before an empty optional is dereferenced on the next line.
        ASSERT_TRUE(entries[i].outcome);
        EXPECT_EQ(entries[i].outcome->kind(), Outcome::Kind::broken) << i;
    }
    EXPECT_FALSE(entries[200].outcome);
    EXPECT_EQ(engine.takeTimedOutPatterns(), std::vector<std::string>{"(a+)+b"});
}

// The settings preview runs the dry run on a worker: a newer input stops it, and its own time
// limit ends it; either way the entries of the samples done so far come back, in order.
TEST(URLRewriteEngine, DryRunEndsBetweenSamplesOnAStopOrItsDeadline) {
    const URLRewriteEngine engine(std::vector<URLRewriteRule>{{"^http://", "https://"}});
    const std::vector<std::string> samples(50, "http://example.org/");
    std::stop_source stopped;
    stopped.request_stop();
    // With the stop requested beforehand not even the first sample is tried, so the check comes
    // ahead of the work.
    EXPECT_TRUE(engine.dryRun(samples, stopped.get_token()).empty());
    // A default stop token can never signal a stop, so the deadline alone ends this run; it has
    // already been reached when the first sample is due.
    EXPECT_TRUE(engine.dryRun(samples, {}, std::chrono::steady_clock::now()).empty());
    const auto all = engine.dryRun(samples, {}, std::chrono::steady_clock::now() + std::chrono::hours(1));
    ASSERT_EQ(all.size(), 50u);
    EXPECT_EQ(all[49].outcome->kind(), Outcome::Kind::rewritten);
}
