// Many workers reach the shared vocabulary and validator at once and analyse with one instance.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "TesselSchema/StructuredDataValidator.h"

namespace tessel::schema {
namespace {

TEST(SharedValidatorConcurrency, BuiltOnceAndSharedWithoutLocking) {
    const std::vector<std::string> blocks{
        R"({"@context": "https://schema.org", "@type": "Product", "name": 5,
            "offers": {"@type": "Offer", "price": ""}})",
        "{broken",
    };
    constexpr int workers = 8;
    // All three vectors get their full size before any worker starts, and worker k writes just
    // slot k. That is why no lock is needed and no element moves while threads run.
    std::vector<const StructuredDataValidator*> seen(workers, nullptr);
    std::vector<const SchemaVocabulary*> vocabularies(workers, nullptr);
    std::vector<StructuredDataAnalysis> results(workers);
    std::atomic<int> ready{0};
    {
        // The jthread destructors at the end of this block join the workers, so the comparisons
        // below read finished results.
        std::vector<std::jthread> threads;
        for (int k = 0; k < workers; ++k) {
            threads.emplace_back([&, k] {
                ready.fetch_add(1);
                // Spins until all 8 workers have arrived, so that their first calls of shared()
                // fall as close together as possible.
                while (ready.load() < workers) {
                }
                vocabularies[k] = &SchemaVocabulary::shared();
                seen[k] = &StructuredDataValidator::shared();
                for (int round = 0; round < 20; ++round) results[k] = seen[k]->analyze(blocks);
            });
        }
    }
    for (int k = 0; k < workers; ++k) {
        EXPECT_EQ(seen[k], seen[0]);
        EXPECT_EQ(vocabularies[k], vocabularies[0]);
        EXPECT_EQ(results[k], results[0]);
    }
    EXPECT_EQ(results[0].parseErrors().size(), 1u);
    // The Product and its nested Offer; the broken block adds a parse error but no node.
    EXPECT_EQ(results[0].nodes.size(), 2u);
    EXPECT_FALSE(results[0].validationErrors().empty());
}

}  // namespace
}  // namespace tessel::schema
