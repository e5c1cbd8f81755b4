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

// The 79 fixed-width columns, in the order of the findings snapshot's sections (the blob and
// the pools left out): X(name, element type, the column). A family's columns need not lie
// together: the order is the file format's, fixed when the sections were first written.
#define TESSEL_PAGE_FINDINGS_COLUMNS(X)                                             \
    X(hreflangTagID, std::uint32_t, hreflang_.tagID)                          \
    X(hreflangURLOffset, std::uint32_t, hreflang_.url.offset)                 \
    X(hreflangURLLength, std::uint16_t, hreflang_.url.length)                 \
    X(hreflangRowStart, std::uint32_t, hreflang_.rowStart)                    \
    X(hreflangRowCount, std::uint16_t, hreflang_.rowCount)                    \
    X(headIssueKind, std::uint8_t, headIssue_.kind)                           \
    X(headIssueTagID, std::uint32_t, headIssue_.tagID)                        \
    X(headIssueRowStart, std::uint32_t, headIssue_.rowStart)                  \
    X(headIssueRowCount, std::uint16_t, headIssue_.rowCount)                  \
    X(uncrawlableKind, std::uint8_t, uncrawlable_.kind)                       \
    X(uncrawlableTagID, std::uint32_t, uncrawlable_.tagID)                    \
    X(uncrawlableValueOffset, std::uint32_t, uncrawlable_.value.offset)       \
    X(uncrawlableValueLength, std::uint16_t, uncrawlable_.value.length)       \
    X(uncrawlableRowStart, std::uint32_t, uncrawlable_.rowStart)              \
    X(uncrawlableRowCount, std::uint16_t, uncrawlable_.rowCount)              \
    X(formIssueKind, std::uint8_t, formIssue_.kind)                           \
    X(formIssueActionOffset, std::uint32_t, formIssue_.action.offset)         \
    X(formIssueActionLength, std::uint16_t, formIssue_.action.length)         \
    X(formIssueRowStart, std::uint32_t, formIssue_.rowStart)                  \
    X(formIssueRowCount, std::uint16_t, formIssue_.rowCount)                  \
    X(insecureResourceKind, std::uint8_t, insecureResource_.kind)             \
    X(insecureResourceURLOffset, std::uint32_t, insecureResource_.url.offset) \
    X(insecureResourceURLLength, std::uint16_t, insecureResource_.url.length) \
    X(insecureResourceRowStart, std::uint32_t, insecureResource_.rowStart)    \
    X(insecureResourceRowCount, std::uint16_t, insecureResource_.rowCount)    \
    X(imageFlags, std::uint8_t, image_.flags)                                 \
    X(imageSrcOffset, std::uint32_t, image_.src.offset)                       \
    X(imageSrcLength, std::uint16_t, image_.src.length)                       \
    X(imageLoadingID, std::uint32_t, image_.loadingID)                        \
    X(imageFormatID, std::uint32_t, image_.formatID)                          \
    X(imageRowStart, std::uint32_t, image_.rowStart)                          \
    X(imageRowCount, std::uint16_t, image_.rowCount)                          \
    X(imageNaturalWidth, std::uint16_t, image_.naturalWidth)                  \
    X(imageNaturalHeight, std::uint16_t, image_.naturalHeight)                \
    X(imageRenderedWidth, std::uint16_t, image_.renderedWidth)                \
    X(imageRenderedHeight, std::uint16_t, image_.renderedHeight)              \
    X(pdfLinkURLOffset, std::uint32_t, pdfLink_.url.offset)                   \
    X(pdfLinkURLLength, std::uint16_t, pdfLink_.url.length)                   \
    X(pdfLinkRowStart, std::uint32_t, pdfLink_.rowStart)                      \
    X(pdfLinkRowCount, std::uint16_t, pdfLink_.rowCount)                      \
    X(cookieNameID, std::uint32_t, cookie_.nameID)                            \
    X(cookieSameSiteID, std::uint32_t, cookie_.sameSiteID)                    \
    X(cookieFlags, std::uint8_t, cookie_.flags)                               \
    X(cookieRowStart, std::uint32_t, cookie_.rowStart)                        \
    X(cookieRowCount, std::uint16_t, cookie_.rowCount)                        \
    X(customNameID, std::uint32_t, custom_.nameID)                            \
    X(customValueOffset, std::uint32_t, custom_.value.offset)                 \
    X(customValueLength, std::uint16_t, custom_.value.length)                 \
    X(customMatchCount, std::uint32_t, custom_.matchCount)                    \
    X(customFlags, std::uint8_t, custom_.flags)                               \
    X(customRowStart, std::uint32_t, custom_.rowStart)                        \
    X(customRowCount, std::uint16_t, custom_.rowCount)                        \
    X(structuredKind, std::uint8_t, structured_.kind)                         \
    X(structuredTypeID, std::uint32_t, structured_.typeID)                    \
    X(structuredPropertyID, std::uint32_t, structured_.propertyID)            \
    X(structuredRowStart, std::uint32_t, structured_.rowStart)                \
    X(structuredRowCount, std::uint16_t, structured_.rowCount)                \
    X(a11yKind, std::uint8_t, a11y_.kind)                                     \
    X(a11yElementOffset, std::uint32_t, a11y_.element.offset)                 \
    X(a11yElementLength, std::uint16_t, a11y_.element.length)                 \
    X(a11yRowStart, std::uint32_t, a11y_.rowStart)                            \
    X(a11yRowCount, std::uint16_t, a11y_.rowCount)                            \
    X(misspelledWordID, std::uint32_t, misspelled_.wordID)                    \
    X(misspelledCount, std::uint16_t, misspelled_.count)                      \
    X(misspelledRowStart, std::uint32_t, misspelled_.rowStart)                \
    X(misspelledRowCount, std::uint16_t, misspelled_.rowCount)                \
    X(grammarIssueCount, std::uint16_t, grammarIssueCount_)                   \
    X(metaKeywordsCount, std::uint8_t, metaKeywordsCount_)                    \
    X(structuredFeatureID, std::uint32_t, structured_.featureID)              \
    X(structuredFoundTypeID, std::uint32_t, structuredType_.typeID)           \
    X(structuredFoundTypeRowStart, std::uint32_t, structuredType_.rowStart)   \
    X(structuredFoundTypeRowCount, std::uint16_t, structuredType_.rowCount)   \
    X(contentQualityKind, std::uint8_t, contentQuality_.kind)                 \
    X(contentQualityRowStart, std::uint32_t, contentQuality_.rowStart)        \
    X(contentQualityRowCount, std::uint16_t, contentQuality_.rowCount)        \
    X(axeRuleID, std::uint32_t, axe_.ruleID)                                  \
    X(axeImpact, std::uint8_t, axe_.impact)                                   \
    X(axeRowStart, std::uint32_t, axe_.rowStart)                              \
    X(axeRowCount, std::uint16_t, axe_.rowCount)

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
        fn(self.hreflang_);
        fn(self.headIssue_);
        fn(self.uncrawlable_);
        fn(self.formIssue_);
        fn(self.insecureResource_);
        fn(self.image_);
        fn(self.pdfLink_);
        fn(self.cookie_);
        fn(self.custom_);
        fn(self.structured_);
        fn(self.structuredType_);
        fn(self.a11y_);
        fn(self.misspelled_);
        fn(self.contentQuality_);
        fn(self.axe_);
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

    detail::HreflangFamily hreflang_;
    detail::HeadIssueFamily headIssue_;
    detail::UncrawlableFamily uncrawlable_;
    detail::FormIssueFamily formIssue_;
    detail::InsecureResourceFamily insecureResource_;
    detail::ImageFamily image_;
    detail::PDFLinkFamily pdfLink_;
    detail::CookieFamily cookie_;
    detail::CustomFamily custom_;
    detail::StructuredDataFamily structured_;
    detail::StructuredTypeFamily structuredType_;
    detail::AccessibilityFamily a11y_;
    detail::MisspellingFamily misspelled_;
    detail::ContentQualityFamily contentQuality_;
    detail::AxeFamily axe_;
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
