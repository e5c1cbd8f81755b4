// URLStore: the column store of crawled URLs. One row per URL in append order; every
// fixed-width attribute in its own column, every text as a (u32 offset, u16 length) pair into
// one UTF-8 blob, host names and content types interned in two pools. The analyses over a set
// of rows (PathTree, SegmentStatistics, ParameterInventory, LinkMap, StructureReport) are builders
// in their own headers that read the store through its column views, so this header does not
// grow with each of them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <TesselCore/InternPool.h>
#include "TesselStore/Column.h"
#include "TesselStore/URLTypes.h"
#include "TesselStore/detail/URLStoreColumns.h"

namespace tessel::store {

class Snapshot;
class RowIndex;
class SortJob;

// An append the store cannot hold: it would need row id 0xFFFFFFFF, or a text would start at
// blob offset 2^32 or beyond. The store is left exactly as before the call.
class URLStoreCapacityError : public std::length_error {
public:
    using std::length_error::length_error;
};

class URLStore {
public:
    // The record one fetched URL hands to `append`: 46 fields in this order. Texts are UTF-8;
    // numbers already have their column's width and are stored unchanged.
    struct Incoming {
        std::uint64_t urlHash = 0;
        std::string host;
        std::string path;
        std::string title;
        std::string h1;
        std::string contentType;
        std::int16_t statusCode = 0;
        std::int32_t contentLength = 0;
        std::uint32_t responseTimeMS = 0;
        std::uint32_t wordCount = 0;
        std::uint8_t depth = 0;
        URLFlags flags;
        std::uint64_t simhash = 0;
        URLID redirectsTo = URLID::none;
        URLID canonical = URLID::none;
        std::uint16_t port = 0;
        std::string viewport;
        std::string charset;
        std::string ampHTMLHref;
        std::string ogTitle;
        std::string ogDescription;
        std::string ogImage;
        std::string twitterTitle;
        std::string twitterDescription;
        std::string twitterImage;
        std::string metaDescription;
        std::uint16_t titlePixelWidth = 0;
        std::uint16_t descriptionPixelWidth = 0;
        SecurityHeaderFlags securityHeaderFlags;
        std::uint16_t pdfPageCount = 0;
        std::string nextURL;
        std::string prevURL;
        std::uint16_t newLinksFromRendering = 0;
        FetchFailure failureKind = FetchFailure::none;
        std::string metaKeywords;
        std::string h2;
        std::string metaRobots;
        std::string xRobotsTag;
        std::string lastModified;
        std::string language;
        HTTPVersion httpVersion = HTTPVersion::unknown;
        std::uint32_t crawlTimestamp = 0;
        std::int32_t transferredBytes = 0;
        std::uint32_t sentenceCount = 0;
        std::uint32_t syllableCount = 0;
        std::uint32_t textBytes = 0;
    };

    // Byte counts of reserved capacity (a diagnostic).
    struct MemoryReport {
        std::int64_t fixedColumns = 0;  // reserved entries x element width, over the 69 columns
        std::int64_t textBlob = 0;      // reserved blob bytes
        std::int64_t internPools = 0;   // storage bytes of the host and content-type pools in use
        friend bool operator==(const MemoryReport&, const MemoryReport&) = default;
    };

    // The sum of the 69 column widths.
    static constexpr std::int64_t fixedBytesPerRecord = 217;
    // Room each fresh build pool reserves.
    static constexpr std::int64_t poolReserveBytes = 1'048'576;
    // Longest stored text; longer ones are cut after this many bytes.
    static constexpr std::size_t maxTextBytes = 65'535;

    URLStore();
    // One owner at a time: moving hands the store over; copying is not offered.
    URLStore(URLStore&&) noexcept;
    URLStore& operator=(URLStore&&) noexcept;
    URLStore(const URLStore&) = delete;
    URLStore& operator=(const URLStore&) = delete;
    ~URLStore();

    // ---- construction and growth ----

    // Room for `rows` entries in every column and rows x averageTextBytes blob bytes. Changes no
    // content. Throws std::invalid_argument for negative numbers and std::length_error when the
    // product overflows.
    void reserve(std::int64_t rows, std::int64_t averageTextBytes);

    // Appends one row and returns its id (the count before the call). Throws
    // URLStoreCapacityError, with the store unchanged, when the row cannot be held.
    URLID append(const Incoming& record);
    // Whether append would take the row (its id and texts fit); allocation is not judged. Lets
    // a caller that appends to a second store beside this one refuse a row before either changes.
    bool hasRoomFor(const Incoming& record) const noexcept;
    // hasRoomFor for a caller that appends later: whether a store of `rows` rows and `blobBytes`
    // text bytes would take the row, and the text bytes the row adds (counts of rows taken but
    // not yet appended stay exact from these two).
    static bool wouldHold(std::uint64_t rows, std::uint64_t blobBytes, const Incoming& record) noexcept;
    static std::uint64_t blobBytesOf(const Incoming& record) noexcept;

    // In-place changes of an existing row; throw std::out_of_range for an id that is not a row.
    void setLinkCounts(URLID id, std::uint32_t inlinks, std::uint32_t outlinks);
    void setRedirectTarget(URLID id, URLID to);
    void setCanonicalTarget(URLID id, URLID to);
    void setDepth(URLID id, std::uint8_t depth);

    // Installs the pools read from a snapshot (they win over the build pools from now on, for
    // reads, appends and snapshot writing) and sets the row count. The snapshot reader fills
    // every column and the blob first.
    void load(core::InternPool hosts, core::InternPool contentTypes, std::int64_t count);

    // ---- reading ----

    std::int64_t count() const noexcept { return count_; }

    // The rows present now as a store of their own that shares this one's column buffers: cheap
    // (the pools are copied, no column), and unchanged by whatever this store does afterwards,
    // so another thread may read it while this one keeps appending. Taken on the thread that
    // appends; never appended to.
    std::shared_ptr<const URLStore> frozenCopy() const;

    // Whole columns, indexed by row id. A view keeps showing the column as it was when taken,
    // whatever the store does afterwards, and may be read on another thread.
    Column<std::uint64_t> urlHash() const { return columns_.urlHash.view(); }
    Column<std::uint64_t> simhash() const { return columns_.simhash.view(); }
    Column<std::uint32_t> pathOffset() const { return columns_.pathOffset.view(); }
    Column<std::uint16_t> pathLength() const { return columns_.pathLength.view(); }
    Column<std::uint32_t> titleOffset() const { return columns_.titleOffset.view(); }
    Column<std::uint16_t> titleLength() const { return columns_.titleLength.view(); }
    Column<std::uint32_t> h1Offset() const { return columns_.h1Offset.view(); }
    Column<std::uint16_t> h1Length() const { return columns_.h1Length.view(); }
    Column<std::uint32_t> hostID() const { return columns_.hostID.view(); }
    Column<std::uint32_t> contentTypeID() const { return columns_.contentTypeID.view(); }
    Column<std::int16_t> statusCode() const { return columns_.statusCode.view(); }
    Column<std::int32_t> contentLength() const { return columns_.contentLength.view(); }
    Column<std::uint32_t> responseTimeMS() const { return columns_.responseTimeMS.view(); }
    Column<std::uint32_t> wordCount() const { return columns_.wordCount.view(); }
    Column<std::uint32_t> inlinks() const { return columns_.inlinks.view(); }
    Column<std::uint32_t> outlinks() const { return columns_.outlinks.view(); }
    Column<URLID> redirectsTo() const { return columns_.redirectsTo.view(); }
    Column<URLID> canonical() const { return columns_.canonical.view(); }
    Column<std::uint8_t> depth() const { return columns_.depth.view(); }
    Column<URLFlags> flags() const { return columns_.flags.view(); }
    Column<std::uint16_t> port() const { return columns_.port.view(); }
    Column<std::uint32_t> viewportOffset() const { return columns_.viewportOffset.view(); }
    Column<std::uint16_t> viewportLength() const { return columns_.viewportLength.view(); }
    Column<std::uint32_t> charsetOffset() const { return columns_.charsetOffset.view(); }
    Column<std::uint16_t> charsetLength() const { return columns_.charsetLength.view(); }
    Column<std::uint32_t> ampHTMLOffset() const { return columns_.ampHTMLOffset.view(); }
    Column<std::uint16_t> ampHTMLLength() const { return columns_.ampHTMLLength.view(); }
    Column<std::uint32_t> ogTitleOffset() const { return columns_.ogTitleOffset.view(); }
    Column<std::uint16_t> ogTitleLength() const { return columns_.ogTitleLength.view(); }
    Column<std::uint32_t> ogDescriptionOffset() const { return columns_.ogDescriptionOffset.view(); }
    Column<std::uint16_t> ogDescriptionLength() const { return columns_.ogDescriptionLength.view(); }
    Column<std::uint32_t> ogImageOffset() const { return columns_.ogImageOffset.view(); }
    Column<std::uint16_t> ogImageLength() const { return columns_.ogImageLength.view(); }
    Column<std::uint32_t> twitterTitleOffset() const { return columns_.twitterTitleOffset.view(); }
    Column<std::uint16_t> twitterTitleLength() const { return columns_.twitterTitleLength.view(); }
    Column<std::uint32_t> twitterDescriptionOffset() const { return columns_.twitterDescriptionOffset.view(); }
    Column<std::uint16_t> twitterDescriptionLength() const { return columns_.twitterDescriptionLength.view(); }
    Column<std::uint32_t> twitterImageOffset() const { return columns_.twitterImageOffset.view(); }
    Column<std::uint16_t> twitterImageLength() const { return columns_.twitterImageLength.view(); }
    Column<std::uint8_t> failureKind() const { return columns_.failureKind.view(); }
    Column<std::uint32_t> metaDescriptionOffset() const { return columns_.metaDescriptionOffset.view(); }
    Column<std::uint16_t> metaDescriptionLength() const { return columns_.metaDescriptionLength.view(); }
    Column<std::uint16_t> titlePixelWidth() const { return columns_.titlePixelWidth.view(); }
    Column<std::uint16_t> descriptionPixelWidth() const { return columns_.descriptionPixelWidth.view(); }
    Column<SecurityHeaderFlags> securityHeaderFlags() const { return columns_.securityHeaderFlags.view(); }
    Column<std::uint16_t> pdfPageCount() const { return columns_.pdfPageCount.view(); }
    Column<std::uint32_t> nextOffset() const { return columns_.nextOffset.view(); }
    Column<std::uint16_t> nextLength() const { return columns_.nextLength.view(); }
    Column<std::uint32_t> prevOffset() const { return columns_.prevOffset.view(); }
    Column<std::uint16_t> prevLength() const { return columns_.prevLength.view(); }
    Column<std::uint16_t> newLinksFromRendering() const { return columns_.newLinksFromRendering.view(); }
    Column<std::uint32_t> keywordsOffset() const { return columns_.keywordsOffset.view(); }
    Column<std::uint16_t> keywordsLength() const { return columns_.keywordsLength.view(); }
    Column<std::uint32_t> h2Offset() const { return columns_.h2Offset.view(); }
    Column<std::uint16_t> h2Length() const { return columns_.h2Length.view(); }
    Column<std::uint32_t> metaRobotsOffset() const { return columns_.metaRobotsOffset.view(); }
    Column<std::uint16_t> metaRobotsLength() const { return columns_.metaRobotsLength.view(); }
    Column<std::uint32_t> xRobotsTagOffset() const { return columns_.xRobotsTagOffset.view(); }
    Column<std::uint16_t> xRobotsTagLength() const { return columns_.xRobotsTagLength.view(); }
    Column<std::uint32_t> lastModifiedOffset() const { return columns_.lastModifiedOffset.view(); }
    Column<std::uint16_t> lastModifiedLength() const { return columns_.lastModifiedLength.view(); }
    Column<std::uint32_t> languageOffset() const { return columns_.languageOffset.view(); }
    Column<std::uint16_t> languageLength() const { return columns_.languageLength.view(); }
    Column<std::uint8_t> httpVersion() const { return columns_.httpVersion.view(); }
    Column<std::uint32_t> crawlTimestamp() const { return columns_.crawlTimestamp.view(); }
    Column<std::int32_t> transferredBytes() const { return columns_.transferredBytes.view(); }
    Column<std::uint32_t> sentenceCount() const { return columns_.sentenceCount.view(); }
    Column<std::uint32_t> syllableCount() const { return columns_.syllableCount.view(); }
    Column<std::uint32_t> textBytes() const { return columns_.textBytes.view(); }
    Column<std::uint8_t> blob() const { return blob_.view(); }

    // The pools in use: the loaded pool when present, else the build pool.
    const core::InternPool& hosts() const noexcept { return loadedHosts_ ? *loadedHosts_ : buildHosts_; }
    const core::InternPool& contentTypes() const noexcept {
        return loadedContentTypes_ ? *loadedContentTypes_ : buildContentTypes_;
    }
    const core::InternPool& buildHosts() const noexcept { return buildHosts_; }
    const core::InternPool& buildContentTypes() const noexcept { return buildContentTypes_; }
    const core::InternPool* loadedHosts() const noexcept { return loadedHosts_ ? &*loadedHosts_ : nullptr; }
    const core::InternPool* loadedContentTypes() const noexcept {
        return loadedContentTypes_ ? &*loadedContentTypes_ : nullptr;
    }

    // The text at a blob position, ill-formed UTF-8 read as U+FFFD; empty for length 0. A pair
    // outside the blob (never one taken from the store's columns) reads as empty too.
    std::string text(std::uint32_t offset, std::uint16_t length) const;

    // The row's interned texts; empty when the pool has no string for the stored id.
    std::string host(URLID id) const;
    std::string contentType(URLID id) const;

    // Text getters. Every getter answers the empty text for an id that is not a row; for
    // metaDescription, metaKeywords, h2, metaRobots, xRobotsTag, lastModified and language that
    // is the documented behaviour (files of older layouts lack those columns).
    std::string path(URLID id) const;
    std::string title(URLID id) const;
    std::string h1(URLID id) const;
    std::string viewport(URLID id) const;
    std::string charset(URLID id) const;
    std::string ampHTMLHref(URLID id) const;
    std::string ogTitle(URLID id) const;
    std::string ogDescription(URLID id) const;
    std::string ogImage(URLID id) const;
    std::string twitterTitle(URLID id) const;
    std::string twitterDescription(URLID id) const;
    std::string twitterImage(URLID id) const;
    std::string metaDescription(URLID id) const;
    std::string nextURL(URLID id) const;
    std::string prevURL(URLID id) const;
    std::string metaKeywords(URLID id) const;
    std::string h2(URLID id) const;
    std::string metaRobots(URLID id) const;
    std::string xRobotsTag(URLID id) const;
    std::string lastModified(URLID id) const;
    std::string language(URLID id) const;

    // The row's failure; a stored raw value above 5 reads as `other`, an id beyond the column
    // as `none`.
    FetchFailure failure(URLID id) const noexcept;

    // "http" with plainHTTP set, else "https"; "://", host, ":" and the port when it is not 0,
    // then the path (with its query).
    std::string absoluteString(URLID id) const;
    // The same text appended to `out` (nothing for an id beyond the columns), without a string
    // of its own or of its parts: for writers that build a line of many cells.
    void appendAbsoluteString(std::string& out, URLID id) const;
    // Ask for what appendAbsoluteString(id) will read, without waiting for it: the row's columns,
    // then, a few rows later when the offset is in cache, its path bytes. A reader making the
    // URLs of rows in an order of its own (anywhere in the store) asks a few rows ahead, so the
    // misses overlap. Nothing for an id beyond the columns.
    void prefetchURLColumns(URLID id) const noexcept;
    void prefetchURLPath(URLID id) const noexcept;

    MemoryReport memoryReport() const;

    // ---- selection and sorting (types in RowIndex.h, URLStoreSelection.h, SortJob.h) ----

    struct Filter;
    enum class IndexabilityLoss : std::uint8_t;
    enum class SortColumn : std::uint8_t;

    RowIndex filtered(const RowIndex& index, const Filter& filter) const;
    RowIndex search(const RowIndex& index, std::string_view needle) const;
    SortJob sortJob(const RowIndex& index, SortColumn column, bool ascending) const;
    RowIndex sorted(const RowIndex& index, SortColumn column, bool ascending) const;
    // Number of 8-byte chunks the radix phase of new text sort jobs covers (process-wide).
    static std::atomic<std::ptrdiff_t> textSortChunks;

private:
    friend class Snapshot;

    struct Columns {
#define TESSEL_URLSTORE_DECLARE_COLUMN(name, type, section) detail::GrowableColumn<type> name;
        TESSEL_URLSTORE_COLUMNS(TESSEL_URLSTORE_DECLARE_COLUMN)
#undef TESSEL_URLSTORE_DECLARE_COLUMN
    };
    // A text field of the record and the two columns it is stored in (see URLStore.cpp).
    struct TextField;

    std::string textAt(const detail::GrowableColumn<std::uint32_t>& offsets,
                       const detail::GrowableColumn<std::uint16_t>& lengths, URLID id) const;
    void growRows();
    void refreshRowCapacity() noexcept;
    std::uint32_t internHost(std::string_view host);
    std::uint32_t internContentType(std::string_view contentType);
    core::InternPool& hostPoolInUse() noexcept { return loadedHosts_ ? *loadedHosts_ : buildHosts_; }
    core::InternPool& contentTypePoolInUse() noexcept {
        return loadedContentTypes_ ? *loadedContentTypes_ : buildContentTypes_;
    }

    Columns columns_;
    detail::GrowableColumn<std::uint8_t> blob_;
    core::InternPool buildHosts_;
    core::InternPool buildContentTypes_;
    std::optional<core::InternPool> loadedHosts_;
    std::optional<core::InternPool> loadedContentTypes_;
    std::int64_t count_ = 0;
    // Rows every fixed column has ready room for (see GrowableColumn::readyCapacity), so an
    // append checks one number instead of 69.
    std::size_t rowCapacity_ = 0;
    // The last host and content type interned: consecutive rows mostly share them, and a byte
    // comparison is cheaper than hashing and probing the pool.
    std::string lastHost_;
    std::uint32_t lastHostID_ = core::InternID::none.rawValue;
    std::string lastContentType_;
    std::uint32_t lastContentTypeID_ = core::InternID::none.rawValue;
};

namespace detail {
// The append limits, apart so they can be checked at their boundaries without 4 GiB stores:
// throws URLStoreCapacityError when row `count` would be 0xFFFFFFFF or when one of the texts
// (byte lengths, in blob order) would start at blob offset 2^32 or beyond.
void checkAppendLimits(std::uint64_t count, std::uint64_t blobSize, const std::size_t* textLengths,
                       std::size_t textCount);
}  // namespace detail

}  // namespace tessel::store
