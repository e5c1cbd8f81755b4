// Columns growing from small heap buffers into large mapped ones: every element must survive
// each growth, whether the buffer is moved in place (no view shares it) or copied (a view holds
// it), and every view must keep showing its moment.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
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

// The address range [first, last) of the mapping that holds `address`, from /proc/self/maps.
std::pair<std::uintptr_t, std::uintptr_t> mappingAround(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long first = 0, last = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &first, &last) == 2 && first <= at && at < last) return {first, last};
    }
    return {0, 0};
}

// Pages of [data, data + bytes) not resident.
std::size_t pagesOut(const void* data, std::size_t bytes) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes + page - 1) & ~(page - 1);
    std::vector<unsigned char> resident((end - begin) / page);
    if (::mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()) != 0) return resident.size();
    std::size_t out = 0;
    for (const unsigned char r : resident) out += (r & 1) == 0;
    return out;
}

// Whether this system maps pages ahead on request (refused before Linux 5.14: the columns then
// fault page by page and only the contents are checked).
bool populatesAhead() {
    std::size_t mapped = 0;
    void* probe = detail::mapBuffer(std::size_t{256} << 10, mapped);
    if (!probe) return false;
    const bool ok = detail::populateForWrite(probe, 4'096);
    detail::unmapBuffer(probe, mapped);
    return ok;
}

template <class T>
struct SizedGrowth {
    const char* name;
    std::size_t elements;
    bool viewHeld;  // a view of the first half stays alive: growth must copy, not move
};

// Growth across every bound (heap, small mapping, a huge page, 4 MiB and beyond) for element
// sizes of 1, 4 and 8 bytes. An unshared mapped column stays one mapping as it grows (a
// mapping split by partial advice can no longer be moved and would be copied), the room
// promised ahead is resident, and every element reads back.
template <class T>
void growAcrossBounds(const std::vector<SizedGrowth<T>>& cases) {
    const bool ahead = populatesAhead();
    for (const SizedGrowth<T>& c : cases) {
        SCOPED_TRACE(c.name);
        detail::GrowableColumn<T> column;
        std::optional<Column<T>> half;
        std::size_t readyWrong = 0;
        for (std::size_t i = 0; i < c.elements; ++i) {
            if (c.viewHeld && i == c.elements / 2) half = column.view();
            column.push(static_cast<T>(valueAt(i)));
            readyWrong += column.size() > column.readyCapacity() || column.readyCapacity() > column.capacity();
        }
        EXPECT_EQ(readyWrong, 0u);
        ASSERT_EQ(column.size(), c.elements);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < c.elements; ++i) wrong += column[i] != static_cast<T>(valueAt(i));
        EXPECT_EQ(wrong, 0u);
        if (half) {
            std::size_t wrongInView = 0;
            for (std::size_t i = 0; i < half->size(); ++i) wrongInView += (*half)[i] != static_cast<T>(valueAt(i));
            EXPECT_EQ(wrongInView, 0u);
        }
        const std::size_t bytes = column.capacity() * sizeof(T);
        if (bytes + 64 < detail::mappedBufferBytes) continue;  // a heap block
        const auto [first, last] = mappingAround(column.data());
        EXPECT_LE(first, reinterpret_cast<std::uintptr_t>(column.data()) - 64);
        EXPECT_GE(last, reinterpret_cast<std::uintptr_t>(column.data()) + bytes) << "mapping in pieces";
        if (ahead) {
            EXPECT_EQ(pagesOut(column.data(), column.readyCapacity() * sizeof(T)), 0u);
            EXPECT_GT(column.readyCapacity(), column.size());
        }
    }
}

TEST(ColumnGrowth, GrowsAcrossMappingAndHugePageBoundsInOnePiece) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    growAcrossBounds<std::uint8_t>({{"bytes: heap", 60'000, false},
                                     {"bytes: just past the heap", 70'000, false},
                                     {"bytes: past a huge page", 3 * mib, false},
                                     {"bytes: past 4 MiB, moved three times more", 13 * mib + 7, false},
                                     {"bytes: past 4 MiB with a view held", 9 * mib, true}});
    growAcrossBounds<std::uint32_t>({{"words: past 4 MiB", 3 * mib + 1, false},
                                      {"words: a view held", mib + 3, true}});
    growAcrossBounds<std::uint64_t>({{"doubles: past 16 MiB", 2 * mib + 5, false}});
}

// A growth the system refuses leaves the old mapping and its contents as they were: here the
// mapping was split into two pieces of different protection, which no move accepts.
TEST(ColumnGrowth, RefusedMoveLeavesTheMappingAlone) {
    constexpr std::size_t bytes = std::size_t{6} << 20;
    std::size_t mapped = 0;
    auto* data = static_cast<unsigned char*>(detail::mapBuffer(bytes, mapped));
    ASSERT_NE(data, nullptr);
    for (std::size_t i = 0; i < bytes; i += 4'096) data[i] = static_cast<unsigned char>(i / 4'096);
    ASSERT_EQ(::mprotect(data + bytes / 2, 4'096, PROT_READ), 0);
    std::size_t grown = 0;
    EXPECT_EQ(detail::remapBuffer(data, mapped, 2 * bytes, grown), nullptr);
    EXPECT_EQ(grown, 0u);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < bytes; i += 4'096) wrong += data[i] != static_cast<unsigned char>(i / 4'096);
    EXPECT_EQ(wrong, 0u);
    // Mapping ahead is refused for pages that cannot be written, and changes nothing.
    EXPECT_FALSE(detail::populateForWrite(data + bytes / 2, 4'096));
    EXPECT_EQ(data[bytes / 2], static_cast<unsigned char>(bytes / 2 / 4'096));
    ASSERT_EQ(::mprotect(data + bytes / 2, 4'096, PROT_READ | PROT_WRITE), 0);
    detail::unmapBuffer(data, mapped);
}

}  // namespace
}  // namespace tessel::store
