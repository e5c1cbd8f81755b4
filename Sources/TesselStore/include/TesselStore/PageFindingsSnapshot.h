// The page findings snapshot: the binary file form of one PageFindings store. A 1,432-byte
// header and table (magic 00 "TFIND" 00 01, u32 version 13, u32 section count, u64 row count,
// 88 (u64 offset, u64 length) pairs), then the 88 sections on 16-byte boundaries. The four
// image size sections are written before the image row ranges and pool; the table gives each
// section's true offset, so readers go by the table alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TesselStore/PageFindings.h"
#include "TesselStore/SnapshotFraming.h"

namespace tessel::store {

class PageFindingsSnapshot {
public:
    PageFindingsSnapshot() = delete;

    static constexpr std::uint32_t formatVersion = 13;
    static constexpr framing::Magic magic = framing::makeMagic("TFIND");

    // The 88 sections in table order (TESSEL_PAGE_FINDINGS_SECTIONS in PageFindings.h): every
    // name is the PageFindings column, the blob or the pool of the same name.
    enum class Section : std::uint8_t {
#define TESSEL_PAGE_FINDINGS_SECTION(name, ...) name,
        TESSEL_PAGE_FINDINGS_SECTIONS(TESSEL_PAGE_FINDINGS_SECTION, TESSEL_PAGE_FINDINGS_SECTION,
                                      TESSEL_PAGE_FINDINGS_SECTION)
#undef TESSEL_PAGE_FINDINGS_SECTION
    };
#define TESSEL_PAGE_FINDINGS_ONE(...) +1
    static constexpr std::size_t sectionCount =
        0 TESSEL_PAGE_FINDINGS_SECTIONS(TESSEL_PAGE_FINDINGS_ONE, TESSEL_PAGE_FINDINGS_ONE, TESSEL_PAGE_FINDINGS_ONE);
#undef TESSEL_PAGE_FINDINGS_ONE
    // The header's size and the first section's offset below follow from this count.
    static_assert(sectionCount == 88, "a changed section list is a new format version");

    // The section of a raw value; nothing for 88 and above.
    static std::optional<Section> sectionFromRaw(std::uint64_t raw) noexcept;
    // The section's name ("hreflangTagID", ..., "axeRulePool").
    static std::string_view name(Section section) noexcept;

    // Header and table: 24 + 88 x 16 bytes; section 0 starts at 1,440.
    static constexpr std::uint64_t headerBytes = framing::standardHeaderBytes(sectionCount);
    static constexpr std::uint64_t firstSectionOffset = 1'440;

    class Failure : public SnapshotFailure {
    public:
        explicit Failure(const SnapshotFailure& failure) : SnapshotFailure(failure) {}
    };

    // Writes the findings as a snapshot file at `path`, creating or replacing it. Throws
    // Failure cannotCreate(path) when the file cannot be created and cannotCreate("Schreibfehler")
    // when a write fails; a partial file stays behind. The store must not change during the call.
    static void write(const PageFindings& findings, const std::string& path);

    // A findings snapshot mapped read-only: a whole file (offset 0, no length) or a slice of a
    // larger file at a page-aligned offset. Immutable once constructed.
    class Mapped {
    public:
        Mapped(const std::string& path, std::int64_t offset = 0, std::optional<std::int64_t> length = std::nullopt);
        Mapped(const Mapped&) = delete;
        Mapped& operator=(const Mapped&) = delete;

        // The header's row count.
        std::int64_t rowCount() const noexcept { return rowCount_; }

        // A new, independent store with copies of every column, the blob, the eight pools (as
        // its loaded pools) and the row count. Per-row sections, text pairs, pools and every
        // child table's row ranges are checked first; a file that fails a check throws truncated
        // or corruptInternPool and no store is returned.
        PageFindings materialize() const;

    private:
        framing::Mapping mapping_;
        std::array<std::uint64_t, sectionCount> offsets_{};
        std::array<std::uint64_t, sectionCount> sizes_{};
        std::int64_t rowCount_ = 0;
    };
};

}  // namespace tessel::store
