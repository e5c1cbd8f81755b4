// The URL store snapshot: the binary file form of one URLStore. A 1,176-byte header and
// section table (magic 00 "TESSL" 00 01, u32 version, u32 section count, u64 row count, 72
// (u64 offset, u64 length) pairs), then one section per column, the text blob and the two
// serialised pools, each on a 16-byte boundary. Used by the crash-recovery journal, the
// project document and the hand-over of a finished crawl to the window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "TesselStore/SnapshotFraming.h"
#include "TesselStore/URLStore.h"

namespace tessel::store {

class Snapshot {
public:
    Snapshot() = delete;

    static constexpr std::uint32_t formatVersion = 1;
    static constexpr framing::Magic magic = framing::makeMagic("TESSL");

    // The 72 sections in table order. Not the store's column order: the blob and the pools
    // are 20-22, and metaDescription and failureKind come after newLinksFromRendering.
    enum class Section : std::uint8_t {
        urlHash, simhash, pathOffset, pathLength, titleOffset, titleLength, h1Offset, h1Length,
        hostID, contentTypeID, statusCode, contentLength, responseTimeMS, wordCount, inlinks, outlinks,
        redirectsTo, canonical, depth, flags, blob, hostPool, contentTypePool, port,
        viewportOffset, viewportLength, charsetOffset, charsetLength, ampHTMLOffset, ampHTMLLength,
        ogTitleOffset, ogTitleLength, ogDescriptionOffset, ogDescriptionLength, ogImageOffset, ogImageLength,
        twitterTitleOffset, twitterTitleLength, twitterDescriptionOffset, twitterDescriptionLength,
        twitterImageOffset, twitterImageLength, titlePixelWidth, descriptionPixelWidth, securityHeaderFlags,
        pdfPageCount, nextOffset, nextLength, prevOffset, prevLength, newLinksFromRendering,
        metaDescriptionOffset, metaDescriptionLength, failureKind, keywordsOffset, keywordsLength,
        h2Offset, h2Length, metaRobotsOffset, metaRobotsLength, xRobotsTagOffset, xRobotsTagLength,
        lastModifiedOffset, lastModifiedLength, languageOffset, languageLength, httpVersion,
        crawlTimestamp, transferredBytes, sentenceCount, syllableCount, textBytes,
    };
    static constexpr std::size_t sectionCount = 72;
    // The section of a raw value; nothing for 72 and above.
    static std::optional<Section> sectionFromRaw(std::uint64_t raw) noexcept;

    // Header and table: 24 + 72 x 16 bytes; section 0 starts at 1,184.
    static constexpr std::uint64_t headerBytes = framing::standardHeaderBytes(sectionCount);
    static constexpr std::uint64_t firstSectionOffset = 1'184;

    // The snapshot failure of this format.
    class Failure : public SnapshotFailure {
    public:
        explicit Failure(const SnapshotFailure& failure) : SnapshotFailure(failure) {}
        static Failure cannotCreate(std::string text) { return Failure(SnapshotFailure::cannotCreate(std::move(text))); }
        static Failure cannotOpen(std::string path) { return Failure(SnapshotFailure::cannotOpen(std::move(path))); }
        static Failure unsupportedVersion(std::uint32_t v) { return Failure(SnapshotFailure::unsupportedVersion(v)); }
        static Failure notASnapshot() { return Failure(SnapshotFailure::notASnapshot()); }
        static Failure truncated() { return Failure(SnapshotFailure::truncated()); }
        static Failure corruptInternPool() { return Failure(SnapshotFailure::corruptInternPool()); }
    };

    // Writes the store as a snapshot file at `path`, creating or replacing it. Throws
    // Failure::cannotCreate(path) when the file cannot be created and
    // cannotCreate("Schreibfehler") when a write accepts nothing; a partial file stays behind.
    // The store must not change during the call.
    static void write(const URLStore& store, const std::string& path);

    // The section table a store of `rows` rows with these blob and pool sizes gets.
    static std::vector<framing::SectionEntry> layout(std::uint64_t rows, std::uint64_t blobBytes,
                                                     std::uint64_t hostPoolBytes, std::uint64_t contentTypePoolBytes);

    // A snapshot mapped read-only: a whole file (offset 0, no length) or a slice of a larger
    // file; the offset must be a multiple of the page size. Immutable once constructed.
    class Mapped {
    public:
        Mapped(const std::string& path, std::int64_t offset = 0, std::optional<std::int64_t> length = std::nullopt);
        Mapped(const Mapped&) = delete;
        Mapped& operator=(const Mapped&) = delete;

        // The header's row count.
        std::int64_t count() const noexcept { return count_; }
        // The number of bytes mapped.
        std::int64_t fileBytes() const noexcept { return fileBytes_; }

        // Views straight into sections 10, 18, 12 and 1, valid while this object lives; length /
        // width elements each. A section whose offset is not a multiple of its element width (never
        // one the writer made) gives an empty view rather than a misaligned one.
        std::span<const std::int16_t> statusCode() const noexcept;
        std::span<const std::uint8_t> depth() const noexcept;
        std::span<const std::uint32_t> responseTimeMS() const noexcept;
        std::span<const std::uint64_t> simhash() const noexcept;

        // Reads the first byte of every page; returns their sum (0 for an empty mapping).
        std::uint64_t touchAllPages() const noexcept { return mapping_.touchAllPages(); }

        // A new, independent store with copies of every column, the blob, both pools (as its
        // loaded pools) and the row count. Every section, text pair and stored row id is checked
        // before use: a file that fails a check throws truncated (or corruptInternPool for a pool)
        // and no store is returned.
        URLStore materialize() const;

    private:
        template <class T>
        std::span<const T> typedView(Section section) const noexcept;

        framing::Mapping mapping_;
        std::array<std::uint64_t, sectionCount> offsets_{};
        std::array<std::uint64_t, sectionCount> sizes_{};
        std::uint64_t presentSectionCount_ = 0;
        std::int64_t count_ = 0;
        std::int64_t fileBytes_ = 0;
    };

private:
    // Fills a fresh store from a checked mapping (the store's columns are private to it).
    static URLStore materialize(const framing::Mapping& mapping, const std::array<std::uint64_t, sectionCount>& offsets,
                                const std::array<std::uint64_t, sectionCount>& sizes, std::uint64_t presentSectionCount,
                                std::uint64_t count);
};

}  // namespace tessel::store
