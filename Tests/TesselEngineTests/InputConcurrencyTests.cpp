// The input readers are pure and may run on many threads at once (the sitemap parser keeps
// its memory budget per thread, the column names are built once on first use).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselEngine/InputSource.h>

namespace tessel::engine {
namespace {

// Eight threads parse the same inputs at once, and each result is compared with what the main
// thread parsed beforehand. Even-numbered threads read a sitemap and a deeply nested document,
// odd-numbered ones a delimited table, so both readers overlap. The inputs, the policy and the
// expected results are shared and only read, and the counts are checked after all threads have
// ended.
TEST(InputConcurrency, ParsersRunOnManyThreadsAtOnce) {
    std::string xml = "<urlset>";
    for (int i = 0; i < 2000; ++i) xml += "<url><loc>https://a.example/" + std::to_string(i) + "</loc></url>";
    xml += "</urlset>";
    std::string nested = "<urlset>";
    for (int i = 0; i < 50'000; ++i) nested += "<a>";
    const std::string table = "Name;URL\nx;https://a.example/\ny;https://b.example/\n";
    const auto& policy = core::NormalizationPolicy::crawl();

    const auto expectedSet = InputSource::parseSitemap(xml, policy);
    const auto expectedTable = InputSource::parseDelimited(table, U';', std::nullopt, std::nullopt, policy);
    ASSERT_EQ(expectedSet.entries.size(), 2000u);
    ASSERT_EQ(expectedTable.entries.size(), 2u);

    // One slot per thread, sized before the threads start, so no two threads write the same
    // element and no lock is needed.
    std::vector<int> mismatches(8, 0);
    {
        // The jthread destructors join at the end of this block, which is what makes reading the
        // counts below free of races.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 5; ++round) {
                    if (t % 2 == 0) {
                        if (InputSource::parseSitemap(xml, policy) != expectedSet) ++mismatches[t];
                        // The 50,000 unclosed elements must give the unknown kind in every round,
                        // also right after a good sitemap was parsed on the same thread.
                        if (InputSource::parseSitemap(nested, policy).kind != InputSource::SitemapKind::unbekannt) {
                            ++mismatches[t];
                        }
                    } else if (InputSource::parseDelimited(table, U';', std::nullopt, std::nullopt, policy) !=
                               expectedTable) {
                        ++mismatches[t];
                    }
                }
            });
        }
    }
    for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace tessel::engine
