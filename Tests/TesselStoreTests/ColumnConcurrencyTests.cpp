// Column views handed to another thread while the owner keeps appending and setting: the
// reader must see exactly the rows and values of the moment it took its views.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <numeric>
#include <thread>
#include <vector>

#include "TesselStore/URLStore.h"

namespace tessel::store {
namespace {

URLStore::Incoming row(std::uint32_t i) {
    URLStore::Incoming r;
    r.host = "h" + std::to_string(i % 4);
    r.path = "/" + std::to_string(i);
    r.wordCount = i;
    return r;
}

TEST(ColumnViews, ReadersOnOtherThreadsSeeTheirMoment) {
    URLStore store;
    for (std::uint32_t i = 0; i < 1'000; ++i) store.append(row(i));

    std::vector<std::jthread> readers;
    std::vector<std::uint64_t> sums(4, 0);
    std::vector<std::uint64_t> blobSizes(4, 0);
    for (int t = 0; t < 4; ++t) {
        // Views are taken on the owner's thread, then read elsewhere (as a sort job does).
        auto words = store.wordCount();
        auto inlinks = store.inlinks();
        auto blob = store.blob();
        readers.emplace_back([&sums, &blobSizes, t, words, inlinks, blob] {
            std::uint64_t sum = 0;
            for (int pass = 0; pass < 20; ++pass) {
                sum = std::accumulate(words.begin(), words.end(), std::uint64_t{0}) +
                      std::accumulate(inlinks.begin(), inlinks.end(), std::uint64_t{0});
            }
            sums[t] = sum;
            blobSizes[t] = std::accumulate(blob.begin(), blob.end(), std::uint64_t{0}) > 0 ? blob.size() : 0;
        });
        // Meanwhile the owner appends (growing every column) and changes rows in place.
        for (std::uint32_t i = 0; i < 2'000; ++i) store.append(row(1'000 + 2'000 * static_cast<std::uint32_t>(t) + i));
        for (std::uint32_t i = 0; i < 1'000; i += 7) store.setLinkCounts(URLID{i}, 1'000'000, 1);
    }
    readers.clear();  // joins

    // Row i has wordCount i; from the second view on, 143 rows carry 1,000,000 inlinks.
    for (int t = 0; t < 4; ++t) {
        const std::uint64_t rows = 1'000 + 2'000 * static_cast<std::uint64_t>(t);
        const std::uint64_t expected = rows * (rows - 1) / 2 + (t > 0 ? 143'000'000u : 0u);
        EXPECT_EQ(sums[t], expected) << "view " << t;
    }
    EXPECT_GT(blobSizes[0], 0u);
    EXPECT_EQ(store.count(), 9'000);
}

// A frozen copy read through the store's own accessors (texts, pools, link counts) on another
// thread while the original keeps appending new hosts, growing every column, and setting rows.
TEST(FrozenCopy, ReadsItsMomentWhileTheOriginalGoesOn) {
    URLStore store;
    for (std::uint32_t i = 0; i < 1'000; ++i) store.append(row(i));
    store.setLinkCounts(URLID{3}, 7, 8);

    const std::shared_ptr<const URLStore> frozen = store.frozenCopy();
    std::uint64_t words = 0;
    std::size_t pathBytes = 0;
    bool textsRight = true;
    std::jthread reader([&] {
        for (int pass = 0; pass < 5; ++pass) {
            words = 0;
            pathBytes = 0;
            for (std::uint32_t i = 0; i < frozen->count(); ++i) {
                words += frozen->wordCount()[i];
                const std::string path = frozen->path(URLID{i});
                pathBytes += path.size();
                textsRight = textsRight && path == "/" + std::to_string(i) &&
                             frozen->host(URLID{i}) == "h" + std::to_string(i % 4);
            }
        }
    });
    for (std::uint32_t i = 1'000; i < 20'000; ++i) {
        URLStore::Incoming r = row(i);
        r.host = "neu" + std::to_string(i);  // grows the host pool the copy no longer shares
        store.append(r);
    }
    for (std::uint32_t i = 0; i < 1'000; i += 3) store.setLinkCounts(URLID{i}, 99, 99);
    reader.join();

    EXPECT_EQ(frozen->count(), 1'000);
    EXPECT_EQ(words, 999u * 1'000u / 2);
    EXPECT_TRUE(textsRight);
    EXPECT_EQ(frozen->inlinks()[3], 7u) << "a later in-place change stays with the original";
    EXPECT_EQ(store.inlinks()[3], 99u);
    EXPECT_EQ(frozen->hosts().count(), 4);
    EXPECT_EQ(store.count(), 20'000);
    EXPECT_GT(pathBytes, 0u);
}

}  // namespace
}  // namespace tessel::store
