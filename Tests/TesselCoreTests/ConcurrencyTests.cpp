/*
 * Runs URL normalisation and the text rules from several threads at once and checks that results
 * stay the same as in a single thread. Even workers use the crawl policy and odd ones the diff
 * policy, and the last URL of each worker is compared after the threads have ended.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "TesselCore/NormalizationPolicy.h"
#include "TesselCore/Text.h"
#include "TesselCore/URLNormalizer.h"

using tessel::core::NormalizationPolicy;
using tessel::core::URLNormalizer;
namespace text = tessel::core::text;

// Workers normalise links at the same time; the presets are built once on first use and the
// text rules keep their ICU state per thread.
TEST(CoreConcurrency, NormaliseAndWalkTextFromManyThreads) {
    std::vector<std::string> results(8);
    {
        // The block's end destroys the jthreads, which joins them, so results is read below
        // without a lock. Until then a worker writes just its own slot t, and the vector never
        // grows.
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < results.size(); ++t) {
            threads.emplace_back([&results, t] {
                const auto& policy = t % 2 ? NormalizationPolicy::diff() : NormalizationPolicy::crawl();
                std::string last;
                for (int i = 0; i < 200; ++i) {
                    auto url = URLNormalizer::normalize("HTTP://WWW.\xC3\x84Shop.test/a/../b/?B=1&a=2", policy);
                    last = url.absoluteString();
                    EXPECT_EQ(text::graphemeCount("e\xCC\x81x"), 2u);
                    EXPECT_TRUE(text::canonicallyEqual("e\xCC\x81", "\xC3\xA9"));
                    // The capital sigma ends the word, so it becomes the final form CF 82 and not
                    // CF 83.
                    EXPECT_EQ(text::lowercased("\xC3\x84\xCE\xA3"), "\xC3\xA4\xCF\x82");
                    EXPECT_TRUE(text::isLetter(0x00E9) && text::isNumeric(0x0663) && text::isBlank(0x3000));
                    // The answer is a byte offset: two bytes, one and two more come before the
                    // colon, giving 5.
                    EXPECT_EQ(URLNormalizer::schemeTerminator("\xC3\xA9t\xC3\xA9:x"), 5u);
                }
                results[t] = last;
            });
        }
    }
    for (std::size_t t = 0; t < results.size(); ++t) {
        EXPECT_EQ(results[t], t % 2 ? "https://\xC3\xA4shop.test/b?a=2&B=1" : "http://www.\xC3\xA4shop.test/b/?a=2&B=1");
    }
}
