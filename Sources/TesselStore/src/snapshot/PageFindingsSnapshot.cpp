/*
 * Saves page findings as numbered sections in one file and restores them with their
 * cross-references verified. Columns are matched to sections by name, and the names, the pools and
 * their order are generated from one macro list. The writer collects a byte view of each section,
 * places them in a fixed physical order and writes them after the header. Constructing Mapped
 * reads the header only; materialize copies the columns and the blob into a new store, then tests
 * that copy's text ranges and child table ranges and loads the pools. The element widths and
 * relations it needs come from sectionLayout, built once from the store's own declarations.
 */
#include "TesselStore/PageFindingsSnapshot.h"

#include <algorithm>
#include <limits>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "../tables/PageFindingsRestore.h"

namespace tessel::store {
namespace {

using S = PageFindingsSnapshot::Section;
constexpr std::size_t sectionCount = PageFindingsSnapshot::sectionCount;

// The same macro is passed for all three kinds of entry, so every section gets a name, in list
// order, and a name's position is its section number.
constexpr std::array<std::string_view, sectionCount> sectionNames = {
#define TESSEL_PAGE_FINDINGS_NAME(name, ...) #name,
    TESSEL_PAGE_FINDINGS_SECTIONS(TESSEL_PAGE_FINDINGS_NAME, TESSEL_PAGE_FINDINGS_NAME, TESSEL_PAGE_FINDINGS_NAME)
#undef TESSEL_PAGE_FINDINGS_NAME
};

constexpr std::size_t idx(S s) { return static_cast<std::size_t>(s); }

// The pools in section order, with the store's pool of each.
constexpr std::array<std::pair<S, FindingsPool>, findingsPoolCount> poolSections = {{
#define TESSEL_PAGE_FINDINGS_POOL(name) {S::name, FindingsPool::name},
    TESSEL_PAGE_FINDINGS_SECTIONS(TESSEL_PAGE_FINDINGS_SKIP, TESSEL_PAGE_FINDINGS_SKIP, TESSEL_PAGE_FINDINGS_POOL)
#undef TESSEL_PAGE_FINDINGS_POOL
}};

// Decides by name alone which sections hold one entry for each row. A new column of that kind has
// to follow the suffixes or be added here, or materialize will not compare its length with the row
// count.
bool isPerRow(std::string_view name) {
    return name.ends_with("RowStart") || name.ends_with("RowCount") || name == "grammarIssueCount" ||
           name == "metaKeywordsCount";
}

std::size_t sectionIndex(std::string_view name) {
    const auto it = std::find(sectionNames.begin(), sectionNames.end(), name);
    return static_cast<std::size_t>(it - sectionNames.begin());  // sectionCount when unknown
}

// The physical order: 0-32, 36-39, 33-35, 40-87.
std::vector<std::size_t> writeOrder() {
    std::vector<std::size_t> order;
    order.reserve(sectionCount);
    for (std::size_t i = 0; i <= 32; ++i) order.push_back(i);
    // Sections 36 to 39 lie in the file before 33 to 35. Only the placement differs: the table is
    // still indexed by section number, so the reader does not need this order.
    for (std::size_t i = 36; i <= 39; ++i) order.push_back(i);
    for (std::size_t i = 33; i <= 35; ++i) order.push_back(i);
    for (std::size_t i = 40; i < sectionCount; ++i) order.push_back(i);
    return order;
}

// Element `i` of a column section (little-endian), read without alignment assumptions.
template <class T>
T element(std::span<const std::uint8_t> bytes, std::size_t i) {
    return framing::loadLE<T>(bytes.data() + i * sizeof(T));
}

// Widens a start or count column of any width to 64 bits, so one loop can check every child table.
// The default case serves 8-byte elements.
std::uint64_t readUnsigned(std::span<const std::uint8_t> bytes, std::size_t width, std::size_t i) {
    switch (width) {
        case 1: return bytes[i];
        case 2: return element<std::uint16_t>(bytes, i);
        case 4: return element<std::uint32_t>(bytes, i);
        default: return element<std::uint64_t>(bytes, i);
    }
}

// One child table: its item sections and the per-row start and count.
struct ChildTable {
    std::vector<S> items;
    // For each row, the index of its first item and the number of items that follow from there.
    S rowStart;
    S rowCount;
};

// What the reader checks, read once from the store's own declarations: the element width of
// each column section (0 for the blob and the pools), every family's child table and every
// (offset, length) pair that points into the blob.
struct SectionLayout {
    std::array<std::size_t, sectionCount> widths{};
    std::vector<ChildTable> childTables;
    std::vector<std::pair<S, S>> textPairs;
};

// The strict form of sectionIndex, for names from the store's declarations: a missing section
// there is a programming error, not a damaged file.
S sectionNamed(std::string_view name) {
    const std::size_t i = sectionIndex(name);
    // Every column name comes from TESSEL_PAGE_FINDINGS_SECTIONS, as the section names do.
    if (i >= sectionCount) throw std::logic_error("page findings column without a snapshot section");
    return static_cast<S>(i);
}

const SectionLayout& sectionLayout() {
    // Built on the first call and then shared. The language makes this initialisation happen once
    // even when several threads arrive together.
    static const SectionLayout layout = [] {
        SectionLayout l;
        // An empty store is enough, since only the names and element types of its columns are
        // used. The element expression is never evaluated, so no element has to exist.
        const PageFindings empty;
        empty.forEachColumn([&](std::string_view columnName, const auto& column) {
            using T = std::remove_cvref_t<decltype(column[0])>;
            l.widths[idx(sectionNamed(columnName))] = sizeof(T);
        });
        const detail::PageFindingsLayout families = detail::PageFindingsRestore::layout(empty);
        for (const auto& family : families.families) {
            ChildTable table{{}, sectionNamed(family.rowStart), sectionNamed(family.rowCount)};
            for (const std::string_view item : family.items) table.items.push_back(sectionNamed(item));
            l.childTables.push_back(std::move(table));
        }
        // Each pair gives the column of blob offsets and the column of text lengths that belong
        // together.
        for (const auto& [offsets, lengths] : families.texts) {
            l.textPairs.emplace_back(sectionNamed(offsets), sectionNamed(lengths));
        }
        return l;
    }();
    return layout;
}

}  // namespace

// Compares the full 64-bit value before the cast, so a large number cannot be narrowed into a
// valid section.
std::optional<PageFindingsSnapshot::Section> PageFindingsSnapshot::sectionFromRaw(std::uint64_t raw) noexcept {
    if (raw >= sectionCount) return std::nullopt;
    return static_cast<Section>(raw);
}

// Indexes without a check, so the section has to be a real one, such as a value that
// sectionFromRaw returned.
std::string_view PageFindingsSnapshot::name(Section section) noexcept { return sectionNames[idx(section)]; }

void PageFindingsSnapshot::write(const PageFindings& findings, const std::string& path) {
    framing::withFailureType<Failure>([&] {
        // Writes straight to the given path, without the replace-on-commit step; for a crawl
        // document that path is a temporary file.
        framing::FileWriter out(path);

        // Holds views only. The findings and the serialized pools below must stay alive and
        // unchanged until the last section is written.
        std::array<std::span<const std::uint8_t>, sectionCount> data{};
        findings.forEachColumn([&](std::string_view columnName, const auto& column) {
            using T = std::remove_cvref_t<decltype(column[0])>;
            const std::size_t i = sectionIndex(columnName);
            if (i < sectionCount) {
                data[i] = {reinterpret_cast<const std::uint8_t*>(column.data()), column.size() * sizeof(T)};
            }
        });
        data[idx(S::blob)] = findings.blob();
        // Owns the serialized bytes that the views point to, so it has to outlive the loop that
        // fills it.
        std::array<std::vector<std::uint8_t>, findingsPoolCount> pools;
        for (std::size_t p = 0; p < poolSections.size(); ++p) {
            pools[p] = findings.pool(poolSections[p].second).serialized();
            data[idx(poolSections[p].first)] = pools[p];
        }

        std::array<std::uint64_t, sectionCount> lengths{};
        for (std::size_t i = 0; i < sectionCount; ++i) lengths[i] = data[i].size();
        const std::vector<std::size_t> order = writeOrder();
        // The table is indexed by section number, while the offsets grow in the physical order.
        const std::vector<framing::SectionEntry> table = framing::placeSections(firstSectionOffset, lengths, order);

        const std::vector<std::uint8_t> header = framing::encodeStandardHeader(
            magic, formatVersion, static_cast<std::uint64_t>(findings.rowCount()), table);
        out.write(header);
        // Follows the order used for placement, so padTo only ever moves forward.
        for (const std::size_t i : order) {
            out.padTo(table[i].offset);
            out.write(data[i]);
        }
        // Closed inside the wrapper so that an error at this point reaches the caller as this
        // format's failure.
        out.close();
    });
}

// Keeps just the offsets, sizes and row count from the header; whether the contents fit together
// is decided in materialize.
PageFindingsSnapshot::Mapped::Mapped(const std::string& path, std::int64_t offset, std::optional<std::int64_t> length)
    : mapping_(framing::withFailureType<Failure>([&] { return framing::Mapping(path, offset, length); })) {
    framing::withFailureType<Failure>([&] {
        const framing::StandardHeader header =
            framing::readStandardHeader(mapping_.bytes(), magic, formatVersion, sectionCount);
        for (std::size_t i = 0; i < sectionCount; ++i) {
            offsets_[i] = header.table[i].offset;
            sizes_[i] = header.table[i].length;
        }
        rowCount_ = static_cast<std::int64_t>(header.rowCount);
    });
}

PageFindings PageFindingsSnapshot::Mapped::materialize() const {
    return framing::withFailureType<Failure>([&]() -> PageFindings {
        const std::span<const std::uint8_t> bytes = mapping_.bytes();
        const std::uint64_t rows = static_cast<std::uint64_t>(rowCount_);
        // The mapped sections, for their bounds and the small pools; the columns and the blob
        // are read from the file straight into the store and checked there.
        std::array<std::span<const std::uint8_t>, sectionCount> section{};
        for (std::size_t i = 0; i < sectionCount; ++i) {
            // An empty section keeps an empty view, and its stored offset is not looked at.
            if (sizes_[i] != 0) section[i] = framing::sectionBytes(bytes, {offsets_[i], sizes_[i]});
        }

        // Widths and element counts of the column sections; per-row ones cut to the row count.
        std::array<std::size_t, sectionCount> width{};
        std::array<std::size_t, sectionCount> count{};
        for (std::size_t i = 0; i < sectionCount; ++i) {
            width[i] = sectionLayout().widths[i];
            if (width[i] == 0) continue;  // the blob and the pools
            // A remainder means the last element is cut off.
            if (section[i].size() % width[i] != 0) throw SnapshotFailure::truncated();
            count[i] = section[i].size() / width[i];
            if (isPerRow(sectionNames[i])) {
                // Extra entries are tolerated and ignored. With 3 rows, a 4-byte column of 16
                // bytes has 4 entries and is cut to 3; one of 8 bytes has only 2 and is refused.
                if (count[i] < rows) throw SnapshotFailure::truncated();
                count[i] = static_cast<std::size_t>(rows);
            }
        }

        PageFindings findings;
        const framing::Mapping::SectionReader reader(mapping_);
        // What was read of each column section, in the store.
        std::array<std::span<const std::uint8_t>, sectionCount> loaded{};
        detail::PageFindingsRestore::forEachColumn(findings, [&](std::string_view columnName, auto& column) {
            const std::size_t i = sectionIndex(columnName);
            if (i >= sectionCount) return;
            using Element = std::remove_cvref_t<decltype(*column.data())>;
            // The blob has width 0 and so no element count; its size in bytes is used instead.
            const std::size_t n = i == idx(S::blob) ? section[i].size() : count[i];
            column.assignFilled(n, [&](void* destination, std::size_t byteCount, bool destinationIsZero) {
                // Takes the length from the store's request, not from the table, so a per-row
                // section that was cut is read only up to the row count.
                reader.copy(framing::SectionEntry{offsets_[i], byteCount}, destination, destinationIsZero);
            });
            // Points at the store's own copy, so the tests below judge the very values the store
            // will use. The views hold because no column is filled again afterwards.
            loaded[i] = {reinterpret_cast<const std::uint8_t*>(column.data()), n * sizeof(Element)};
        });

        const std::uint64_t blobSize = section[idx(S::blob)].size();
        for (const auto& [offsetSection, lengthSection] : sectionLayout().textPairs) {
            const std::size_t o = idx(offsetSection), l = idx(lengthSection);
            // Only entries that have both an offset and a length are tested.
            const std::size_t n = std::min(count[o], count[l]);
            for (std::size_t k = 0; k < n; ++k) {
                const std::uint64_t textLength = element<std::uint16_t>(loaded[l], k);
                // An empty text refers to no bytes, so its offset may hold anything.
                if (textLength == 0) continue;
                const std::uint64_t textOffset = element<std::uint32_t>(loaded[o], k);
                // Both values were widened to 64 bits, so the sum cannot wrap. In a blob of 100
                // bytes, offset 90 with length 10 is accepted and with length 11 refused.
                if (textOffset + textLength > blobSize) throw SnapshotFailure::truncated();
            }
        }

        std::array<std::optional<core::InternPool>, findingsPoolCount> pools;
        for (std::size_t p = 0; p < poolSections.size(); ++p) {
            // Pools are parsed from the mapping, and all of them must succeed before any is moved
            // into the store.
            pools[p] = core::InternPool::fromSerialized(section[idx(poolSections[p].first)]);
            if (!pools[p]) throw SnapshotFailure::corruptInternPool();
        }

        for (const ChildTable& table : sectionLayout().childTables) {
            // Starts at the maximum and falls to the shortest item column, so an accepted range is
            // valid in every column of the family.
            std::size_t items = std::numeric_limits<std::size_t>::max();
            for (const S item : table.items) items = std::min(items, count[idx(item)]);
            const auto starts = loaded[idx(table.rowStart)];
            const auto counts = loaded[idx(table.rowCount)];
            for (std::size_t r = 0; r < rows; ++r) {
                const std::uint64_t start = readUnsigned(starts, width[idx(table.rowStart)], r);
                const std::uint64_t n = readUnsigned(counts, width[idx(table.rowCount)], r);
                // A range may end exactly at the last item: with 5 items, start 3 and count 2
                // pass, while count 3 fails. A row without items still needs a start no greater
                // than the item count.
                if (start + n > items) throw SnapshotFailure::truncated();
            }
        }

        for (std::size_t p = 0; p < poolSections.size(); ++p) {
            // Done after all checks. An earlier failure simply discards the local store, so the
            // caller never receives a partly restored one.
            detail::PageFindingsRestore::setLoadedPool(findings, poolSections[p].second, std::move(*pools[p]));
        }
        detail::PageFindingsRestore::setRowCount(findings, rowCount_);
        return findings;
    });
}

}  // namespace tessel::store
