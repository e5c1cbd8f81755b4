// PageFindings: the per-page findings that do not fit the URL store's fixed columns, one row
// per URL row (findings row r belongs to URLID r). Each family of findings (detail/
// FindingsFamilies.h) keeps its items in parallel fixed-width child columns plus, per row, a
// start (u32) and a count (u16, capped at 65,535 while every item is stored). Repeated texts are interned in eight pools; other texts
// share one byte blob as (u32 offset, u16 length) pairs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <TesselCore/InternPool.h>
#include "TesselStore/Column.h"
#include "TesselStore/PageFindingsModel.h"
#include "TesselStore/URLTypes.h"
#include "TesselStore/detail/FindingsFamilies.h"

// Every section of the findings snapshot in its table order, which is fixed by the file format
// (a family's columns need not lie together): the 79 fixed-width columns as COLUMN(name,
// element type, the column), the text blob as BLOB(blob) and the eight intern pools as
// POOL(name of the FindingsPool). The store's columns, the snapshot's section table and its
// names all come from this one list; a new family appends its sections at the end.
#define TESSEL_PAGE_FINDINGS_SECTIONS(COLUMN, BLOB, POOL)                             \
    COLUMN(hreflangTagID, std::uint32_t, hreflang_.tagID)                             \
    COLUMN(hreflangURLOffset, std::uint32_t, hreflang_.url.offset)                    \
    COLUMN(hreflangURLLength, std::uint16_t, hreflang_.url.length)                    \
    COLUMN(hreflangRowStart, std::uint32_t, hreflang_.rowStart)                       \
    COLUMN(hreflangRowCount, std::uint16_t, hreflang_.rowCount)                       \
    COLUMN(headIssueKind, std::uint8_t, headIssue_.kind)                              \
    COLUMN(headIssueTagID, std::uint32_t, headIssue_.tagID)                           \
    COLUMN(headIssueRowStart, std::uint32_t, headIssue_.rowStart)                     \
    COLUMN(headIssueRowCount, std::uint16_t, headIssue_.rowCount)                     \
    COLUMN(uncrawlableKind, std::uint8_t, uncrawlable_.kind)                          \
    COLUMN(uncrawlableTagID, std::uint32_t, uncrawlable_.tagID)                       \
    COLUMN(uncrawlableValueOffset, std::uint32_t, uncrawlable_.value.offset)          \
    COLUMN(uncrawlableValueLength, std::uint16_t, uncrawlable_.value.length)          \
    COLUMN(uncrawlableRowStart, std::uint32_t, uncrawlable_.rowStart)                 \
    COLUMN(uncrawlableRowCount, std::uint16_t, uncrawlable_.rowCount)                 \
    COLUMN(formIssueKind, std::uint8_t, formIssue_.kind)                              \
    COLUMN(formIssueActionOffset, std::uint32_t, formIssue_.action.offset)            \
    COLUMN(formIssueActionLength, std::uint16_t, formIssue_.action.length)            \
    COLUMN(formIssueRowStart, std::uint32_t, formIssue_.rowStart)                     \
    COLUMN(formIssueRowCount, std::uint16_t, formIssue_.rowCount)                     \
    COLUMN(insecureResourceKind, std::uint8_t, insecureResource_.kind)                \
    COLUMN(insecureResourceURLOffset, std::uint32_t, insecureResource_.url.offset)    \
    COLUMN(insecureResourceURLLength, std::uint16_t, insecureResource_.url.length)    \
    COLUMN(insecureResourceRowStart, std::uint32_t, insecureResource_.rowStart)       \
    COLUMN(insecureResourceRowCount, std::uint16_t, insecureResource_.rowCount)       \
    BLOB(blob)                                                                        \
    POOL(hreflangTagPool)                                                             \
    POOL(tagNamePool)                                                                 \
    COLUMN(imageFlags, std::uint8_t, image_.flags)                                    \
    COLUMN(imageSrcOffset, std::uint32_t, image_.src.offset)                          \
    COLUMN(imageSrcLength, std::uint16_t, image_.src.length)                          \
    COLUMN(imageLoadingID, std::uint32_t, image_.loadingID)                           \
    COLUMN(imageFormatID, std::uint32_t, image_.formatID)                             \
    COLUMN(imageRowStart, std::uint32_t, image_.rowStart)                             \
    COLUMN(imageRowCount, std::uint16_t, image_.rowCount)                             \
    POOL(imageAttrPool)                                                               \
    COLUMN(imageNaturalWidth, std::uint16_t, image_.naturalWidth)                     \
    COLUMN(imageNaturalHeight, std::uint16_t, image_.naturalHeight)                   \
    COLUMN(imageRenderedWidth, std::uint16_t, image_.renderedWidth)                   \
    COLUMN(imageRenderedHeight, std::uint16_t, image_.renderedHeight)                 \
    COLUMN(pdfLinkURLOffset, std::uint32_t, pdfLink_.url.offset)                      \
    COLUMN(pdfLinkURLLength, std::uint16_t, pdfLink_.url.length)                      \
    COLUMN(pdfLinkRowStart, std::uint32_t, pdfLink_.rowStart)                         \
    COLUMN(pdfLinkRowCount, std::uint16_t, pdfLink_.rowCount)                         \
    COLUMN(cookieNameID, std::uint32_t, cookie_.nameID)                               \
    COLUMN(cookieSameSiteID, std::uint32_t, cookie_.sameSiteID)                       \
    COLUMN(cookieFlags, std::uint8_t, cookie_.flags)                                  \
    COLUMN(cookieRowStart, std::uint32_t, cookie_.rowStart)                           \
    COLUMN(cookieRowCount, std::uint16_t, cookie_.rowCount)                           \
    POOL(cookieAttrPool)                                                              \
    COLUMN(customNameID, std::uint32_t, custom_.nameID)                               \
    COLUMN(customValueOffset, std::uint32_t, custom_.value.offset)                    \
    COLUMN(customValueLength, std::uint16_t, custom_.value.length)                    \
    COLUMN(customMatchCount, std::uint32_t, custom_.matchCount)                       \
    COLUMN(customFlags, std::uint8_t, custom_.flags)                                  \
    COLUMN(customRowStart, std::uint32_t, custom_.rowStart)                           \
    COLUMN(customRowCount, std::uint16_t, custom_.rowCount)                           \
    POOL(customNamePool)                                                              \
    COLUMN(structuredKind, std::uint8_t, structured_.kind)                            \
    COLUMN(structuredTypeID, std::uint32_t, structured_.typeID)                       \
    COLUMN(structuredPropertyID, std::uint32_t, structured_.propertyID)               \
    COLUMN(structuredRowStart, std::uint32_t, structured_.rowStart)                   \
    COLUMN(structuredRowCount, std::uint16_t, structured_.rowCount)                   \
    POOL(schemaNamePool)                                                              \
    COLUMN(a11yKind, std::uint8_t, a11y_.kind)                                        \
    COLUMN(a11yElementOffset, std::uint32_t, a11y_.element.offset)                    \
    COLUMN(a11yElementLength, std::uint16_t, a11y_.element.length)                    \
    COLUMN(a11yRowStart, std::uint32_t, a11y_.rowStart)                               \
    COLUMN(a11yRowCount, std::uint16_t, a11y_.rowCount)                               \
    COLUMN(misspelledWordID, std::uint32_t, misspelled_.wordID)                       \
    COLUMN(misspelledCount, std::uint16_t, misspelled_.count)                         \
    COLUMN(misspelledRowStart, std::uint32_t, misspelled_.rowStart)                   \
    COLUMN(misspelledRowCount, std::uint16_t, misspelled_.rowCount)                   \
    POOL(misspelledWordPool)                                                          \
    COLUMN(grammarIssueCount, std::uint16_t, grammarIssueCount_)                      \
    COLUMN(metaKeywordsCount, std::uint8_t, metaKeywordsCount_)                       \
    COLUMN(structuredFeatureID, std::uint32_t, structured_.featureID)                 \
    COLUMN(structuredFoundTypeID, std::uint32_t, structuredType_.typeID)              \
    COLUMN(structuredFoundTypeRowStart, std::uint32_t, structuredType_.rowStart)      \
    COLUMN(structuredFoundTypeRowCount, std::uint16_t, structuredType_.rowCount)      \
    COLUMN(contentQualityKind, std::uint8_t, contentQuality_.kind)                    \
    COLUMN(contentQualityRowStart, std::uint32_t, contentQuality_.rowStart)           \
    COLUMN(contentQualityRowCount, std::uint16_t, contentQuality_.rowCount)           \
    COLUMN(axeRuleID, std::uint32_t, axe_.ruleID)                                     \
    COLUMN(axeImpact, std::uint8_t, axe_.impact)                                      \
    COLUMN(axeRowStart, std::uint32_t, axe_.rowStart)                                 \
    COLUMN(axeRowCount, std::uint16_t, axe_.rowCount)                                 \
    POOL(axeRulePool)

#define TESSEL_PAGE_FINDINGS_SKIP(...)
// The 79 fixed-width columns alone, in section order: X(name, element type, the column).
#define TESSEL_PAGE_FINDINGS_COLUMNS(X) \
    TESSEL_PAGE_FINDINGS_SECTIONS(X, TESSEL_PAGE_FINDINGS_SKIP, TESSEL_PAGE_FINDINGS_SKIP)

// The families of findings, in the order in which a row's texts are interned and written:
// X(family type in detail/FindingsFamilies.h, member).
#define TESSEL_PAGE_FINDINGS_FAMILIES(X)         \
    X(HreflangFamily, hreflang_)                 \
    X(HeadIssueFamily, headIssue_)               \
    X(UncrawlableFamily, uncrawlable_)           \
    X(FormIssueFamily, formIssue_)               \
    X(InsecureResourceFamily, insecureResource_) \
    X(ImageFamily, image_)                       \
    X(PDFLinkFamily, pdfLink_)                   \
    X(CookieFamily, cookie_)                     \
    X(CustomFamily, custom_)                     \
    X(StructuredDataFamily, structured_)         \
    X(StructuredTypeFamily, structuredType_)     \
    X(AccessibilityFamily, a11y_)                \
    X(MisspellingFamily, misspelled_)            \
    X(ContentQualityFamily, contentQuality_)     \
    X(AxeFamily, axe_)

namespace tessel::store {

namespace detail {
struct PageFindingsRestore;
}  // namespace detail

// An append the store cannot hold: a family's item count or the blob would pass 2^32 - 1, or
// the row count its range. The store is left exactly as before the call.
class PageFindingsCapacityError : public std::length_error {
public:
    using std::length_error::length_error;
};


// A problem that `PageFindings::consistencyProblems()` found.
struct PageFindingsProblem {
    enum class Kind : std::uint8_t {
        columnLength,  // a per-row column without rowCount entries, or child columns of unequal length
        rowRange,      // a row's start and count reach beyond its family's items, or overlap the row before
        textRange,     // an (offset, length) pair outside the blob, or a length of 0 with an offset
        unknownID,     // an intern id its pool does not hold (reads as absent or empty)
    };
    Kind kind;
    std::string_view column;
    std::int64_t index;  // row or item, -1 for a whole column

    std::string description() const;
    friend bool operator==(const PageFindingsProblem&, const PageFindingsProblem&) = default;
};

class PageFindings {
public:
    static constexpr std::uint32_t maxStoredTextBytes = 65'535;
    static constexpr std::uint16_t maxRowCount = 65'535;

    struct MemoryReport {
        std::int64_t fixedColumns = 0;
        std::int64_t blob = 0;
        std::int64_t hreflangTagPool = 0;
        std::int64_t tagNamePool = 0;
        std::int64_t imageAttrPool = 0;
        std::int64_t cookieAttrPool = 0;
        std::int64_t customNamePool = 0;
        std::int64_t schemaNamePool = 0;
        std::int64_t misspelledWordPool = 0;
        std::int64_t axeRulePool = 0;

        std::int64_t total() const noexcept {
            return fixedColumns + blob + hreflangTagPool + tagNamePool + imageAttrPool + cookieAttrPool +
                   customNamePool + schemaNamePool + misspelledWordPool + axeRulePool;
        }
        // 0 for a count of 0 or less, else the total per row.
        double perRow(std::int64_t rows) const noexcept {
            return rows <= 0 ? 0.0 : static_cast<double>(total()) / static_cast<double>(rows);
        }
        friend bool operator==(const MemoryReport&, const MemoryReport&) = default;
    };

    // An empty store; every build pool reserves 1 MiB of string storage. One owner at a time
    // (share it through a pointer); a moved-from store is only to be assigned or destroyed.
    PageFindings();
    PageFindings(const PageFindings&) = delete;
    PageFindings& operator=(const PageFindings&) = delete;
    PageFindings(PageFindings&&) noexcept = default;
    PageFindings& operator=(PageFindings&&) noexcept = default;

    // Room for n rows in the 32 per-row columns; capacity never shrinks.
    void reserveRows(std::int64_t rows);

    // Appends one row: every list is stored in full (a row count is capped at 65,535), texts
    // are cut to 65,535 bytes and counts clamped into their columns. Throws
    // PageFindingsCapacityError (store unchanged) only when the row would not fit the u32
    // positions; an allocation failure also leaves the store unchanged.
    void appendRow(const PageFindingsRow& row);

    std::int64_t rowCount() const noexcept { return rowCount_; }

    // Per-row queries, in append order; empty for a row never appended (URLID::none included).
    std::vector<HreflangInput> hreflangAlternates(URLID row) const;
    std::vector<HeadIssueInput> headIssues(URLID row) const;
    std::vector<UncrawlableLinkInput> uncrawlableLinks(URLID row) const;
    std::vector<FormIssueInput> formIssues(URLID row) const;
    std::vector<InsecureResourceInput> insecureResources(URLID row) const;
    std::vector<ImageFindingInput> images(URLID row) const;
    std::vector<std::string> pdfLinks(URLID row) const;
    std::vector<CookieFindingInput> cookies(URLID row) const;
    std::vector<CustomFindingInput> customFindings(URLID row) const;
    std::vector<StructuredDataInput> structuredDataIssues(URLID row) const;
    std::vector<std::string> structuredDataTypes(URLID row) const;
    std::vector<AccessibilityInput> accessibilityIssues(URLID row) const;
    std::vector<MisspellingInput> misspelledWords(URLID row) const;
    std::vector<ContentQualityIssueKind> contentQualityIssues(URLID row) const;
    std::vector<AxeViolationInput> axeViolations(URLID row) const;

    // Each family's pool: the loaded one when present, else the build pool.
    const core::InternPool& pool(FindingsPool which) const noexcept;
    const core::InternPool& hreflangTagPool() const noexcept { return pool(FindingsPool::hreflangTagPool); }
    const core::InternPool& tagNamePool() const noexcept { return pool(FindingsPool::tagNamePool); }
    const core::InternPool& imageAttrPool() const noexcept { return pool(FindingsPool::imageAttrPool); }
    const core::InternPool& cookieAttrPool() const noexcept { return pool(FindingsPool::cookieAttrPool); }
    const core::InternPool& customNamePool() const noexcept { return pool(FindingsPool::customNamePool); }
    const core::InternPool& schemaNamePool() const noexcept { return pool(FindingsPool::schemaNamePool); }
    const core::InternPool& misspelledWordPool() const noexcept { return pool(FindingsPool::misspelledWordPool); }
    const core::InternPool& axeRulePool() const noexcept { return pool(FindingsPool::axeRulePool); }
    const core::InternPool& buildPool(FindingsPool which) const noexcept {
        return buildPools_[static_cast<std::size_t>(which)];
    }
    const std::optional<core::InternPool>& loadedPool(FindingsPool which) const noexcept {
        return loadedPools_[static_cast<std::size_t>(which)];
    }

    // Every column, read only.
#define TESSEL_PAGE_FINDINGS_ACCESSOR(name, T, column) \
    std::span<const T> name() const noexcept { return {column.data(), column.size()}; }
    TESSEL_PAGE_FINDINGS_COLUMNS(TESSEL_PAGE_FINDINGS_ACCESSOR)
#undef TESSEL_PAGE_FINDINGS_ACCESSOR
    std::span<const std::uint8_t> blob() const noexcept { return {blob_.data(), blob_.size()}; }

    // Capacities of the columns and the blob, byte sizes of the pools in use.
    MemoryReport memoryReport() const noexcept;

    // What breaks the store's invariants (for readers of stored findings): at most `limit`
    // problems are listed. Queries stay inside the columns whatever this finds.
    std::vector<PageFindingsProblem> consistencyProblems(std::size_t limit = 64) const;

    // The 79 columns by name in snapshot order, for writers: visit(name, span).
    template <class Visitor>
    void forEachColumn(Visitor&& visit) const {
#define TESSEL_PAGE_FINDINGS_VISIT(name, T, column) visit(std::string_view(#name), name());
        TESSEL_PAGE_FINDINGS_COLUMNS(TESSEL_PAGE_FINDINGS_VISIT)
#undef TESSEL_PAGE_FINDINGS_VISIT
    }

private:
    // Restoring from a snapshot goes through detail::PageFindingsRestore (an internal header of
    // the store): visit(name, column) with each writable column (the blob last, as "blob"), then
    // set the loaded pools and the row count.
    friend struct detail::PageFindingsRestore;
    template <class Visitor>
    void forEachColumnForRestore(Visitor&& visit) {
#define TESSEL_PAGE_FINDINGS_VISIT(name, T, column) visit(std::string_view(#name), column);
        TESSEL_PAGE_FINDINGS_COLUMNS(TESSEL_PAGE_FINDINGS_VISIT)
#undef TESSEL_PAGE_FINDINGS_VISIT
        visit(std::string_view("blob"), blob_);
    }
    void setLoadedPool(FindingsPool which, core::InternPool pool) {
        loadedPools_[static_cast<std::size_t>(which)] = std::move(pool);
    }
    void setRowCountForRestore(std::int64_t rows) noexcept { rowCount_ = rows; }

    struct Text {
        std::uint32_t offset;
        std::uint16_t length;
    };
    struct RowSizer;
    struct RowInterner;
    struct RowWriter;
    struct ItemReader;

    // The four steps of appendRow: refuse a row the positions cannot hold (returns the blob
    // bytes it needs), make room in every column, intern its pooled texts into scratchIDs_,
    // write it. Only the last changes contents, and it cannot fail.
    std::uint64_t checkRowFits(const PageFindingsRow& row) const;
    void reserveRow(const PageFindingsRow& row, std::uint64_t blobBytes);
    void internRowTexts(const PageFindingsRow& row);
    void writeRow(const PageFindingsRow& row) noexcept;

    // fn(family) with each family, in the order in which a row's texts are interned and written.
    template <class Self, class Fn>
    static void forEachFamily(Self& self, Fn&& fn) {
#define TESSEL_PAGE_FINDINGS_CALL(Family, member) fn(self.member);
        TESSEL_PAGE_FINDINGS_FAMILIES(TESSEL_PAGE_FINDINGS_CALL)
#undef TESSEL_PAGE_FINDINGS_CALL
    }
    // The items of one row of a family, read back.
    template <class Family>
    auto readRow(const Family& family, URLID row) const;
    // The snapshot name of a column of this store ("" for anything else).
    std::string_view columnName(const void* column) const noexcept;

    core::InternPool& writablePool(FindingsPool which) noexcept;
    // Appends up to 65,535 bytes of the text; (0, 0) for an empty text. Room must be ensured.
    Text appendToBlobUnchecked(std::string_view text) noexcept;
    std::string blobText(std::uint32_t offset, std::uint16_t length) const;
    std::optional<std::string> optionalBlobText(std::uint32_t offset, std::uint16_t length) const;
    std::string poolText(FindingsPool which, std::uint32_t id) const;
    std::optional<std::string> optionalPoolText(FindingsPool which, std::uint32_t id) const;

#define TESSEL_PAGE_FINDINGS_MEMBER(Family, member) detail::Family member;
    TESSEL_PAGE_FINDINGS_FAMILIES(TESSEL_PAGE_FINDINGS_MEMBER)
#undef TESSEL_PAGE_FINDINGS_MEMBER
    // Per row, outside every family.
    detail::GrowableColumn<std::uint16_t> grammarIssueCount_;
    detail::GrowableColumn<std::uint8_t> metaKeywordsCount_;
    detail::GrowableColumn<std::uint8_t> blob_;
    std::array<core::InternPool, findingsPoolCount> buildPools_;
    std::array<std::optional<core::InternPool>, findingsPoolCount> loadedPools_;
    std::int64_t rowCount_ = 0;
    // Interned ids of the row being appended, gathered before any column changes.
    std::vector<std::uint32_t> scratchIDs_;
};

}  // namespace tessel::store
