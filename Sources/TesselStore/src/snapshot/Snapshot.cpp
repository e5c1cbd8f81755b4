#include "TesselStore/Snapshot.h"

#include <limits>

namespace tessel::store {

namespace {

constexpr auto sectionIndex(Snapshot::Section s) { return static_cast<std::size_t>(s); }

// The column list and the section enumeration must agree on every column's place.
#define TESSEL_SNAPSHOT_CHECK_SECTION(name, type, section) \
    static_assert(sectionIndex(Snapshot::Section::name) == (section), #name " is in the wrong section");
TESSEL_URLSTORE_COLUMNS(TESSEL_SNAPSHOT_CHECK_SECTION)
#undef TESSEL_SNAPSHOT_CHECK_SECTION
static_assert(sectionIndex(Snapshot::Section::blob) == 20 && sectionIndex(Snapshot::Section::hostPool) == 21 &&
              sectionIndex(Snapshot::Section::contentTypePool) == 22 &&
              sectionIndex(Snapshot::Section::textBytes) + 1 == Snapshot::sectionCount);
static_assert(Snapshot::headerBytes == 1'176);
static_assert(Snapshot::firstSectionOffset == (Snapshot::headerBytes + 15) / 16 * 16);

// The load checks run over every row of 23 columns: they are written branch-free in blocks
// of a fixed length, so that the compiler turns them into vector compares, and a bad row is
// only reported (the rare case) after its block.
template <class Outside>
bool anyRow(std::size_t rows, Outside&& outside) {
    constexpr std::size_t kBlock = 32;
    unsigned any = 0;
    std::size_t r = 0;
    for (; r + kBlock <= rows; r += kBlock) {
        unsigned block = 0;
        for (std::size_t k = 0; k < kBlock; ++k) block |= outside(r + k);
        any |= block;
    }
    for (; r < rows; ++r) any |= outside(r);
    return any != 0;
}

// True when some row's text (offset, length) with a length reaches past the blob's end.
bool anyTextOutside(const std::uint32_t* offsets, const std::uint16_t* lengths, std::size_t rows,
                    std::uint64_t blobSize) {
    constexpr std::uint64_t farthestEnd = std::uint64_t{std::numeric_limits<std::uint32_t>::max()} +
                                          std::numeric_limits<std::uint16_t>::max();
    if (blobSize >= farthestEnd) return false;
    if (blobSize > std::numeric_limits<std::uint32_t>::max()) {
        return anyRow(rows, [&](std::size_t r) -> unsigned {
            return (lengths[r] != 0) & (std::uint64_t{offsets[r]} + lengths[r] > blobSize);
        });
    }
    // offset + length > limit without leaving 32 bits: a length beyond the limit is outside on
    // its own, otherwise limit - length cannot wrap.
    const auto limit = static_cast<std::uint32_t>(blobSize);
    return anyRow(rows, [&](std::size_t r) -> unsigned {
        const std::uint32_t length = lengths[r];
        return (length != 0) & ((length > limit) | (offsets[r] > limit - length));
    });
}

// True when some row id names neither a row below `count` nor no row.
bool anyRowIDOutside(const URLID* ids, std::size_t rows, std::uint32_t count) {
    return anyRow(rows, [&](std::size_t r) -> unsigned {
        const std::uint32_t raw = ids[r].rawValue;
        return (raw != URLID::none.rawValue) & (raw >= count);
    });
}

}  // namespace

std::optional<Snapshot::Section> Snapshot::sectionFromRaw(std::uint64_t raw) noexcept {
    if (raw >= sectionCount) return std::nullopt;
    return static_cast<Section>(raw);
}

std::vector<framing::SectionEntry> Snapshot::layout(std::uint64_t rows, std::uint64_t blobBytes,
                                                    std::uint64_t hostPoolBytes, std::uint64_t contentTypePoolBytes) {
    std::array<std::uint64_t, sectionCount> lengths{};
#define TESSEL_SNAPSHOT_LENGTH(name, type, section) lengths[section] = rows * sizeof(type);
    TESSEL_URLSTORE_COLUMNS(TESSEL_SNAPSHOT_LENGTH)
#undef TESSEL_SNAPSHOT_LENGTH
    lengths[sectionIndex(Section::blob)] = blobBytes;
    lengths[sectionIndex(Section::hostPool)] = hostPoolBytes;
    lengths[sectionIndex(Section::contentTypePool)] = contentTypePoolBytes;
    return framing::placeSections(firstSectionOffset, lengths);
}

void Snapshot::write(const URLStore& store, const std::string& path) {
    framing::withFailureType<Failure>([&] {
        framing::FileWriter out(path);

        const std::vector<std::uint8_t> hostPool = store.hosts().serialized();
        const std::vector<std::uint8_t> contentTypePool = store.contentTypes().serialized();
        const auto rows = static_cast<std::uint64_t>(store.count_);

        std::array<const void*, sectionCount> data{};
#define TESSEL_SNAPSHOT_DATA(name, type, section)                                                       \
    if (store.columns_.name.size() != rows) throw std::logic_error("URL store column " #name " out of step"); \
    data[section] = store.columns_.name.data();
        TESSEL_URLSTORE_COLUMNS(TESSEL_SNAPSHOT_DATA)
#undef TESSEL_SNAPSHOT_DATA
        data[sectionIndex(Section::blob)] = store.blob_.data();
        data[sectionIndex(Section::hostPool)] = hostPool.data();
        data[sectionIndex(Section::contentTypePool)] = contentTypePool.data();

        const auto table = layout(rows, store.blob_.size(), hostPool.size(), contentTypePool.size());
        out.write(framing::encodeStandardHeader(magic, formatVersion, rows, table));
        for (std::size_t i = 0; i < sectionCount; ++i) {
            out.padTo(table[i].offset);
            out.write(data[i], static_cast<std::size_t>(table[i].length));
        }
        out.close();
    });
}

Snapshot::Mapped::Mapped(const std::string& path, std::int64_t offset, std::optional<std::int64_t> length)
    : mapping_(framing::withFailureType<Failure>([&] { return framing::Mapping(path, offset, length); })) {
    // A failure from here on unmaps through mapping_'s destructor.
    framing::withFailureType<Failure>([&] {
        const framing::StandardHeader header =
            framing::readStandardHeader(mapping_.bytes(), magic, formatVersion, sectionCount);
        for (std::size_t i = 0; i < sectionCount; ++i) {
            offsets_[i] = header.table[i].offset;
            sizes_[i] = header.table[i].length;
        }
        presentSectionCount_ = header.presentSectionCount;
        count_ = static_cast<std::int64_t>(header.rowCount);
        fileBytes_ = static_cast<std::int64_t>(mapping_.size());
    });
}

template <class T>
std::span<const T> Snapshot::Mapped::typedView(Section section) const noexcept {
    const std::size_t i = sectionIndex(section);
    if (sizes_[i] == 0 || offsets_[i] % alignof(T) != 0) return {};
    // The mapping starts on a page boundary, so an aligned offset is an aligned address.
    return {reinterpret_cast<const T*>(mapping_.data() + offsets_[i]), static_cast<std::size_t>(sizes_[i] / sizeof(T))};
}

std::span<const std::int16_t> Snapshot::Mapped::statusCode() const noexcept {
    return typedView<std::int16_t>(Section::statusCode);
}
std::span<const std::uint8_t> Snapshot::Mapped::depth() const noexcept { return typedView<std::uint8_t>(Section::depth); }
std::span<const std::uint32_t> Snapshot::Mapped::responseTimeMS() const noexcept {
    return typedView<std::uint32_t>(Section::responseTimeMS);
}
std::span<const std::uint64_t> Snapshot::Mapped::simhash() const noexcept {
    return typedView<std::uint64_t>(Section::simhash);
}

URLStore Snapshot::Mapped::materialize() const {
    return framing::withFailureType<Failure>(
        [&] { return Snapshot::materialize(mapping_, offsets_, sizes_, presentSectionCount_, static_cast<std::uint64_t>(count_)); });
}

URLStore Snapshot::materialize(const framing::Mapping& mapping, const std::array<std::uint64_t, sectionCount>& offsets,
                               const std::array<std::uint64_t, sectionCount>& sizes, std::uint64_t presentSectionCount,
                               std::uint64_t count) {
    // Row ids are 32 bits and 0xFFFFFFFF names no row, so no store holds more rows than this.
    if (count >= URLID::none.rawValue) throw Failure::truncated();
    const auto rows = static_cast<std::size_t>(count);

    auto section = [&](std::size_t i) {
        return framing::sectionBytes(mapping.bytes(), framing::SectionEntry{offsets[i], sizes[i]});
    };
    // The columns and the blob are read from the file straight into their buffers, in file
    // order, leaving zero pages of fresh buffers unwritten; only the small pools are read through
    // the mapping.
    const framing::Mapping::SectionReader reader(mapping);
    // Sections whose buffer was left unwritten (all zero): the checks below pass them without
    // reading them, since reading untouched memory makes it resident on some systems too.
    std::array<bool, sectionCount> unwritten{};
    auto copySection = [&](std::size_t i, std::uint64_t bytes) {
        return [&, i, bytes](void* destination, std::size_t, bool destinationIsZero) {
            unwritten[i] = reader.copy(framing::SectionEntry{offsets[i], bytes}, destination, destinationIsZero);
        };
    };

    URLStore store;
    // Sections 0-19 must be present; 23-71 are zero-filled when the file lists fewer sections.
#define TESSEL_SNAPSHOT_LOAD(name, type, sectionNumber)                                            \
    if ((sectionNumber) < 20 || (sectionNumber) < presentSectionCount) {                           \
        (void)section(sectionNumber);                                                              \
        if (sizes[sectionNumber] / sizeof(type) < rows) throw Failure::truncated();                \
        store.columns_.name.assignFilled(rows, copySection(sectionNumber, rows * sizeof(type)));   \
    } else {                                                                                       \
        store.columns_.name.assignZeros(rows);                                                     \
        unwritten[sectionNumber] = true;                                                           \
    }
    TESSEL_URLSTORE_COLUMNS(TESSEL_SNAPSHOT_LOAD)
#undef TESSEL_SNAPSHOT_LOAD

    const auto blob = section(sectionIndex(Section::blob));
    store.blob_.assignFilled(blob.size(), copySection(sectionIndex(Section::blob), blob.size()));

    // Every text pair must lie inside the blob.
    const std::uint64_t blobSize = blob.size();
    // A pair whose lengths are all zero holds no text, whatever its offsets.
    auto checkTexts = [&](const detail::GrowableColumn<std::uint32_t>& offs,
                          const detail::GrowableColumn<std::uint16_t>& lens, Section lengthSection) {
        if (unwritten[sectionIndex(lengthSection)]) return;
        if (anyTextOutside(offs.data(), lens.data(), rows, blobSize)) throw Failure::truncated();
    };
    const auto& c = store.columns_;
    checkTexts(c.pathOffset, c.pathLength, Section::pathLength);
    checkTexts(c.titleOffset, c.titleLength, Section::titleLength);
    checkTexts(c.h1Offset, c.h1Length, Section::h1Length);
    checkTexts(c.viewportOffset, c.viewportLength, Section::viewportLength);
    checkTexts(c.charsetOffset, c.charsetLength, Section::charsetLength);
    checkTexts(c.ampHTMLOffset, c.ampHTMLLength, Section::ampHTMLLength);
    checkTexts(c.ogTitleOffset, c.ogTitleLength, Section::ogTitleLength);
    checkTexts(c.ogDescriptionOffset, c.ogDescriptionLength, Section::ogDescriptionLength);
    checkTexts(c.ogImageOffset, c.ogImageLength, Section::ogImageLength);
    checkTexts(c.twitterTitleOffset, c.twitterTitleLength, Section::twitterTitleLength);
    checkTexts(c.twitterDescriptionOffset, c.twitterDescriptionLength, Section::twitterDescriptionLength);
    checkTexts(c.twitterImageOffset, c.twitterImageLength, Section::twitterImageLength);
    checkTexts(c.metaDescriptionOffset, c.metaDescriptionLength, Section::metaDescriptionLength);
    checkTexts(c.nextOffset, c.nextLength, Section::nextLength);
    checkTexts(c.prevOffset, c.prevLength, Section::prevLength);
    checkTexts(c.keywordsOffset, c.keywordsLength, Section::keywordsLength);
    checkTexts(c.h2Offset, c.h2Length, Section::h2Length);
    checkTexts(c.metaRobotsOffset, c.metaRobotsLength, Section::metaRobotsLength);
    checkTexts(c.xRobotsTagOffset, c.xRobotsTagLength, Section::xRobotsTagLength);
    checkTexts(c.lastModifiedOffset, c.lastModifiedLength, Section::lastModifiedLength);
    checkTexts(c.languageOffset, c.languageLength, Section::languageLength);

    // Redirect and canonical targets name a row of this store or none; readers follow them
    // straight into the columns.
    // All zero: every row names row 0, which exists when there are rows.
    auto checkRowIDs = [&](const detail::GrowableColumn<URLID>& ids, Section section) {
        if (unwritten[sectionIndex(section)]) return;
        if (anyRowIDOutside(ids.data(), rows, static_cast<std::uint32_t>(count))) throw Failure::truncated();
    };
    checkRowIDs(c.redirectsTo, Section::redirectsTo);
    checkRowIDs(c.canonical, Section::canonical);

    std::optional<core::InternPool> hosts = core::InternPool::fromSerialized(section(sectionIndex(Section::hostPool)));
    if (!hosts) throw Failure::corruptInternPool();
    std::optional<core::InternPool> contentTypes =
        core::InternPool::fromSerialized(section(sectionIndex(Section::contentTypePool)));
    if (!contentTypes) throw Failure::corruptInternPool();

    store.load(std::move(*hosts), std::move(*contentTypes), static_cast<std::int64_t>(count));
    return store;
}

}  // namespace tessel::store
