/*
 * Keeps the findings of each page in column families, where a row owns a start and a count into
 * the family's item columns. Free text goes into one shared byte blob, and other strings become
 * ids in intern pools. appendRow measures a row, makes room, interns and then writes, in that
 * order, so a failure before the write leaves the stored rows as they were. Interning and writing
 * must walk families and items alike, because ids pass between them by position in scratchIDs_.
 * The readers rebuild input structs from a row's range, and consistencyProblems checks ranges,
 * texts and ids.
 */
#include "TesselStore/PageFindings.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <type_traits>

#include "PageFindingsLimits.h"
#include <TesselCore/Text.h>

namespace tessel::store {

namespace {

constexpr std::int64_t kBuildPoolReserve = 1'048'576;
// Ceiling for both the row count and the blob size, since blob offsets are stored in 32 bits.
constexpr std::uint64_t kMaxPosition = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kNone = core::InternID::none.rawValue;
// Shared by all stores in the process and read on each append. It guards no other data, so the
// relaxed load in checkRowFits is enough.
std::atomic<std::uint64_t> blobLimit{kMaxPosition};

}  // namespace

namespace detail {
// Returns the previous limit so that a caller can put it back. Zero restores the default, and a
// value above kMaxPosition is lowered to it.
std::uint64_t exchangeFindingsBlobLimit(std::uint64_t bytes) noexcept {
    return blobLimit.exchange(bytes == 0 ? kMaxPosition : std::min(bytes, kMaxPosition));
}
}  // namespace detail

namespace {

// RowSizer and appendToBlobUnchecked both cut through this function; if they differed, the
// unchecked append could outrun the room reserved for it. The cut counts bytes and may split a
// multi-byte character, which the lossy decoding on reading tolerates.
std::size_t cutLength(std::size_t bytes) noexcept {
    return std::min<std::size_t>(bytes, PageFindings::maxStoredTextBytes);
}

template <class T>
std::int64_t bytesOf(const detail::GrowableColumn<T>& column) noexcept {
    return static_cast<std::int64_t>(column.capacity() * sizeof(T));
}

}  // namespace

std::string_view name(FindingsPool pool) noexcept {
    switch (pool) {
        case FindingsPool::hreflangTagPool: return "hreflangTagPool";
        case FindingsPool::tagNamePool: return "tagNamePool";
        case FindingsPool::imageAttrPool: return "imageAttrPool";
        case FindingsPool::cookieAttrPool: return "cookieAttrPool";
        case FindingsPool::customNamePool: return "customNamePool";
        case FindingsPool::schemaNamePool: return "schemaNamePool";
        case FindingsPool::misspelledWordPool: return "misspelledWordPool";
        case FindingsPool::axeRulePool: return "axeRulePool";
    }
    // A value without a case above yields an empty name.
    return {};
}

// A negative index stands for the column as a whole, as in "grammarIssueCount: wrong number of
// entries"; otherwise the entry's index follows the name in brackets.
std::string PageFindingsProblem::description() const {
    std::string text(column);
    if (index >= 0) text += "[" + std::to_string(index) + "]";
    switch (kind) {
        case Kind::columnLength: text += ": wrong number of entries"; break;
        case Kind::rowRange: text += ": row range outside the family's items"; break;
        case Kind::textRange: text += ": text outside the blob"; break;
        case Kind::unknownID: text += ": id not in the pool"; break;
    }
    return text;
}

PageFindings::PageFindings() {
    for (auto& pool : buildPools_) pool = core::InternPool(kBuildPoolReserve);
}


void PageFindings::reserveRows(std::int64_t rows) {
    // A negative count would turn into a huge size in the cast below.
    if (rows <= 0) return;
    const auto n = static_cast<std::size_t>(rows);
    forEachFamily(*this, [n](auto& family) { family.reserveRows(n); });
    grammarIssueCount_.reserve(n);
    metaKeywordsCount_.reserve(n);
}

// A loaded pool takes the place of the built one in its slot. writablePool chooses the same way,
// so new ids come from the pool that the readers consult.
const core::InternPool& PageFindings::pool(FindingsPool which) const noexcept {
    const auto i = static_cast<std::size_t>(which);
    return loadedPools_[i] ? *loadedPools_[i] : buildPools_[i];
}

core::InternPool& PageFindings::writablePool(FindingsPool which) noexcept {
    const auto i = static_cast<std::size_t>(which);
    return loadedPools_[i] ? *loadedPools_[i] : buildPools_[i];
}

// Relies on checkRowFits for an offset that fits 32 bits and on reserveRow for the room; it tests
// neither itself. The length is stored in 16 bits, so maxStoredTextBytes must stay within 65,535.
PageFindings::Text PageFindings::appendToBlobUnchecked(std::string_view text) noexcept {
    // Empty text gets offset 0 instead of the current end of the blob; checkTexts reports a zero
    // length with any other offset.
    if (text.empty()) return {0, 0};
    const auto offset = static_cast<std::uint32_t>(blob_.size());
    const std::size_t length = cutLength(text.size());
    blob_.appendUnchecked(reinterpret_cast<const std::uint8_t*>(text.data()), length);
    return {offset, static_cast<std::uint16_t>(length)};
}

// Finds a column's name by comparing its address with those of this object's own columns. The
// argument must therefore point into this store, not at a copy; an address that is not in the list
// gives an empty name.
std::string_view PageFindings::columnName(const void* column) const noexcept {
#define TESSEL_PAGE_FINDINGS_NAME(name, T, member) \
    if (column == static_cast<const void*>(&member)) return #name;
    TESSEL_PAGE_FINDINGS_COLUMNS(TESSEL_PAGE_FINDINGS_NAME)
#undef TESSEL_PAGE_FINDINGS_NAME
    return {};
}

// ---- Appending ----

// The three passes over a row's items, as `put` visitors of the families (see
// detail/FindingsFamilies.h): one sums the blob bytes, one interns, one writes.
struct PageFindings::RowSizer {
    // 64 bits wide, so the row's sum can be compared with the limit before anything is narrowed.
    std::uint64_t blobBytes = 0;

    // Adds the length after the cut, which is what RowWriter will append.
    void operator()(const detail::FindingsTextColumn&, std::string_view text) noexcept {
        blobBytes += cutLength(text.size());
    }
    void operator()(const detail::FindingsTextColumn&, const std::optional<std::string>& text) noexcept {
        if (text) blobBytes += cutLength(text->size());
    }
    // Takes the columns that use no blob bytes. It would also be the better match for a text
    // column given a plain std::string, which would then go uncounted, so a family's put has to
    // pass text as string_view or optional string.
    template <class Column, class Value>
    void operator()(const Column&, const Value&) noexcept {}
};

// Leaves one id in scratchIDs_ for each pooled field, absent ones included. A field that pushed
// nothing would shift each later id of the row into the wrong column.
struct PageFindings::RowInterner {
    PageFindings& store;

    template <auto P>
    void operator()(const detail::FindingsPoolColumn<P>&, std::string_view text) {
        store.scratchIDs_.push_back(store.writablePool(P).intern(text).rawValue);
    }
    // Needed because a std::string would otherwise match the catch-all below exactly, beat the
    // conversion to string_view, and push no id.
    template <auto P>
    void operator()(const detail::FindingsPoolColumn<P>& column, const std::string& text) {
        (*this)(column, std::string_view(text));
    }
    template <auto P>
    void operator()(const detail::FindingsPoolColumn<P>& column, const std::optional<std::string>& text) {
        // An absent text still takes its place in the list, as kNone; a present but empty one is
        // interned.
        if (text) (*this)(column, std::string_view(*text));
        else store.scratchIDs_.push_back(kNone);
    }
    template <auto P>
    void operator()(const detail::FindingsPoolColumn<P>& column, const detail::EmptyAsNone& text) {
        // Here empty text counts as absent, unlike in the overloads for plain and optional
        // strings.
        if (text.text.empty()) store.scratchIDs_.push_back(kNone);
        else (*this)(column, std::string_view(text.text));
    }
    template <class Column, class Value>
    void operator()(const Column&, const Value&) noexcept {}
};

struct PageFindings::RowWriter {
    PageFindings& store;
    // Place of the next unread id. It runs on across items and families, so one writer has to
    // serve the whole row.
    std::size_t nextID = 0;

    // The value is ignored because RowInterner has already turned it into an id.
    template <auto P, class Value>
    void operator()(detail::FindingsPoolColumn<P>& column, const Value&) noexcept {
        column.pushUnchecked(store.scratchIDs_[nextID++]);
    }
    // Offset and length are pushed together, which keeps the two halves of a text column equally
    // long.
    void operator()(detail::FindingsTextColumn& column, std::string_view text) noexcept {
        const Text t = store.appendToBlobUnchecked(text);
        column.offset.pushUnchecked(t.offset);
        column.length.pushUnchecked(t.length);
    }
    // Absent text is stored just like empty text, with length 0, so the two cannot be told apart
    // later.
    void operator()(detail::FindingsTextColumn& column, const std::optional<std::string>& text) noexcept {
        (*this)(column, text ? std::string_view(*text) : std::string_view());
    }
    // The element type is deduced from the column alone, so a value of another arithmetic type
    // converts instead of failing deduction.
    template <class T>
    void operator()(detail::GrowableColumn<T>& column, std::type_identity_t<T> value) noexcept {
        column.pushUnchecked(value);
    }
};

// A row is stored whole or not at all: refusals and allocation failures belong to the first three
// steps, and writeRow is noexcept. The byte sum from the check is reused for the reservation, so
// both rest on the same figure.
void PageFindings::appendRow(const PageFindingsRow& row) {
    const std::uint64_t blobBytes = checkRowFits(row);
    reserveRow(row, blobBytes);
    internRowTexts(row);
    writeRow(row);
    ++rowCount_;
    // A row with very many pooled texts should not pin its scratch space for the whole crawl.
    if (scratchIDs_.capacity() > 65'536) {
        // shrink_to_fit can only give back what lies beyond the size, so the ids are dropped
        // first.
        scratchIDs_.clear();
        scratchIDs_.shrink_to_fit();
    }
}

// Changes nothing in the store and returns the row's blob bytes after the cut, for reserveRow.
std::uint64_t PageFindings::checkRowFits(const PageFindingsRow& row) const {
    // 1. Refuse a row that the u32 positions cannot hold, before anything changes.
    if (static_cast<std::uint64_t>(rowCount_) >= kMaxPosition) {
        throw PageFindingsCapacityError("findings store holds 2^32 - 1 rows");
    }
    RowSizer sizer;
    forEachFamily(*this, [&](const auto& family) {
        using Family = std::remove_cvref_t<decltype(family)>;
        // Family::input is a pointer to the member of the row that holds this family's items, so
        // one lambda serves each family.
        const auto& items = row.*Family::input;
        if (!family.fits(items.size())) {
            // The error names the family by its first item column; the address is kept once set,
            // so later columns do not replace it.
            const void* first = nullptr;
            Family::forEachItemColumn(family, [&](const auto& column) { first = first ? first : &column; });
            throw PageFindingsCapacityError("too many items in " + std::string(columnName(first)));
        }
        for (const auto& item : items) Family::put(family, item, sizer);
    });
    // Reaching the limit exactly is allowed: with a limit of 100 and 90 bytes stored, a row of 10
    // bytes fits and one of 11 is refused.
    if (blob_.size() + sizer.blobBytes > blobLimit.load(std::memory_order_relaxed)) {
        throw PageFindingsCapacityError("findings blob passes 2^32 - 1 bytes");
    }
    return sizer.blobBytes;
}

void PageFindings::reserveRow(const PageFindingsRow& row, std::uint64_t blobBytes) {
    // 2. Room in every column; an allocation failure here changes no contents.
    forEachFamily(*this, [&](auto& family) {
        using Family = std::remove_cvref_t<decltype(family)>;
        family.ensureRoom((row.*Family::input).size());
    });
    grammarIssueCount_.ensureRoom(1);
    metaKeywordsCount_.ensureRoom(1);
    // checkRowFits has bounded this sum, and appendToBlobUnchecked uses up the room text by text.
    blob_.ensureRoom(static_cast<std::size_t>(blobBytes));
}

void PageFindings::internRowTexts(const PageFindingsRow& row) {
    // 3. Intern every pooled text in family and item order (the ids the pools hand out are
    // those of interning while appending); a new pool entry that ends up unused is harmless.
    scratchIDs_.clear();
    RowInterner interner{*this};
    forEachFamily(*this, [&](const auto& family) {
        using Family = std::remove_cvref_t<decltype(family)>;
        // The visiting order is the contract with writeRow. Two items with pooled fields A and B
        // leave A0, B0, A1, B1 in the list, and the writer takes them back in that order.
        for (const auto& item : row.*Family::input) Family::put(family, item, interner);
    });
}

void PageFindings::writeRow(const PageFindingsRow& row) noexcept {
    // 4. Write the row; nothing below allocates or throws.
    RowWriter writer{*this};
    forEachFamily(*this, [&](auto& family) {
        using Family = std::remove_cvref_t<decltype(family)>;
        const auto& items = row.*Family::input;
        // Called even when the row has no items in this family, since rowStart and rowCount need
        // one entry for each row.
        family.beginRowUnchecked(items.size());
        for (const auto& item : items) Family::put(family, item, writer);
    });
    // Clamped because a bare cast would wrap: 70,000 is stored as 65,535 instead of 4,464, and a
    // negative count as 0.
    grammarIssueCount_.pushUnchecked(static_cast<std::uint16_t>(std::clamp<std::int64_t>(row.grammarIssues, 0, 65'535)));
    // The same at 8 bits: 300 is stored as 255, not 44.
    metaKeywordsCount_.pushUnchecked(static_cast<std::uint8_t>(std::clamp<std::int64_t>(row.metaKeywordsCount, 0, 255)));
}

// ---- Reading ----

std::string PageFindings::blobText(std::uint32_t offset, std::uint16_t length) const {
    // The sum is done in 64 bits so that a damaged offset cannot wrap past the test; 4,294,967,290
    // plus 10 would be 4 in 32 bits. A range outside the blob reads as empty.
    if (length == 0 || static_cast<std::uint64_t>(offset) + length > blob_.size()) return {};
    return core::text::decodeUTF8Lossy(std::span<const std::uint8_t>(blob_.data() + offset, length));
}

// Length 0 means no value here, so a text that was present but empty when appended also comes back
// as nullopt.
std::optional<std::string> PageFindings::optionalBlobText(std::uint32_t offset, std::uint16_t length) const {
    if (length == 0 || static_cast<std::uint64_t>(offset) + length > blob_.size()) return std::nullopt;
    return core::text::decodeUTF8Lossy(std::span<const std::uint8_t>(blob_.data() + offset, length));
}

// Flattens an id that the pool cannot resolve to empty text; optionalPoolText passes the missing
// value on to the caller.
std::string PageFindings::poolText(FindingsPool which, std::uint32_t id) const {
    return pool(which).string(core::InternID{id}).value_or(std::string());
}

std::optional<std::string> PageFindings::optionalPoolText(FindingsPool which, std::uint32_t id) const {
    return pool(which).string(core::InternID{id});
}

// Reads item i's texts for a family's `get`; the range is inside every child column.
struct PageFindings::ItemReader {
    const PageFindings& store;

    std::string text(const detail::FindingsTextColumn& c, std::size_t i) const {
        return store.blobText(c.offset[i], c.length[i]);
    }
    std::optional<std::string> optionalText(const detail::FindingsTextColumn& c, std::size_t i) const {
        return store.optionalBlobText(c.offset[i], c.length[i]);
    }
    // The pool comes from the column's type, so an id cannot be looked up in another family's pool
    // by mistake.
    template <auto P>
    std::string pooled(const detail::FindingsPoolColumn<P>& c, std::size_t i) const {
        return store.poolText(P, c[i]);
    }
    template <auto P>
    std::optional<std::string> optionalPooled(const detail::FindingsPoolColumn<P>& c, std::size_t i) const {
        return store.optionalPoolText(P, c[i]);
    }
};

// Rebuilds a row's items in stored order by calling the family's get for each index in the row's
// range.
template <class Family>
auto PageFindings::readRow(const Family& family, URLID row) const {
    const ItemReader reader{*this};
    const detail::FindingsItemRange r = family.rowItems(row.rawValue);
    // The call inside decltype is never evaluated; it only supplies the element type, so item 0
    // need not exist.
    std::vector<decltype(family.get(0, reader))> out;
    out.reserve(r.count);
    for (std::size_t i = r.begin; i < r.begin + r.count; ++i) out.push_back(family.get(i, reader));
    return out;
}

// The readers below each bind one family to its public result type. readRow returns auto, so its
// definition has to stay above them.
std::vector<HreflangInput> PageFindings::hreflangAlternates(URLID row) const { return readRow(hreflang_, row); }
std::vector<HeadIssueInput> PageFindings::headIssues(URLID row) const { return readRow(headIssue_, row); }
std::vector<UncrawlableLinkInput> PageFindings::uncrawlableLinks(URLID row) const {
    return readRow(uncrawlable_, row);
}
std::vector<FormIssueInput> PageFindings::formIssues(URLID row) const { return readRow(formIssue_, row); }
std::vector<InsecureResourceInput> PageFindings::insecureResources(URLID row) const {
    return readRow(insecureResource_, row);
}
std::vector<ImageFindingInput> PageFindings::images(URLID row) const { return readRow(image_, row); }
std::vector<std::string> PageFindings::pdfLinks(URLID row) const { return readRow(pdfLink_, row); }
std::vector<CookieFindingInput> PageFindings::cookies(URLID row) const { return readRow(cookie_, row); }
std::vector<CustomFindingInput> PageFindings::customFindings(URLID row) const { return readRow(custom_, row); }
std::vector<StructuredDataInput> PageFindings::structuredDataIssues(URLID row) const {
    return readRow(structured_, row);
}
std::vector<std::string> PageFindings::structuredDataTypes(URLID row) const { return readRow(structuredType_, row); }
std::vector<AccessibilityInput> PageFindings::accessibilityIssues(URLID row) const { return readRow(a11y_, row); }
std::vector<MisspellingInput> PageFindings::misspelledWords(URLID row) const { return readRow(misspelled_, row); }
std::vector<ContentQualityIssueKind> PageFindings::contentQualityIssues(URLID row) const {
    return readRow(contentQuality_, row);
}
std::vector<AxeViolationInput> PageFindings::axeViolations(URLID row) const { return readRow(axe_, row); }

PageFindings::MemoryReport PageFindings::memoryReport() const noexcept {
    MemoryReport report;
// Expands to one addition for each listed column. A column added to the list is thus counted here
// and named by columnName without further edits.
#define TESSEL_PAGE_FINDINGS_BYTES(name, T, column) report.fixedColumns += bytesOf(column);
    TESSEL_PAGE_FINDINGS_COLUMNS(TESSEL_PAGE_FINDINGS_BYTES)
#undef TESSEL_PAGE_FINDINGS_BYTES
    report.blob = bytesOf(blob_);
    report.hreflangTagPool = hreflangTagPool().byteSize();
    report.tagNamePool = tagNamePool().byteSize();
    report.imageAttrPool = imageAttrPool().byteSize();
    report.cookieAttrPool = cookieAttrPool().byteSize();
    report.customNamePool = customNamePool().byteSize();
    report.schemaNamePool = schemaNamePool().byteSize();
    report.misspelledWordPool = misspelledWordPool().byteSize();
    report.axeRulePool = axeRulePool().byteSize();
    return report;
}

// ---- Consistency ----

namespace {

// Collector with a fixed capacity that the scans share. add drops what exceeds the limit, so
// callers that ignore its result still cannot overfill the list.
class ProblemList {
public:
    explicit ProblemList(std::size_t limit) : limit_(limit) {}
    // False once the list is full, so that the scans stop early.
    bool add(PageFindingsProblem::Kind kind, std::string_view column, std::int64_t index) {
        if (problems_.size() < limit_) problems_.push_back({kind, column, index});
        return problems_.size() < limit_;
    }
    bool full() const noexcept { return problems_.size() >= limit_; }
    // Moves the entries out, so it belongs at the very end of the checks.
    std::vector<PageFindingsProblem> take() { return std::move(problems_); }

private:
    std::size_t limit_;
    std::vector<PageFindingsProblem> problems_;
};

void checkTexts(ProblemList& problems, std::size_t blobSize, std::string_view offsetsName,
                const detail::FindingsTextColumn& text) {
    // Stops at the shorter half; consistencyProblems reports unequal column lengths separately.
    const std::size_t n = std::min(text.offset.size(), text.length.size());
    for (std::size_t i = 0; i < n && !problems.full(); ++i) {
        const std::uint64_t offset = text.offset[i];
        const std::uint64_t length = text.length[i];
        // Mirrors what appendToBlobUnchecked writes. In a blob of 100 bytes, offset 95 with length
        // 5 passes and length 6 is reported, as is length 0 at offset 95.
        if ((length == 0 && offset != 0) || offset + length > blobSize) {
            problems.add(PageFindingsProblem::Kind::textRange, offsetsName, static_cast<std::int64_t>(i));
        }
    }
}

void checkIDs(ProblemList& problems, const core::InternPool& pool, std::string_view name,
              const detail::GrowableColumn<std::uint32_t>& ids) {
    // Valid ids lie below the pool's entry count; kNone marks an absent text and is skipped in the
    // loop.
    const auto known = static_cast<std::uint64_t>(pool.count());
    for (std::size_t i = 0; i < ids.size() && !problems.full(); ++i) {
        const std::uint32_t id = ids[i];
        if (id != kNone && id >= known) {
            problems.add(PageFindingsProblem::Kind::unknownID, name, static_cast<std::int64_t>(i));
        }
    }
}

}  // namespace

// Reports up to limit problems in a fixed order: per-row columns, then each family's lengths and
// row ranges, then texts, then ids. A small limit may therefore be spent before the later checks
// run.
std::vector<PageFindingsProblem> PageFindings::consistencyProblems(std::size_t limit) const {
    ProblemList problems(limit);
    if (limit == 0) return {};
    // A negative stored row count is treated as 0, so the unsigned comparisons below do not see a
    // huge number.
    const std::uint64_t rows = static_cast<std::uint64_t>(std::max<std::int64_t>(rowCount_, 0));
    if (grammarIssueCount_.size() != rows) problems.add(PageFindingsProblem::Kind::columnLength, "grammarIssueCount", -1);
    if (metaKeywordsCount_.size() != rows) problems.add(PageFindingsProblem::Kind::columnLength, "metaKeywordsCount", -1);

    // Each family's per-row columns against its items: child columns of one length, every
    // row's range inside the items, rows in ascending order without overlap.
    forEachFamily(*this, [&](const auto& family) {
        using Family = std::remove_cvref_t<decltype(family)>;
        // The lambda receives the store's own family by reference, which is what lets columnName
        // recognise the address.
        const std::string_view startsName = columnName(&family.rowStart);
        if (family.rowStart.size() != rows) problems.add(PageFindingsProblem::Kind::columnLength, startsName, -1);
        if (family.rowCount.size() != rows) {
            problems.add(PageFindingsProblem::Kind::columnLength, columnName(&family.rowCount), -1);
        }
        // The family's item count is the yardstick; each item column that differs from it gets an
        // entry of its own.
        const std::size_t first = family.itemCount();
        Family::forEachItemColumn(family, [&](const auto& column) {
            if (column.size() != first) problems.add(PageFindingsProblem::Kind::columnLength, columnName(&column), -1);
        });
        const std::size_t items = family.readableItemCount();
        // With unequal per-row columns, only rows that have both a start and a count can be
        // judged.
        const std::size_t n = std::min(family.rowStart.size(), family.rowCount.size());
        std::uint64_t previousEnd = 0;
        for (std::size_t r = 0; r < n && !problems.full(); ++r) {
            const std::uint64_t begin = family.rowStart[r];
            const std::uint64_t end = begin + family.rowCount[r];
            // For ranges 0 to 3, 3 to 3 and 2 to 4, the third is reported because it begins before
            // 3. Gaps between rows pass.
            if (end > items || begin < previousEnd) {
                problems.add(PageFindingsProblem::Kind::rowRange, startsName, static_cast<std::int64_t>(r));
            }
            // Keeps the furthest end so far, so a damaged row with a low end cannot hide an
            // overlap in the rows after it.
            previousEnd = std::max(previousEnd, end);
        }
    });

    // Texts inside the blob, then ids inside their pools.
    forEachFamily(*this, [&](const auto& family) {
        using Family = std::remove_cvref_t<decltype(family)>;
        Family::forEachChild(family, [&](const auto& child) {
            // Decided at compile time, since checkTexts does not compile for children of other
            // types.
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(child)>, detail::FindingsTextColumn>) {
                checkTexts(problems, blob_.size(), columnName(&child.offset), child);
            }
        });
    });
    forEachFamily(*this, [&](const auto& family) {
        using Family = std::remove_cvref_t<decltype(family)>;
        Family::forEachChild(family, [&](const auto& child) {
            using Child = std::remove_cvref_t<decltype(child)>;
            // Child::pool ties the column to its pool, so its ids are measured against the pool
            // they are read from.
            if constexpr (detail::isFindingsPoolColumn<Child>) {
                checkIDs(problems, pool(Child::pool), columnName(&child), child);
            }
        });
    });
    return problems.take();
}

}  // namespace tessel::store
