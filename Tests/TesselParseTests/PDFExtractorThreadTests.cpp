/*
 * Runs PDFExtractor::extract from six threads at once and compares each result with one computed
 * beforehand on a single thread. Bytes that cannot be opened are mixed in, so the error path runs
 * alongside successful extractions.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "TesselParse/PDFExtractor.h"

namespace {

using tessel::parse::PDFExtractionError;
using tessel::parse::PDFExtractor;

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(PELMORA_TEST_DATA_DIR) + "/pdf/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Crawl workers extract PDFs at the same time, each its own document.
TEST(PDFExtractorThreads, WorkersExtractAtTheSameTime) {
    const std::string links = fixture("links.pdf");
    const std::string info = fixture("info.pdf");
    const auto expectedLinks = PDFExtractor::extract(links);
    const auto expectedInfo = PDFExtractor::extract(info);
    std::atomic<int> mismatches{0};
    {
        // The jthread destructors join at the end of this block, so the counter is read only after
        // every worker has finished.
        std::vector<std::jthread> workers;
        for (int t = 0; t < 6; ++t) {
            // t is captured by value because the loop changes it while threads run; the shared
            // strings and expected results are only read.
            workers.emplace_back([&, t] {
                for (int i = 0; i < 25; ++i) {
                    if (PDFExtractor::extract(t % 2 == 0 ? links : info) != (t % 2 == 0 ? expectedLinks : expectedInfo)) {
                        ++mismatches;
                    }
                    try {
                        PDFExtractor::extract(std::string_view("%PDF-1.4 broken"));
                        ++mismatches;
                    } catch (const PDFExtractionError&) {
                    }
                }
            });
        }
    }
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
