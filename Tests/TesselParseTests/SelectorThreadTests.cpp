// Crawl workers run the searches, the guard and the audit at the same time, each with an
// extractor of its own; nothing may be shared between them unguarded.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TesselParse/AccessibilityAudit.h"
#include "TesselParse/CustomExtractor.h"
#include "TesselParse/CustomSearch.h"

using namespace tessel::parse;

TEST(SelectorThreads, WorkersExtractSearchAndAuditConcurrently) {
    const std::string page =
        "<html lang=de><body><h1>T\u00EDtulo</h1><p>Preis 12,99&amp;nbsp;EUR</p><a href=/x></a>"
        "<input type=text><div tabindex=2>x</div></body></html>";
    // One query for each outcome: a pattern that matches the price once, one refused because its
    // repeated alternatives overlap, and one that does not compile because the bracket stays open.
    // The results are checked by the same positions.
    std::vector<CustomSearchQuery> queries{
        {"price", "\\d+,\\d{2}", CustomSearchOptions::caseInsensitive, CustomSearchSpace::text, 5, 10},
        {"unsafe", "(a|ab)*", 0, CustomSearchSpace::raw, 5, 10},
        {"broken", "(a", 0, CustomSearchSpace::raw, 5, 10},
    };
    constexpr int workers = 4;
    // Each worker writes only its own element, so plain ints do without a lock or atomics. They
    // are read after the block below has joined the threads.
    std::vector<int> failures(workers, 0);
    {
        std::vector<std::jthread> threads;
        for (int w = 0; w < workers; ++w) {
            // The page and the queries are shared by reference and only read, while w is copied
            // because the loop changes it.
            threads.emplace_back([&, w] {
                CustomExtractor extractor;
                extractor.setRules({{"links", "a[href]", CustomExtractionMode::outerHTML(), 10},
                                    {"h1", "h1", CustomExtractionMode::innerText(), 1}});
                for (int round = 0; round < 25; ++round) {
                    auto extracted = extractor.extract(page);
                    // The size is tested first, so index 1 is read only when both results exist.
                    if (extracted.size() != 2 || extracted[1].matches.at(0).value != "T\u00EDtulo") ++failures[w];
                    auto results = CustomSearch::run(queries, page);
                    if (results[0].matchCount != 1 || !results[1].rejectedAsUnsafe || !results[2].invalidPattern) {
                        ++failures[w];
                    }
                    AccessibilityPageInput input;
                    input.hasHTMLElement = true;
                    input.htmlLangValues = {"de"};
                    input.h1Count = 1;
                    // The audit receives the serialised links just extracted, which chains the two
                    // components within each round. The page's only link has no text, and exactly
                    // one finding is expected.
                    for (const auto& match : extracted[0].matches) input.linkElements.push_back(match.value);
                    if (AccessibilityAudit::evaluate(input).size() != 1) ++failures[w];
                }
            });
        }
    }
    for (int w = 0; w < workers; ++w) EXPECT_EQ(failures[w], 0) << "worker " << w;
}
