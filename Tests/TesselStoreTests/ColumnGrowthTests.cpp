// Columns growing from small heap buffers into large mapped ones: every element must survive
// each growth, whether the buffer is moved in place (no view shares it) or copied (a view holds
// it), and every view must keep showing its moment.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TesselStore/Column.h"
#include "TesselStore/URLStore.h"

namespace tessel::store {
namespace {

std::uint32_t valueAt(std::size_t i) { return static_cast<std::uint32_t>(i * 2'654'435'761u + 7); }

struct GrowthCase {
    const char* name;
    std::size_t elements;                // pushed one at a time
    std::vector<std::size_t> viewsAt;    // sizes at which a view is taken and kept to the end
    std::optional<std::size_t> dropAt;   // size at which every view is dropped again
};

TEST(ColumnGrowth, EveryElementSurvivesHeapAndMappedGrowth) {
    constexpr std::size_t mappedElements = detail::mappedBufferBytes / sizeof(std::uint32_t);
    const GrowthCase cases[] = {
        {"heap only", 1'000, {}, std::nullopt},
        {"into mapped buffers, nothing shared", 4 * mappedElements, {}, std::nullopt},
        {"views held across mapped growth", 4 * mappedElements, {10, mappedElements / 2, mappedElements + 3,
                                                                 2 * mappedElements + 1},
         std::nullopt},
        {"views dropped, then moved in place", 5 * mappedElements, {mappedElements + 1}, 2 * mappedElements},
        // Past a huge page the buffer's header sits on a small page in front of the elements.
        {"past huge pages, views held and dropped", 1'500'000, {600'000, 1'000'001}, 1'200'000},
    };
    for (const GrowthCase& c : cases) {
        SCOPED_TRACE(c.name);
        detail::GrowableColumn<std::uint32_t> column;
        std::vector<Column<std::uint32_t>> views;
        for (std::size_t i = 0; i < c.elements; ++i) {
            for (const std::size_t at : c.viewsAt)
                if (i == at) views.push_back(column.view());
            if (c.dropAt && i == *c.dropAt) views.clear();
            column.push(valueAt(i));
        }
        ASSERT_EQ(column.size(), c.elements);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < c.elements; ++i) wrong += column[i] != valueAt(i);
        EXPECT_EQ(wrong, 0u);
        for (const Column<std::uint32_t>& view : views) {
            std::size_t wrongInView = 0;
            for (std::size_t i = 0; i < view.size(); ++i) wrongInView += view[i] != valueAt(i);
            EXPECT_EQ(wrongInView, 0u) << "view of " << view.size();
        }
    }
}

// A large buffer's elements start on a huge-page boundary (its header on the small page in
// front), and a fresh one reads as zeros: loaded zero columns are left unwritten.
TEST(ColumnGrowth, LargeBuffersStartOnAHugePageAndStartZero) {
    constexpr std::size_t hugePage = std::size_t{2} << 20;
    for (const std::size_t n : {std::size_t{1} << 20, std::size_t{1'000'000}, std::size_t{3'000'001}}) {
        SCOPED_TRACE(n);
        detail::GrowableColumn<std::uint32_t> column;
        column.assignZeros(n);
        ASSERT_EQ(column.size(), n);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(column.data()) % hugePage, 0u);
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < n; i += 997) nonZero += column[i] != 0;
        EXPECT_EQ(nonZero + column[n - 1], 0u);
        column.push(7);
        EXPECT_EQ(column[n], 7u);
    }
}

TEST(ColumnGrowth, ChangesAfterMappedGrowthLeaveOlderViewsAlone) {
    constexpr std::size_t n = 3 * detail::mappedBufferBytes / sizeof(std::uint64_t);
    detail::GrowableColumn<std::uint64_t> column;
    for (std::size_t i = 0; i < n; ++i) column.push(i);
    const Column<std::uint64_t> before = column.view();
    column.set(n - 1, 42);  // shared: copied first
    column.push(n);         // unique again: grows in place or into spare room
    column.set(0, 43);
    EXPECT_EQ(before.size(), n);
    EXPECT_EQ(before[0], 0u);
    EXPECT_EQ(before[n - 1], n - 1);
    EXPECT_EQ(column[0], 43u);
    EXPECT_EQ(column[n - 1], 42u);
    EXPECT_EQ(column[n], n);
}

TEST(ColumnGrowth, ReservedCapacityIsExactAlsoWhenMapped) {
    for (const std::size_t n : {std::size_t{100}, detail::mappedBufferBytes, 3 * detail::mappedBufferBytes + 5}) {
        detail::GrowableColumn<std::uint8_t> column;
        column.reserve(n);
        EXPECT_EQ(column.capacity(), n);
        column.reserve(n + 1);  // from a mapped buffer: moved, still exact
        EXPECT_EQ(column.capacity(), n + 1);
        column.assignZeros(n);
        EXPECT_EQ(column.size(), n);
        EXPECT_EQ(column[n - 1], 0u);
    }
}

// A store whose text blob and columns outgrow the heap sizes while a sort-like reader holds
// views: the rows read back exactly, the views show the rows of their moment.
TEST(ColumnGrowth, URLStoreTextsSurviveMappedGrowthWithViewsHeld) {
    URLStore store;
    const auto title = [](std::uint32_t i) { return "Title " + std::to_string(i) + std::string(200 + i % 50, 'x'); };
    std::optional<Column<std::uint8_t>> blobView;
    std::optional<Column<std::uint32_t>> wordsView;
    constexpr std::uint32_t rows = 20'000;  // about 5 MB of texts
    for (std::uint32_t i = 0; i < rows; ++i) {
        if (i == rows / 2) {
            blobView = store.blob();
            wordsView = store.wordCount();
        }
        URLStore::Incoming r;
        r.host = "example.com";
        r.path = "/p/" + std::to_string(i);
        r.title = title(i);
        r.wordCount = i;
        store.append(r);
    }
    ASSERT_EQ(store.count(), rows);
    for (std::uint32_t i = 0; i < rows; i += 97) {
        EXPECT_EQ(store.title(URLID{i}), title(i));
        EXPECT_EQ(store.path(URLID{i}), "/p/" + std::to_string(i));
        EXPECT_EQ(store.wordCount()[i], i);
    }
    ASSERT_EQ(wordsView->size(), rows / 2);
    EXPECT_EQ((*wordsView)[rows / 2 - 1], rows / 2 - 1);
    const auto offsets = store.titleOffset();
    const auto lengths = store.titleLength();
    const std::uint32_t last = rows / 2 - 1;
    ASSERT_LE(std::uint64_t{offsets[last]} + lengths[last], blobView->size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blobView->data()) + offsets[last], lengths[last]), title(last));
}

}  // namespace
}  // namespace tessel::store
