// Copies of one scope and one rewrite engine share their compiled patterns across workers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselEngine/CrawlScope.h>
#include <TesselEngine/URLRewriteEngine.h>

using tessel::core::NormalizationPolicy;
using tessel::core::URLNormalizer;
using namespace tessel::engine;

TEST(CrawlDescriptionConcurrency, SharedPatternsFromManyThreads) {
    const auto seed = URLNormalizer::normalize("https://example.org/", NormalizationPolicy::crawl());
    const auto scope = CrawlScope::seeds({seed}, false, {}, {"/p/"}, {"(a+)+b", "\\?"}, 3, 100, CrawlLimits::none());
    const URLRewriteEngine rewrite(std::vector<URLRewriteRule>{{"^http:", "https:"}, {"/p/", "/q/"}});
    const auto inside = URLNormalizer::normalize("http://example.org/p/1", NormalizationPolicy::crawl());
    // Thirty a's with no b after them: a backtracking matcher tries exponentially many ways to
    // split the run for (a+)+b before it can report that nothing matches.
    const auto slow = URLNormalizer::normalize("https://example.org/p/" + std::string(30, 'a'), NormalizationPolicy::crawl());
    std::atomic<int> reports{0};
    std::atomic<int> wrong{0};
    {
        std::vector<std::jthread> workers;
        for (int w = 0; w < 4; ++w) {
            // The init captures give each worker its own scope and engine objects, so several
            // threads meet only in what the copies share with each other.
            workers.emplace_back([&, copy = scope, engine = rewrite] {
                for (int i = 0; i < 50; ++i) {
                    if (!copy.contains(inside)) ++wrong;
                    const auto outcome = engine.apply(inside);
                    if (outcome.kind() != URLRewriteEngine::Outcome::Kind::rewritten) ++wrong;
                    if (i % 25 == 0 && copy.contains(slow)) ++wrong;
                    // Summed over 4 x 50 = 200 calls. The slow URL is checked at i = 0 and i = 25,
                    // eight times over the four workers, yet the sum has to come to 1.
                    reports += static_cast<int>(copy.takeTimedOutPatterns().size());
                }
            });
        }
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(reports.load(), 1);  // reported once across every copy and thread
}
