/*
 * Holds one row per URL as parallel columns, with the row's texts in one shared byte blob and its
 * host and content type as ids into intern pools. An append measures the texts, checks the limits,
 * makes room, interns, and only then pushes one value to every column, so that all columns keep
 * the same length and a row id indexes each of them. Readers go from the id to an offset and
 * length, then to the blob, and give an empty result when something is out of range; the setters
 * throw instead. Loading or moving a store also changes its pools, so the remembered last ids must
 * be dropped with them.
 */
#include "TesselStore/URLStore.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <utility>

#include <TesselCore/Prefetch.h>
#include <TesselCore/Text.h>

namespace tessel::store {

namespace {

// Offsets are stored in 32 bits, so 2^32 - 1 is the last possible start. A text starting there may
// still run past 2^32, which is why readers add offset and length in 64 bits.
constexpr std::uint64_t kMaxBlobOffset = std::uint64_t{1} << 32;  // texts must start below this

// Longer texts are cut, not refused. The cut counts bytes and may split a UTF-8 sequence, which
// the lossy decoding on the read side absorbs. The append narrows this result to 16 bits, so
// maxTextBytes must fit in them.
std::size_t storedLength(const std::string& text) {
    return text.size() < URLStore::maxTextBytes ? text.size() : URLStore::maxTextBytes;
}

}  // namespace

// The record's texts in blob order, each with the offset and length columns that hold it: the
// one list both the limit check and the append walk, so a text and its columns cannot part.
struct URLStore::TextField {
    // Must equal the number of rows in inBlobOrder. With too few rows the remaining entries would
    // hold null member pointers, which storedLengths would then dereference.
    static constexpr std::size_t count = 21;

    // Pointers to members, so a single loop can reach the same text in any record and the same
    // columns in any store.
    const std::string Incoming::*text;
    detail::GrowableColumn<std::uint32_t> Columns::*offsets;
    detail::GrowableColumn<std::uint16_t> Columns::*lengths;

    // Only declared here, because TextField is still incomplete inside its own body; the
    // definition follows the struct.
    static const std::array<TextField, count> inBlobOrder;

    // The stored byte length of every text of the record, in blob order.
    static std::array<std::size_t, count> storedLengths(const Incoming& r) {
        // Index i here means row i of inBlobOrder; the append relies on that when it takes
        // lengths[i] for field i.
        std::array<std::size_t, count> lengths{};
        for (std::size_t i = 0; i < count; ++i) lengths[i] = storedLength(r.*inBlobOrder[i].text);
        return lengths;
    }
};

// The row order sets the order of the bytes in the blob. All offset columns share one type, as do
// all length columns, so the compiler does not notice a row that pairs the wrong ones. A new text
// needs a row here and a higher count.
const std::array<URLStore::TextField, URLStore::TextField::count> URLStore::TextField::inBlobOrder{{
    {&Incoming::path, &Columns::pathOffset, &Columns::pathLength},
    {&Incoming::title, &Columns::titleOffset, &Columns::titleLength},
    {&Incoming::h1, &Columns::h1Offset, &Columns::h1Length},
    {&Incoming::viewport, &Columns::viewportOffset, &Columns::viewportLength},
    {&Incoming::charset, &Columns::charsetOffset, &Columns::charsetLength},
    {&Incoming::ampHTMLHref, &Columns::ampHTMLOffset, &Columns::ampHTMLLength},
    {&Incoming::ogTitle, &Columns::ogTitleOffset, &Columns::ogTitleLength},
    {&Incoming::ogDescription, &Columns::ogDescriptionOffset, &Columns::ogDescriptionLength},
    {&Incoming::ogImage, &Columns::ogImageOffset, &Columns::ogImageLength},
    {&Incoming::twitterTitle, &Columns::twitterTitleOffset, &Columns::twitterTitleLength},
    {&Incoming::twitterDescription, &Columns::twitterDescriptionOffset, &Columns::twitterDescriptionLength},
    {&Incoming::twitterImage, &Columns::twitterImageOffset, &Columns::twitterImageLength},
    {&Incoming::metaDescription, &Columns::metaDescriptionOffset, &Columns::metaDescriptionLength},
    {&Incoming::nextURL, &Columns::nextOffset, &Columns::nextLength},
    {&Incoming::prevURL, &Columns::prevOffset, &Columns::prevLength},
    {&Incoming::metaKeywords, &Columns::keywordsOffset, &Columns::keywordsLength},
    {&Incoming::h2, &Columns::h2Offset, &Columns::h2Length},
    {&Incoming::metaRobots, &Columns::metaRobotsOffset, &Columns::metaRobotsLength},
    {&Incoming::xRobotsTag, &Columns::xRobotsTagOffset, &Columns::xRobotsTagLength},
    {&Incoming::lastModified, &Columns::lastModifiedOffset, &Columns::lastModifiedLength},
    {&Incoming::language, &Columns::languageOffset, &Columns::languageLength},
}};

namespace detail {

// Throws URLStoreCapacityError if a row with these texts does not fit, and changes nothing. It
// works on plain numbers, so limits near 4 GiB can be checked without a blob of that size.
void checkAppendLimits(std::uint64_t count, std::uint64_t blobSize, const std::size_t* textLengths,
                       std::size_t textCount) {
    // The value of URLID::none is reserved as "no row", so the last id that can be given out is
    // one below it.
    if (count >= URLID::none.rawValue) {
        throw URLStoreCapacityError("URL store is full: no row id below 0xFFFFFFFF is left");
    }
    // Every text starts before the end of all of them: when that end is in reach, so is each
    // start (the case of every row until the blob nears 4 GiB).
    std::uint64_t total = 0;
    // Lengths are clamped here as well, so a caller may pass full text sizes and get the same
    // answer as with stored lengths.
    for (std::size_t i = 0; i < textCount; ++i) {
        total += textLengths[i] < URLStore::maxTextBytes ? textLengths[i] : URLStore::maxTextBytes;
    }
    // Equality passes: if the last text ends exactly at 2^32, every non-empty text started before
    // it.
    if (blobSize + total <= kMaxBlobOffset) return;
    std::uint64_t offset = blobSize;
    // Near the limit each start is checked by itself. With the blob at 2^32 - 5 and lengths 8, 0,
    // 3, the first text starts in range and moves the offset to 2^32 + 3, the empty one is
    // skipped, and the third throws. Lengths 8, 0 alone would pass.
    for (std::size_t i = 0; i < textCount; ++i) {
        const std::size_t length = textLengths[i] < URLStore::maxTextBytes ? textLengths[i] : URLStore::maxTextBytes;
        // An empty text is stored with offset 0 and takes no blob position, so a full blob does
        // not rule it out.
        if (length == 0) continue;
        if (offset >= kMaxBlobOffset) {
            throw URLStoreCapacityError("URL store text blob is full: a text would start at offset 2^32 or beyond");
        }
        offset += length;
    }
}

}  // namespace detail

URLStore::URLStore() : buildHosts_(poolReserveBytes), buildContentTypes_(poolReserveBytes) {}
// The counters and remembered ids of the source are reset along with the move. Otherwise it would
// claim rows its columns no longer have, or answer a repeated host with an id from a pool it has
// given away.
URLStore::URLStore(URLStore&& other) noexcept
    : columns_(std::move(other.columns_)),
      blob_(std::move(other.blob_)),
      buildHosts_(std::move(other.buildHosts_)),
      buildContentTypes_(std::move(other.buildContentTypes_)),
      loadedHosts_(std::move(other.loadedHosts_)),
      loadedContentTypes_(std::move(other.loadedContentTypes_)),
      count_(std::exchange(other.count_, 0)),
      rowCapacity_(std::exchange(other.rowCapacity_, 0)),
      lastHost_(std::move(other.lastHost_)),
      lastHostID_(std::exchange(other.lastHostID_, core::InternID::none.rawValue)),
      lastContentType_(std::move(other.lastContentType_)),
      lastContentTypeID_(std::exchange(other.lastContentTypeID_, core::InternID::none.rawValue)) {
    // The moved-from store is empty and may be appended to again.
    other.loadedHosts_.reset();
    other.loadedContentTypes_.reset();
}

// Follows the same steps as the move constructor; a new member has to be added to both.
URLStore& URLStore::operator=(URLStore&& other) noexcept {
    // Without this test a self-move would reach the resets below and drop the store's own loaded
    // pools.
    if (this != &other) {
        columns_ = std::move(other.columns_);
        blob_ = std::move(other.blob_);
        buildHosts_ = std::move(other.buildHosts_);
        buildContentTypes_ = std::move(other.buildContentTypes_);
        loadedHosts_ = std::move(other.loadedHosts_);
        loadedContentTypes_ = std::move(other.loadedContentTypes_);
        count_ = std::exchange(other.count_, 0);
        rowCapacity_ = std::exchange(other.rowCapacity_, 0);
        lastHost_ = std::move(other.lastHost_);
        lastHostID_ = std::exchange(other.lastHostID_, core::InternID::none.rawValue);
        lastContentType_ = std::move(other.lastContentType_);
        lastContentTypeID_ = std::exchange(other.lastContentTypeID_, core::InternID::none.rawValue);
        // Moving out of an optional leaves it engaged, so it has to be reset for the source to
        // stop using a loaded pool.
        other.loadedHosts_.reset();
        other.loadedContentTypes_.reset();
    }
    return *this;
}
URLStore::~URLStore() = default;

// Builds a second store with the same rows. The ids in the copied columns stay meaningful because
// the pools they refer to are copied too.
std::shared_ptr<const URLStore> URLStore::frozenCopy() const {
    auto copy = std::make_shared<URLStore>();
// Expanded once per entry of the column list, so a column added to that list is copied without a
// change here.
#define TESSEL_URLSTORE_FREEZE_COLUMN(name, type, section) copy->columns_.name = columns_.name.frozenCopy();
    TESSEL_URLSTORE_COLUMNS(TESSEL_URLSTORE_FREEZE_COLUMN)
#undef TESSEL_URLSTORE_FREEZE_COLUMN
    copy->blob_ = blob_.frozenCopy();
    // Whichever pool this store reads from, built or loaded, becomes the loaded pool of the copy.
    copy->loadedHosts_ = hosts();
    copy->loadedContentTypes_ = contentTypes();
    copy->count_ = count_;
    return copy;
}

// Makes room ahead of time and leaves the row count alone. For example, 1000 rows at 80 bytes
// reserve 1000 entries in every column and 80000 bytes in the blob.
void URLStore::reserve(std::int64_t rows, std::int64_t averageTextBytes) {
    if (rows < 0 || averageTextBytes < 0) {
        throw std::invalid_argument("URLStore::reserve: negative row count or text size");
    }
    std::int64_t blobBytes = 0;
    // The builtin returns true on overflow, whereas a plain signed multiplication that overflows
    // would be undefined behaviour.
    if (__builtin_mul_overflow(rows, averageTextBytes, &blobBytes)) {
        throw std::length_error("URLStore::reserve: rows x averageTextBytes overflows");
    }
    // Both values are known to be non-negative here, so the casts keep them. The test matters
    // where size_t is narrower than 64 bits.
    if (static_cast<std::uint64_t>(rows) > std::numeric_limits<std::size_t>::max() ||
        static_cast<std::uint64_t>(blobBytes) > std::numeric_limits<std::size_t>::max()) {
        throw std::length_error("URLStore::reserve: too large for this machine");
    }
    const auto n = static_cast<std::size_t>(rows);
#define TESSEL_URLSTORE_RESERVE(name, type, section) columns_.name.reserve(n);
    TESSEL_URLSTORE_COLUMNS(TESSEL_URLSTORE_RESERVE)
#undef TESSEL_URLSTORE_RESERVE
    blob_.reserve(static_cast<std::size_t>(blobBytes));
    // Without this, the append would compare against the old capacity and take the growing path
    // although there is room.
    refreshRowCapacity();
}

// Sets rowCapacity_ to the smallest ready capacity of all columns, which lets the append replace a
// check per column by one comparison. Ready capacities of 1024, 1024 and 1000 give 1000. Call it
// after anything that changes a column's capacity.
void URLStore::refreshRowCapacity() noexcept {
    std::size_t capacity = std::numeric_limits<std::size_t>::max();
#define TESSEL_URLSTORE_MIN_CAPACITY(name, type, section) \
    capacity = std::min(capacity, columns_.name.readyCapacity());
    TESSEL_URLSTORE_COLUMNS(TESSEL_URLSTORE_MIN_CAPACITY)
#undef TESSEL_URLSTORE_MIN_CAPACITY
    rowCapacity_ = capacity;
}

// If a column fails to grow, the exception skips the refresh. rowCapacity_ then keeps its old
// value and the next append tries again.
void URLStore::growRows() {
#define TESSEL_URLSTORE_ROOM(name, type, section) columns_.name.ensureRoom(1);
    TESSEL_URLSTORE_COLUMNS(TESSEL_URLSTORE_ROOM)
#undef TESSEL_URLSTORE_ROOM
    refreshRowCapacity();
}

// Remembers the last host and its id, so a run of rows from one host asks the pool once. The text
// is assigned before the id: if that assignment throws, the old id is still in place.
std::uint32_t URLStore::internHost(std::string_view host) {
    // The id must be tested too. In a new store lastHost_ is empty and would match an empty host,
    // and after a load it still holds a text whose id belonged to the previous pool.
    if (lastHostID_ != core::InternID::none.rawValue && host == lastHost_) return lastHostID_;
    const std::uint32_t id = hostPoolInUse().intern(host).rawValue;
    lastHost_.assign(host);
    lastHostID_ = id;
    return id;
}

// Works like internHost, with its own remembered pair and its own pool.
std::uint32_t URLStore::internContentType(std::string_view contentType) {
    if (lastContentTypeID_ != core::InternID::none.rawValue && contentType == lastContentType_) {
        return lastContentTypeID_;
    }
    const std::uint32_t id = contentTypePoolInUse().intern(contentType).rawValue;
    lastContentType_.assign(contentType);
    lastContentTypeID_ = id;
    return id;
}

// Asks the same check that the append makes. True covers the id and offset limits only; the append
// can still fail for lack of memory.
bool URLStore::hasRoomFor(const Incoming& r) const noexcept {
    return wouldHold(static_cast<std::uint64_t>(count_), blob_.size(), r);
}

// Takes the row count and blob size as arguments, so a caller can ask about a state the store has
// not reached.
bool URLStore::wouldHold(std::uint64_t rows, std::uint64_t blobBytes, const Incoming& r) noexcept {
    const auto lengths = TextField::storedLengths(r);
    try {
        detail::checkAppendLimits(rows, blobBytes, lengths.data(), lengths.size());
    } catch (const URLStoreCapacityError&) {
        return false;
    }
    return true;
}

// Exactly the bytes an append of this record adds to the blob, after cutting. A 10-byte path and a
// 30-byte title with all else empty give 40. Host and content type are not counted, as they go to
// the pools.
std::uint64_t URLStore::blobBytesOf(const Incoming& r) noexcept {
    std::uint64_t bytes = 0;
    for (const std::size_t length : TextField::storedLengths(r)) bytes += length;
    return bytes;
}

// Steps that can throw come first and the unchecked pushes last, so a failed append adds no row.
URLID URLStore::append(const Incoming& r) {
    const auto lengths = TextField::storedLengths(r);
    std::size_t blobBytes = 0;
    for (const std::size_t length : lengths) blobBytes += length;
    detail::checkAppendLimits(static_cast<std::uint64_t>(count_), blob_.size(), lengths.data(), lengths.size());

    // Make room everywhere before changing anything, so a failed allocation leaves every
    // column at the same length.
    if (static_cast<std::size_t>(count_) >= rowCapacity_) growRows();
    // Covers all texts of the row at once; the unchecked appends in the loop below depend on it.
    blob_.ensureRoom(blobBytes);
    // Interning can allocate, so it also has to precede the first push. If a later step throws,
    // the pool may keep a string that no row uses.
    const std::uint32_t hostID = internHost(r.host);
    const std::uint32_t contentTypeID = internContentType(r.contentType);

    // The id is the row's index, starting at 0. The limit check has already kept count_ below
    // 0xFFFFFFFF, so the cast loses nothing.
    const URLID id{static_cast<std::uint32_t>(count_)};
    Columns& c = columns_;
    // From here each column must receive exactly one value. A column left out would be one entry
    // short, and later rows would read their neighbour's value from it.
    c.urlHash.pushUnchecked(r.urlHash);
    c.simhash.pushUnchecked(r.simhash);
    c.hostID.pushUnchecked(hostID);
    c.contentTypeID.pushUnchecked(contentTypeID);
    c.statusCode.pushUnchecked(r.statusCode);
    c.contentLength.pushUnchecked(r.contentLength);
    c.responseTimeMS.pushUnchecked(r.responseTimeMS);
    c.wordCount.pushUnchecked(r.wordCount);
    // Link counts are not part of the incoming record; they start at 0 until setLinkCounts
    // replaces them.
    c.inlinks.pushUnchecked(0);
    c.outlinks.pushUnchecked(0);
    c.redirectsTo.pushUnchecked(r.redirectsTo);
    c.canonical.pushUnchecked(r.canonical);
    c.depth.pushUnchecked(r.depth);
    c.flags.pushUnchecked(r.flags);
    c.port.pushUnchecked(r.port);
    c.failureKind.pushUnchecked(static_cast<std::uint8_t>(r.failureKind));
    c.titlePixelWidth.pushUnchecked(r.titlePixelWidth);
    c.descriptionPixelWidth.pushUnchecked(r.descriptionPixelWidth);
    c.securityHeaderFlags.pushUnchecked(r.securityHeaderFlags);
    c.pdfPageCount.pushUnchecked(r.pdfPageCount);
    c.newLinksFromRendering.pushUnchecked(r.newLinksFromRendering);
    c.httpVersion.pushUnchecked(static_cast<std::uint8_t>(r.httpVersion));
    c.crawlTimestamp.pushUnchecked(r.crawlTimestamp);
    c.transferredBytes.pushUnchecked(r.transferredBytes);
    c.sentenceCount.pushUnchecked(r.sentenceCount);
    c.syllableCount.pushUnchecked(r.syllableCount);
    c.textBytes.pushUnchecked(r.textBytes);

    // The texts, in blob order.
    for (std::size_t i = 0; i < TextField::count; ++i) {
        // With the blob at 100 and lengths 12, 0, 5, the stored pairs are (100, 12), (0, 0) and
        // (112, 5), and the blob ends at 117.
        const TextField& field = TextField::inBlobOrder[i];
        auto& offsets = c.*field.offsets;
        auto& lengthColumn = c.*field.lengths;
        const std::size_t length = lengths[i];
        if (length == 0) {
            offsets.pushUnchecked(0);
            lengthColumn.pushUnchecked(0);
            continue;
        }
        // Must read the blob size before the bytes are added, as that is where the text starts.
        // The limit check guarantees that the value fits in 32 bits.
        offsets.pushUnchecked(static_cast<std::uint32_t>(blob_.size()));
        lengthColumn.pushUnchecked(static_cast<std::uint16_t>(length));
        // Copies the cut length, not text.size(), to match both the length column and the room
        // reserved.
        blob_.appendUnchecked(reinterpret_cast<const std::uint8_t*>((r.*field.text).data()), length);
    }

    ++count_;
    return id;
}

namespace {
// With a count of 5, ids 0 to 4 pass and 5 throws. Setters fail loudly this way, while the readers
// return an empty value for an unknown id.
void requireRow(URLID id, std::int64_t count, const char* what) {
    if (static_cast<std::int64_t>(id.rawValue) >= count) throw std::out_of_range(what);
}
}  // namespace

// The row is checked before either column is touched, so a bad id changes neither count.
void URLStore::setLinkCounts(URLID id, std::uint32_t inlinks, std::uint32_t outlinks) {
    requireRow(id, count_, "URLStore::setLinkCounts: no such row");
    columns_.inlinks.set(id.rawValue, inlinks);
    columns_.outlinks.set(id.rawValue, outlinks);
}

// Only the row being changed is checked; the target is stored as given.
void URLStore::setRedirectTarget(URLID id, URLID to) {
    requireRow(id, count_, "URLStore::setRedirectTarget: no such row");
    columns_.redirectsTo.set(id.rawValue, to);
}

void URLStore::setCanonicalTarget(URLID id, URLID to) {
    requireRow(id, count_, "URLStore::setCanonicalTarget: no such row");
    columns_.canonical.set(id.rawValue, to);
}

void URLStore::setDepth(URLID id, std::uint8_t depth) {
    requireRow(id, count_, "URLStore::setDepth: no such row");
    columns_.depth.set(id.rawValue, depth);
}

// Finishes a load whose columns and blob are already in place: their capacities are read at the
// end, and the count is taken as given. The pools must be the ones the loaded id columns refer to.
void URLStore::load(core::InternPool hosts, core::InternPool contentTypes, std::int64_t count) {
    loadedHosts_.emplace(std::move(hosts));
    loadedContentTypes_.emplace(std::move(contentTypes));
    count_ = count;
    // The pools in use changed: forget the last interned ids; the columns were replaced.
    lastHostID_ = core::InternID::none.rawValue;
    lastContentTypeID_ = core::InternID::none.rawValue;
    refreshRowCapacity();
}

// Returns a decoded copy, so the result stays valid when the blob grows.
std::string URLStore::text(std::uint32_t offset, std::uint16_t length) const {
    if (length == 0) return {};
    // The sum is formed in 64 bits. Offset 0xFFFFFFF0 plus length 32 would wrap to 16 in 32 bits
    // and wrongly pass.
    if (std::uint64_t{offset} + length > blob_.size()) return {};
    return core::text::decodeUTF8Lossy(
        std::string_view(reinterpret_cast<const char*>(blob_.data()) + offset, length));
}

// Shared by the text getters below. An id beyond either column gives an empty string, so callers
// cannot tell a missing row from an empty text.
std::string URLStore::textAt(const detail::GrowableColumn<std::uint32_t>& offsets,
                             const detail::GrowableColumn<std::uint16_t>& lengths, URLID id) const {
    if (id.rawValue >= offsets.size() || id.rawValue >= lengths.size()) return {};
    return text(offsets[id.rawValue], lengths[id.rawValue]);
}

// An id the pool does not know also reads as an empty string.
std::string URLStore::host(URLID id) const {
    if (id.rawValue >= columns_.hostID.size()) return {};
    return hosts().string(core::InternID{columns_.hostID[id.rawValue]}).value_or(std::string());
}

std::string URLStore::contentType(URLID id) const {
    if (id.rawValue >= columns_.contentTypeID.size()) return {};
    return contentTypes().string(core::InternID{columns_.contentTypeID[id.rawValue]}).value_or(std::string());
}

std::string URLStore::path(URLID id) const { return textAt(columns_.pathOffset, columns_.pathLength, id); }
std::string URLStore::title(URLID id) const { return textAt(columns_.titleOffset, columns_.titleLength, id); }
std::string URLStore::h1(URLID id) const { return textAt(columns_.h1Offset, columns_.h1Length, id); }
std::string URLStore::viewport(URLID id) const {
    return textAt(columns_.viewportOffset, columns_.viewportLength, id);
}
std::string URLStore::charset(URLID id) const { return textAt(columns_.charsetOffset, columns_.charsetLength, id); }
std::string URLStore::ampHTMLHref(URLID id) const {
    return textAt(columns_.ampHTMLOffset, columns_.ampHTMLLength, id);
}
std::string URLStore::ogTitle(URLID id) const { return textAt(columns_.ogTitleOffset, columns_.ogTitleLength, id); }
std::string URLStore::ogDescription(URLID id) const {
    return textAt(columns_.ogDescriptionOffset, columns_.ogDescriptionLength, id);
}
std::string URLStore::ogImage(URLID id) const { return textAt(columns_.ogImageOffset, columns_.ogImageLength, id); }
std::string URLStore::twitterTitle(URLID id) const {
    return textAt(columns_.twitterTitleOffset, columns_.twitterTitleLength, id);
}
std::string URLStore::twitterDescription(URLID id) const {
    return textAt(columns_.twitterDescriptionOffset, columns_.twitterDescriptionLength, id);
}
std::string URLStore::twitterImage(URLID id) const {
    return textAt(columns_.twitterImageOffset, columns_.twitterImageLength, id);
}
std::string URLStore::metaDescription(URLID id) const {
    return textAt(columns_.metaDescriptionOffset, columns_.metaDescriptionLength, id);
}
std::string URLStore::nextURL(URLID id) const { return textAt(columns_.nextOffset, columns_.nextLength, id); }
std::string URLStore::prevURL(URLID id) const { return textAt(columns_.prevOffset, columns_.prevLength, id); }
std::string URLStore::metaKeywords(URLID id) const {
    return textAt(columns_.keywordsOffset, columns_.keywordsLength, id);
}
std::string URLStore::h2(URLID id) const { return textAt(columns_.h2Offset, columns_.h2Length, id); }
std::string URLStore::metaRobots(URLID id) const {
    return textAt(columns_.metaRobotsOffset, columns_.metaRobotsLength, id);
}
std::string URLStore::xRobotsTag(URLID id) const {
    return textAt(columns_.xRobotsTagOffset, columns_.xRobotsTagLength, id);
}
std::string URLStore::lastModified(URLID id) const {
    return textAt(columns_.lastModifiedOffset, columns_.lastModifiedLength, id);
}
std::string URLStore::language(URLID id) const {
    return textAt(columns_.languageOffset, columns_.languageLength, id);
}

// A missing row reads as no failure, but a stored byte that matches no known kind reads as other,
// so a failed fetch is not mistaken for a good one.
FetchFailure URLStore::failure(URLID id) const noexcept {
    if (id.rawValue >= columns_.failureKind.size()) return FetchFailure::none;
    return fetchFailureFromRaw(columns_.failureKind[id.rawValue]).value_or(FetchFailure::other);
}

std::string URLStore::absoluteString(URLID id) const {
    std::string out;
    appendAbsoluteString(out, id);
    return out;
}

// Appends to the caller's string, so one buffer can serve many rows. A row without flags or port
// adds nothing; a missing host or path only leaves out that part.
void URLStore::appendAbsoluteString(std::string& out, URLID id) const {
    if (id.rawValue >= columns_.flags.size() || id.rawValue >= columns_.port.size()) return;
    // The parts as host() and path() give them: ill-formed bytes read as U+FFFD.
    const auto appendLossy = [&out](std::string_view bytes) {
        // Valid bytes are appended straight from the store; a temporary string is built only when
        // something has to be replaced.
        if (core::text::isValidUTF8(bytes)) {
            out += bytes;
        } else {
            out += core::text::decodeUTF8Lossy(bytes);
        }
    };
    out += columns_.flags[id.rawValue].contains(URLFlags::plainHTTP) ? "http" : "https";
    out += "://";
    if (id.rawValue < columns_.hostID.size()) {
        if (const auto host = hosts().bytes(core::InternID{columns_.hostID[id.rawValue]})) appendLossy(*host);
    }
    // Port 0 stands for no explicit port and prints nothing, while 8080 adds ":8080".
    if (const std::uint16_t port = columns_.port[id.rawValue]; port != 0) {
        // A 16-bit port has at most five digits. to_chars writes no terminator, so the end pointer
        // marks where the number stops.
        char digits[8];
        const auto end = std::to_chars(digits, digits + sizeof digits, port).ptr;
        out += ':';
        out.append(digits, end);
    }
    if (id.rawValue < columns_.pathOffset.size() && id.rawValue < columns_.pathLength.size()) {
        const std::uint64_t offset = columns_.pathOffset[id.rawValue];
        const std::uint16_t length = columns_.pathLength[id.rawValue];
        // The same range test as in text(), repeated here so that the path can be appended without
        // an intermediate string.
        if (length != 0 && offset + length <= blob_.size()) {
            appendLossy(std::string_view(reinterpret_cast<const char*>(blob_.data()) + offset, length));
        }
    }
}

// First of two stages: fetch these columns some time before prefetchURLPath, which has to read the
// path's offset and length itself.
void URLStore::prefetchURLColumns(URLID id) const noexcept {
    const std::uint32_t r = id.rawValue;
    if (r >= columns_.flags.size() || r >= columns_.port.size() || r >= columns_.hostID.size() ||
        r >= columns_.pathOffset.size() || r >= columns_.pathLength.size()) {
        return;
    }
    core::prefetch(&columns_.flags[r]);
    core::prefetch(&columns_.port[r]);
    core::prefetch(&columns_.hostID[r]);
    core::prefetch(&columns_.pathOffset[r]);
    core::prefetch(&columns_.pathLength[r]);
}

// Second stage: by now the offset and length should be in the cache, or reading them here stalls
// on the very misses the prefetch is meant to hide.
void URLStore::prefetchURLPath(URLID id) const noexcept {
    if (id.rawValue >= columns_.pathOffset.size() || id.rawValue >= columns_.pathLength.size()) return;
    const std::uint64_t offset = columns_.pathOffset[id.rawValue];
    const std::uint16_t length = columns_.pathLength[id.rawValue];
    // Besides damaged ranges this excludes length 0, for which the last-byte address below would
    // fall before the path.
    if (length == 0 || offset + length > blob_.size()) return;
    // A path of a few dozen bytes often crosses into a second cache line.
    core::prefetch(blob_.data() + offset);
    // With 64-byte lines, a 40-byte path starting at byte 50 of a line ends at byte 89, in the
    // next one. For longer paths the lines in between are not requested.
    core::prefetch(blob_.data() + offset + length - 1);
}

// Columns and blob are counted by capacity, so reserved but unused room is included.
URLStore::MemoryReport URLStore::memoryReport() const {
    MemoryReport report;
// A column with capacity 1000 and a 4-byte type adds 4000 bytes.
#define TESSEL_URLSTORE_MEMORY(name, type, section) \
    report.fixedColumns += static_cast<std::int64_t>(columns_.name.capacity() * sizeof(type));
    TESSEL_URLSTORE_COLUMNS(TESSEL_URLSTORE_MEMORY)
#undef TESSEL_URLSTORE_MEMORY
    report.textBlob = static_cast<std::int64_t>(blob_.capacity());
    // Counts the pools that reads go through.
    report.internPools = hosts().byteSize() + contentTypes().byteSize();
    return report;
}

}  // namespace tessel::store
