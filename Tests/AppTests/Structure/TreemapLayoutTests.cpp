// The squarified treemap layout: the worked example to the last tile, the small cases that pin
// the reading of rectangles and the dropping of values, and the thirteen values the
// user-interface check lays out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include <Structure/TreemapLayout.h>

namespace pelmora {
namespace {

using Rect = TreemapLayout::Rect;
using Item = TreemapLayout::Item;

// NaN compares false with everything, itself included. It serves only as input here: EXPECT_NEAR
// against a NaN fails, so it can't appear in an expected tile.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Ids are input positions from 0 and count the values that get no tile too. In items({3, 0, -1, 1,
// nan}) the value 1 has id 3, so an expected id shows which input survived.
std::vector<Item> items(std::initializer_list<double> values) {
    std::vector<Item> made;
    int id = 0;
    for (const double value : values) made.push_back({id++, value});
    return made;
}

void expectTile(const TreemapLayout::Placed& placed, int id, Rect expected, double tolerance = 1e-9) {
    SCOPED_TRACE("tile " + std::to_string(id));
    EXPECT_EQ(placed.id, id);
    EXPECT_NEAR(placed.rect.x, expected.x, tolerance);
    EXPECT_NEAR(placed.rect.y, expected.y, tolerance);
    EXPECT_NEAR(placed.rect.width, expected.width, tolerance);
    EXPECT_NEAR(placed.rect.height, expected.height, tolerance);
}

TEST(TreemapLayout, WorkedExampleGivesEveryTileInPlacementOrder) {
    // The values add up to 24, the area of the 6 by 4 rectangle, so a value is its tile's area.
    // The two sixes fill a column 12 / 4 = 3 wide. In the 3 wide rest, 4 and 3 make a row 7 / 3
    // high, and 2, 2 and 1 a row 5 / 3 high.
    const auto placed = TreemapLayout::layout(items({6, 6, 4, 3, 2, 2, 1}), {0, 0, 6, 4});
    ASSERT_EQ(placed.size(), 7u);
    expectTile(placed[0], 0, {0, 0, 3, 2});
    expectTile(placed[1], 1, {0, 2, 3, 2});
    expectTile(placed[2], 2, {3, 0, 12.0 / 7, 7.0 / 3});
    expectTile(placed[3], 3, {3 + 12.0 / 7, 0, 9.0 / 7, 7.0 / 3});
    expectTile(placed[4], 4, {3, 7.0 / 3, 1.2, 5.0 / 3});
    expectTile(placed[5], 5, {4.2, 7.0 / 3, 1.2, 5.0 / 3});
    expectTile(placed[6], 6, {5.4, 7.0 / 3, 0.6, 5.0 / 3});
}

TEST(TreemapLayout, SmallCases) {
    struct Case {
        const char* name;
        std::vector<Item> input;
        Rect rect;
        std::vector<TreemapLayout::Placed> expected;
    };
    // In the second case only 3 and 1 count. They share 16 units of area as 12 and 4, which at
    // full width 4 gives heights 3 and 1. In the standardised case {2, 1, -2, 1} spans x from 0 to
    // 2, so the first tile starts at 0.
    const Case cases[] = {
        {"two equal items side by side, in input order",
         items({1, 1}),
         {0, 0, 2, 1},
         {{0, {0, 0, 1, 1}}, {1, {1, 0, 1, 1}}}},
        {"zero, negative and NaN values get no tile",
         items({3, 0, -1, 1, nan}),
         {0, 0, 4, 4},
         {{0, {0, 0, 4, 3}}, {3, {0, 3, 4, 1}}}},
        {"a single item gets the rectangle as passed, even a negative one",
         items({5}),
         {10, 10, -4, 3},
         {{0, {10, 10, -4, 3}}}},
        {"a negative extent is read standardised",
         items({1, 1}),
         {2, 1, -2, 1},
         {{0, {0, 1, 1, 1}}, {1, {1, 1, 1, 1}}}},
        {"equal values keep their input order, whatever the ids",
         {{7, 1}, {3, 1}},
         {0, 0, 2, 1},
         {{7, {0, 0, 1, 1}}, {3, {1, 0, 1, 1}}}},
        {"no items", {}, {0, 0, 4, 4}, {}},
        {"only values that get no tile", items({0, -2, nan}), {0, 0, 4, 4}, {}},
        {"no width", items({1, 2}), {0, 0, 0, 4}, {}},
        {"no height", items({1, 2}), {0, 0, 4, 0}, {}},
        {"a NaN extent", items({1, 2}), {0, 0, nan, 4}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto placed = TreemapLayout::layout(c.input, c.rect);
        // Must come before the loop, which indexes both lists by the same i. A mismatch ends the
        // whole test, later cases included.
        ASSERT_EQ(placed.size(), c.expected.size());
        for (std::size_t i = 0; i < placed.size(); ++i) expectTile(placed[i], c.expected[i].id, c.expected[i].rect);
    }
}

TEST(TreemapLayout, TheCheckValuesTileTheRectangleOnceEachWithoutOverlap) {
    const auto input = items({5000, 3000, 2000, 1200, 800, 500, 300, 200, 100, 50, 20, 5, 1});
    const Rect frame{0, 0, 800, 500};
    const auto placed = TreemapLayout::layout(input, frame);
    ASSERT_EQ(placed.size(), input.size());
    // A set swallows repeats, so its size equals the input's only if no id was placed twice.
    std::set<int> ids;
    double area = 0;
    for (const auto& tile : placed) {
        ids.insert(tile.id);
        EXPECT_GE(tile.rect.width, 0);
        EXPECT_GE(tile.rect.height, 0);
        EXPECT_GE(tile.rect.x, -0.01);
        EXPECT_GE(tile.rect.y, -0.01);
        EXPECT_LE(tile.rect.x + tile.rect.width, 800.01);
        EXPECT_LE(tile.rect.y + tile.rect.height, 500.01);
        area += tile.rect.width * tile.rect.height;
    }
    EXPECT_EQ(ids.size(), input.size());
    // With the bounds above and the overlap check below, the full 800 * 500 area means that no gap
    // is left.
    EXPECT_NEAR(area, 400'000, 1e-6);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            const Rect& a = placed[i].rect;
            const Rect& b = placed[j].rect;
            // Negative when the tiles lie apart on this axis and about 0 when they share an edge.
            // Tiles overlap only if both axes exceed the tolerance, so neighbours in a row pass.
            const double overlapX = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
            const double overlapY = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
            EXPECT_FALSE(overlapX > 0.01 && overlapY > 0.01) << placed[i].id << " overlaps " << placed[j].id;
        }
    }
    // Each tile's area follows its value.
    for (const auto& tile : placed) {
        // The id serves as index because items() numbers from 0. The values add up to 13,176, so
        // 5000 gets 400,000 * 5000 / 13,176, about 151,791.
        const double value = input[static_cast<std::size_t>(tile.id)].value;
        EXPECT_NEAR(tile.rect.width * tile.rect.height, 400'000 * value / 13'176, 1e-6);
    }
}

}  // namespace
}  // namespace pelmora
