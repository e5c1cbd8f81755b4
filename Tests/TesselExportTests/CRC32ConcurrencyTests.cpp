#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "TesselExport/CRC32.h"

namespace tessel::exporting {
namespace {

// The first use builds the tables; threads that start together must all see them complete.
TEST(CRC32Concurrency, TableIsBuiltOnceWhenFirstUsedFromManyThreads) {
    std::vector<std::thread> threads;
    std::vector<std::uint32_t> results(8);
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&results, i] { results[i] = CRC32::checksum(std::string_view("123456789")); });
    }
    for (auto& t : threads) t.join();
    for (std::uint32_t r : results) EXPECT_EQ(r, 0xCBF43926u);
}

}  // namespace
}  // namespace tessel::exporting
