/*
 * Tiles a rectangle with items in proportion to their values. layout() drops items without a
 * positive value, sorts the rest from large to small and turns the values into areas; platziere()
 * then cuts one strip off the free space and calls itself for what remains. schlechtestes()
 * decides how many items a strip takes. Sorting must come first, since each strip is a prefix of
 * the remaining items.
 */
#include <Structure/TreemapLayout.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelmora {

namespace {

using Rect = TreemapLayout::Rect;

Rect standardised(Rect r) {
    if (r.width < 0) {
        r.x += r.width;
        r.width = -r.width;
    }
    if (r.height < 0) {
        r.y += r.height;
        r.height = -r.height;
    }
    return r;
}

}  // namespace

std::vector<TreemapLayout::Placed> TreemapLayout::layout(const std::vector<Item>& items, Rect rect) {
    std::vector<Item> prepared;
    prepared.reserve(items.size());
    for (const Item& item : items) {
        if (item.value > 0) prepared.push_back(item);  // NaN fails the comparison too
    }
    if (prepared.empty()) return {};
    const Rect s = standardised(rect);
    // The negated comparisons also reject NaN extents.
    if (!(s.width > 0) || !(s.height > 0)) return {};

    double total = 0;
    for (const Item& item : prepared) total += item.value;
    std::stable_sort(prepared.begin(), prepared.end(), [](const Item& a, const Item& b) { return a.value > b.value; });
    // For values 3, 2 and 1 in 100 × 60 the areas become 3000, 2000 and 1000, which together fill
    // the 6000 available.
    for (Item& item : prepared) item.value = (s.width * s.height) * (item.value / total);

    std::vector<Placed> result;
    result.reserve(prepared.size());
    platziere(prepared, rect, result);
    return result;
}

void TreemapLayout::platziere(std::span<const Item> items, Rect rect, std::vector<Placed>& result) {
    if (items.empty()) return;
    if (items.size() == 1) {
        result.push_back(Placed{items.front().id, rect});
        return;
    }
    const Rect r = standardised(rect);
    const double kurz = r.height < r.width ? r.height : r.width;
    if (!(kurz > 0)) return;

    // The row is a prefix of the items; it takes the next one while that makes it no worse.
    std::size_t length = 1;
    double summe = items.front().value;
    while (length < items.size()) {
        const double candidate = summe + items[length].value;
        // With areas 3000, 2000 and 1000 and a short side of 60, 3000 alone rates 1.2 and 3000
        // with 2000 about 3.47, so the strip closes after one item with thickness 3000 / 60 = 50.
        // An equal rating still takes the item.
        if (schlechtestes(items.first(length + 1), candidate, kurz) > schlechtestes(items.first(length), summe, kurz)) {
            break;
        }
        summe = candidate;
        ++length;
    }
    const double thickness = summe / kurz;
    const std::span<const Item> row = items.first(length);

    Rect rest;
    double offset = 0;
    if (r.height >= r.width) {
        // A strip along the top edge, as wide as the space.
        for (const Item& item : row) {
            const double share = summe > 0 ? item.value / summe : 0;
            result.push_back(Placed{item.id, Rect{r.x + offset, r.y, share * r.width, thickness}});
            offset += share * r.width;
        }
        rest = Rect{r.x, r.y + thickness, r.width, r.height - thickness};
    } else {
        // A strip along the left edge (also when an extent is NaN).
        for (const Item& item : row) {
            const double share = summe > 0 ? item.value / summe : 0;
            result.push_back(Placed{item.id, Rect{r.x, r.y + offset, thickness, share * r.height}});
            offset += share * r.height;
        }
        rest = Rect{r.x + thickness, r.y, r.width - thickness, r.height};
    }
    rest = standardised(rest);
    // standardised() has already turned a small negative remainder from rounding positive, so just
    // NaN fails these tests.
    if (!(rest.width >= 0)) rest.width = 0;
    if (!(rest.height >= 0)) rest.height = 0;
    platziere(items.subspan(length), rest, result);
}

double TreemapLayout::schlechtestes(std::span<const Item> row, double summe, double breite) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    if (row.empty() || !(summe > 0) || !(breite > 0)) return infinity;
    double largest = row.front().value;
    double smallest = row.front().value;
    for (const Item& item : row) {
        largest = std::max(largest, item.value);
        smallest = std::min(smallest, item.value);
    }
    if (!(smallest > 0)) return infinity;
    const double w2 = breite * breite;
    // An area v in the strip measures v * breite / summe by summe / breite, so its aspect ratio is
    // v * breite² / summe² or the inverse. The extremes come from the largest and the smallest
    // area, so the items between need no check.
    const double a = (largest * w2) / (summe * summe);
    const double b = (summe * summe) / (w2 * smallest);
    return a <= b ? b : a;
}

}  // namespace pelmora
