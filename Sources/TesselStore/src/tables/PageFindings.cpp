#include "TesselStore/PageFindings.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <limits>

#include "PageFindingsLimits.h"
#include <TesselCore/Text.h>

namespace tessel::store {

namespace {

constexpr std::int64_t kBuildPoolReserve = 1'048'576;
constexpr std::uint64_t kMaxPosition = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kNone = core::InternID::none.rawValue;
std::atomic<std::uint64_t> blobLimit{kMaxPosition};

}  // namespace

namespace detail {
std::uint64_t exchangeFindingsBlobLimit(std::uint64_t bytes) noexcept {
    return blobLimit.exchange(bytes == 0 ? kMaxPosition : std::min(bytes, kMaxPosition));
}
}  // namespace detail

namespace {

std::size_t cutLength(std::size_t bytes) noexcept {
    return std::min<std::size_t>(bytes, PageFindings::maxStoredTextBytes);
}
std::size_t cutLength(const std::optional<std::string>& text) noexcept { return text ? cutLength(text->size()) : 0; }

std::uint16_t cappedCount(std::size_t n) noexcept {
    return static_cast<std::uint16_t>(std::min<std::size_t>(n, PageFindings::maxRowCount));
}

template <class T>
std::int64_t bytesOf(const detail::GrowableColumn<T>& column) noexcept {
    return static_cast<std::int64_t>(column.capacity() * sizeof(T));
}

// The items a row's start and count select, kept inside every child column of the family.
struct ItemRange {
    std::size_t begin = 0;
    std::size_t count = 0;
};

template <class... Children>
ItemRange rowItems(const detail::GrowableColumn<std::uint32_t>& starts,
                   const detail::GrowableColumn<std::uint16_t>& counts, URLID row,
                   const Children&... children) noexcept {
    const std::size_t r = row.rawValue;
    if (r >= starts.size() || r >= counts.size()) return {};
    const std::size_t items = std::min({children.size()...});
    const std::size_t begin = starts[r];
    if (begin >= items) return {};
    return {begin, std::min<std::size_t>(counts[r], items - begin)};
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
    return {};
}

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
    if (rows <= 0) return;
    const auto n = static_cast<std::size_t>(rows);
    for (auto* c : {&hreflangRowStart_, &headIssueRowStart_, &uncrawlableRowStart_, &formIssueRowStart_,
                    &insecureResourceRowStart_, &imageRowStart_, &pdfLinkRowStart_, &cookieRowStart_,
                    &customRowStart_, &structuredRowStart_, &structuredFoundTypeRowStart_, &a11yRowStart_,
                    &misspelledRowStart_, &contentQualityRowStart_, &axeRowStart_}) {
        c->reserve(n);
    }
    for (auto* c : {&hreflangRowCount_, &headIssueRowCount_, &uncrawlableRowCount_, &formIssueRowCount_,
                    &insecureResourceRowCount_, &imageRowCount_, &pdfLinkRowCount_, &cookieRowCount_,
                    &customRowCount_, &structuredRowCount_, &structuredFoundTypeRowCount_, &a11yRowCount_,
                    &misspelledRowCount_, &contentQualityRowCount_, &axeRowCount_, &grammarIssueCount_}) {
        c->reserve(n);
    }
    metaKeywordsCount_.reserve(n);
}

const core::InternPool& PageFindings::pool(FindingsPool which) const noexcept {
    const auto i = static_cast<std::size_t>(which);
    return loadedPools_[i] ? *loadedPools_[i] : buildPools_[i];
}

core::InternPool& PageFindings::writablePool(FindingsPool which) noexcept {
    const auto i = static_cast<std::size_t>(which);
    return loadedPools_[i] ? *loadedPools_[i] : buildPools_[i];
}

PageFindings::Text PageFindings::appendToBlobUnchecked(std::string_view text) noexcept {
    if (text.empty()) return {0, 0};
    const auto offset = static_cast<std::uint32_t>(blob_.size());
    const std::size_t length = cutLength(text.size());
    blob_.appendUnchecked(reinterpret_cast<const std::uint8_t*>(text.data()), length);
    return {offset, static_cast<std::uint16_t>(length)};
}

void PageFindings::appendRow(const PageFindingsRow& row) {
    const std::uint64_t blobBytes = checkRowFits(row);
    reserveRow(row, blobBytes);
    internRowTexts(row);
    writeRow(row);
    ++rowCount_;
    // A row with very many pooled texts should not pin its scratch space for the whole crawl.
    if (scratchIDs_.capacity() > 65'536) {
        scratchIDs_.clear();
        scratchIDs_.shrink_to_fit();
    }
}


std::uint64_t PageFindings::checkRowFits(const PageFindingsRow& row) const {
    // 1. Refuse a row that the u32 positions cannot hold, before anything changes.
    if (static_cast<std::uint64_t>(rowCount_) >= kMaxPosition) {
        throw PageFindingsCapacityError("findings store holds 2^32 - 1 rows");
    }
    auto checkItems = [](std::size_t items, std::size_t added, const char* family) {
        if (static_cast<std::uint64_t>(items) + added > kMaxPosition) {
            throw PageFindingsCapacityError(std::string("too many items in ") + family);
        }
    };
    checkItems(hreflangTagID_.size(), row.hreflang.size(), "hreflangTagID");
    checkItems(headIssueKind_.size(), row.headIssues.size(), "headIssueKind");
    checkItems(uncrawlableKind_.size(), row.uncrawlableLinks.size(), "uncrawlableKind");
    checkItems(formIssueKind_.size(), row.formIssues.size(), "formIssueKind");
    checkItems(insecureResourceKind_.size(), row.insecureResources.size(), "insecureResourceKind");
    checkItems(imageFlags_.size(), row.images.size(), "imageFlags");
    checkItems(pdfLinkURLOffset_.size(), row.pdfLinks.size(), "pdfLinkURLOffset");
    checkItems(cookieNameID_.size(), row.cookies.size(), "cookieNameID");
    checkItems(customNameID_.size(), row.customFindings.size(), "customNameID");
    checkItems(structuredKind_.size(), row.structuredData.size(), "structuredKind");
    checkItems(structuredFoundTypeID_.size(), row.structuredTypes.size(), "structuredFoundTypeID");
    checkItems(a11yKind_.size(), row.accessibility.size(), "a11yKind");
    checkItems(misspelledWordID_.size(), row.misspellings.size(), "misspelledWordID");
    checkItems(contentQualityKind_.size(), row.contentQuality.size(), "contentQualityKind");
    checkItems(axeRuleID_.size(), row.axeViolations.size(), "axeRuleID");

    std::uint64_t blobBytes = 0;
    for (const auto& x : row.hreflang) blobBytes += cutLength(x.url.size());
    for (const auto& x : row.uncrawlableLinks) blobBytes += cutLength(x.value);
    for (const auto& x : row.formIssues) blobBytes += cutLength(x.action);
    for (const auto& x : row.insecureResources) blobBytes += cutLength(x.url.size());
    for (const auto& x : row.images) blobBytes += cutLength(x.src);
    for (const auto& x : row.pdfLinks) blobBytes += cutLength(x.size());
    for (const auto& x : row.customFindings) blobBytes += cutLength(x.value);
    for (const auto& x : row.accessibility) blobBytes += cutLength(x.element.size());
    if (blob_.size() + blobBytes > blobLimit.load(std::memory_order_relaxed)) {
        throw PageFindingsCapacityError("findings blob passes 2^32 - 1 bytes");
    }
    return blobBytes;
}

void PageFindings::reserveRow(const PageFindingsRow& row, std::uint64_t blobBytes) {
    // 2. Room in every column; an allocation failure here changes no contents.
    auto room = [](std::size_t n, auto&... columns) { (columns.ensureRoom(n), ...); };
    room(1, hreflangRowStart_, hreflangRowCount_, headIssueRowStart_, headIssueRowCount_, uncrawlableRowStart_,
         uncrawlableRowCount_, formIssueRowStart_, formIssueRowCount_, insecureResourceRowStart_,
         insecureResourceRowCount_, imageRowStart_, imageRowCount_, pdfLinkRowStart_, pdfLinkRowCount_,
         cookieRowStart_, cookieRowCount_, customRowStart_, customRowCount_, structuredRowStart_, structuredRowCount_,
         structuredFoundTypeRowStart_, structuredFoundTypeRowCount_, a11yRowStart_, a11yRowCount_,
         misspelledRowStart_, misspelledRowCount_, grammarIssueCount_, metaKeywordsCount_, contentQualityRowStart_,
         contentQualityRowCount_, axeRowStart_, axeRowCount_);
    room(row.hreflang.size(), hreflangTagID_, hreflangURLOffset_, hreflangURLLength_);
    room(row.headIssues.size(), headIssueKind_, headIssueTagID_);
    room(row.uncrawlableLinks.size(), uncrawlableKind_, uncrawlableTagID_, uncrawlableValueOffset_,
         uncrawlableValueLength_);
    room(row.formIssues.size(), formIssueKind_, formIssueActionOffset_, formIssueActionLength_);
    room(row.insecureResources.size(), insecureResourceKind_, insecureResourceURLOffset_, insecureResourceURLLength_);
    room(row.images.size(), imageFlags_, imageSrcOffset_, imageSrcLength_, imageLoadingID_, imageFormatID_,
         imageNaturalWidth_, imageNaturalHeight_, imageRenderedWidth_, imageRenderedHeight_);
    room(row.pdfLinks.size(), pdfLinkURLOffset_, pdfLinkURLLength_);
    room(row.cookies.size(), cookieNameID_, cookieSameSiteID_, cookieFlags_);
    room(row.customFindings.size(), customNameID_, customValueOffset_, customValueLength_, customMatchCount_,
         customFlags_);
    room(row.structuredData.size(), structuredKind_, structuredTypeID_, structuredPropertyID_, structuredFeatureID_);
    room(row.structuredTypes.size(), structuredFoundTypeID_);
    room(row.accessibility.size(), a11yKind_, a11yElementOffset_, a11yElementLength_);
    room(row.misspellings.size(), misspelledWordID_, misspelledCount_);
    room(row.contentQuality.size(), contentQualityKind_);
    room(row.axeViolations.size(), axeRuleID_, axeImpact_);
    room(static_cast<std::size_t>(blobBytes), blob_);
}

void PageFindings::internRowTexts(const PageFindingsRow& row) {
    // 3. Intern every pooled text in family and item order (the ids the pools hand out are
    // those of interning while appending); a new pool entry that ends up unused is harmless.
    scratchIDs_.clear();
    auto intern = [this](FindingsPool p, std::string_view text) {
        scratchIDs_.push_back(writablePool(p).intern(text).rawValue);
    };
    auto internOptional = [&](FindingsPool p, const std::optional<std::string>& text) {
        if (text) intern(p, *text);
        else scratchIDs_.push_back(kNone);
    };
    auto internNonEmpty = [&](FindingsPool p, const std::string& text) {
        if (text.empty()) scratchIDs_.push_back(kNone);
        else intern(p, text);
    };
    for (const auto& x : row.hreflang) intern(FindingsPool::hreflangTagPool, x.hreflang);
    for (const auto& x : row.headIssues) internOptional(FindingsPool::tagNamePool, x.tagName);
    for (const auto& x : row.uncrawlableLinks) internOptional(FindingsPool::tagNamePool, x.tagName);
    for (const auto& x : row.images) {
        internOptional(FindingsPool::imageAttrPool, x.loading);
        internOptional(FindingsPool::imageAttrPool, x.format);
    }
    for (const auto& x : row.cookies) {
        intern(FindingsPool::cookieAttrPool, x.name);
        internOptional(FindingsPool::cookieAttrPool, x.sameSite);
    }
    for (const auto& x : row.customFindings) intern(FindingsPool::customNamePool, x.name);
    for (const auto& x : row.structuredData) {
        internNonEmpty(FindingsPool::schemaNamePool, x.type);
        internNonEmpty(FindingsPool::schemaNamePool, x.property);
        internNonEmpty(FindingsPool::schemaNamePool, x.feature);
    }
    for (const auto& x : row.structuredTypes) intern(FindingsPool::schemaNamePool, x);
    for (const auto& x : row.misspellings) intern(FindingsPool::misspelledWordPool, x.word);
    for (const auto& x : row.axeViolations) intern(FindingsPool::axeRulePool, x.rule);
}

void PageFindings::writeRow(const PageFindingsRow& row) noexcept {
    // 4. Write the row; nothing below allocates or throws.
    std::size_t id = 0;
    auto nextID = [&]() noexcept { return scratchIDs_[id++]; };
    auto rowHeader = [](detail::GrowableColumn<std::uint32_t>& starts, detail::GrowableColumn<std::uint16_t>& counts,
                        std::size_t items, std::size_t n) noexcept {
        starts.pushUnchecked(static_cast<std::uint32_t>(items));
        counts.pushUnchecked(cappedCount(n));
    };
    auto pushText = [this](detail::GrowableColumn<std::uint32_t>& offsets,
                           detail::GrowableColumn<std::uint16_t>& lengths, std::string_view text) noexcept {
        const Text t = appendToBlobUnchecked(text);
        offsets.pushUnchecked(t.offset);
        lengths.pushUnchecked(t.length);
    };
    auto optionalView = [](const std::optional<std::string>& text) noexcept {
        return text ? std::string_view(*text) : std::string_view();
    };

    rowHeader(hreflangRowStart_, hreflangRowCount_, hreflangTagID_.size(), row.hreflang.size());
    for (const auto& x : row.hreflang) {
        hreflangTagID_.pushUnchecked(nextID());
        pushText(hreflangURLOffset_, hreflangURLLength_, x.url);
    }

    rowHeader(headIssueRowStart_, headIssueRowCount_, headIssueKind_.size(), row.headIssues.size());
    for (const auto& x : row.headIssues) {
        headIssueKind_.pushUnchecked(static_cast<std::uint8_t>(x.kind));
        headIssueTagID_.pushUnchecked(nextID());
    }

    rowHeader(uncrawlableRowStart_, uncrawlableRowCount_, uncrawlableKind_.size(), row.uncrawlableLinks.size());
    for (const auto& x : row.uncrawlableLinks) {
        uncrawlableKind_.pushUnchecked(static_cast<std::uint8_t>(x.kind));
        uncrawlableTagID_.pushUnchecked(nextID());
        pushText(uncrawlableValueOffset_, uncrawlableValueLength_, optionalView(x.value));
    }

    rowHeader(formIssueRowStart_, formIssueRowCount_, formIssueKind_.size(), row.formIssues.size());
    for (const auto& x : row.formIssues) {
        formIssueKind_.pushUnchecked(static_cast<std::uint8_t>(x.kind));
        pushText(formIssueActionOffset_, formIssueActionLength_, optionalView(x.action));
    }

    rowHeader(insecureResourceRowStart_, insecureResourceRowCount_, insecureResourceKind_.size(),
              row.insecureResources.size());
    for (const auto& x : row.insecureResources) {
        insecureResourceKind_.pushUnchecked(static_cast<std::uint8_t>(x.kind));
        pushText(insecureResourceURLOffset_, insecureResourceURLLength_, x.url);
    }

    rowHeader(imageRowStart_, imageRowCount_, imageFlags_.size(), row.images.size());
    for (const auto& x : row.images) {
        imageFlags_.pushUnchecked(x.flags.rawValue);
        pushText(imageSrcOffset_, imageSrcLength_, optionalView(x.src));
        imageLoadingID_.pushUnchecked(nextID());
        imageFormatID_.pushUnchecked(nextID());
        imageNaturalWidth_.pushUnchecked(x.size.naturalWidth);
        imageNaturalHeight_.pushUnchecked(x.size.naturalHeight);
        imageRenderedWidth_.pushUnchecked(x.size.renderedWidth);
        imageRenderedHeight_.pushUnchecked(x.size.renderedHeight);
    }

    rowHeader(pdfLinkRowStart_, pdfLinkRowCount_, pdfLinkURLOffset_.size(), row.pdfLinks.size());
    for (const auto& x : row.pdfLinks) pushText(pdfLinkURLOffset_, pdfLinkURLLength_, x);

    rowHeader(cookieRowStart_, cookieRowCount_, cookieNameID_.size(), row.cookies.size());
    for (const auto& x : row.cookies) {
        cookieNameID_.pushUnchecked(nextID());
        cookieSameSiteID_.pushUnchecked(nextID());
        cookieFlags_.pushUnchecked(x.flags.rawValue);
    }

    rowHeader(customRowStart_, customRowCount_, customNameID_.size(), row.customFindings.size());
    for (const auto& x : row.customFindings) {
        customNameID_.pushUnchecked(nextID());
        pushText(customValueOffset_, customValueLength_, optionalView(x.value));
        customMatchCount_.pushUnchecked(static_cast<std::uint32_t>(
            std::clamp<std::int64_t>(x.matchCount, 0, std::numeric_limits<std::uint32_t>::max())));
        customFlags_.pushUnchecked(x.flags.rawValue);
    }

    rowHeader(structuredRowStart_, structuredRowCount_, structuredKind_.size(), row.structuredData.size());
    for (const auto& x : row.structuredData) {
        structuredKind_.pushUnchecked(static_cast<std::uint8_t>(x.kind));
        structuredTypeID_.pushUnchecked(nextID());
        structuredPropertyID_.pushUnchecked(nextID());
        structuredFeatureID_.pushUnchecked(nextID());
    }

    rowHeader(structuredFoundTypeRowStart_, structuredFoundTypeRowCount_, structuredFoundTypeID_.size(),
              row.structuredTypes.size());
    for (std::size_t i = 0; i < row.structuredTypes.size(); ++i) structuredFoundTypeID_.pushUnchecked(nextID());

    rowHeader(a11yRowStart_, a11yRowCount_, a11yKind_.size(), row.accessibility.size());
    for (const auto& x : row.accessibility) {
        a11yKind_.pushUnchecked(static_cast<std::uint8_t>(x.kind));
        pushText(a11yElementOffset_, a11yElementLength_, x.element);
    }

    rowHeader(misspelledRowStart_, misspelledRowCount_, misspelledWordID_.size(), row.misspellings.size());
    for (const auto& x : row.misspellings) {
        misspelledWordID_.pushUnchecked(nextID());
        misspelledCount_.pushUnchecked(static_cast<std::uint16_t>(std::clamp<std::int64_t>(x.count, 0, 65'535)));
    }

    grammarIssueCount_.pushUnchecked(static_cast<std::uint16_t>(std::clamp<std::int64_t>(row.grammarIssues, 0, 65'535)));
    metaKeywordsCount_.pushUnchecked(static_cast<std::uint8_t>(std::clamp<std::int64_t>(row.metaKeywordsCount, 0, 255)));

    rowHeader(contentQualityRowStart_, contentQualityRowCount_, contentQualityKind_.size(), row.contentQuality.size());
    for (const auto& x : row.contentQuality) contentQualityKind_.pushUnchecked(static_cast<std::uint8_t>(x.kind));

    rowHeader(axeRowStart_, axeRowCount_, axeRuleID_.size(), row.axeViolations.size());
    for (const auto& x : row.axeViolations) {
        axeRuleID_.pushUnchecked(nextID());
        axeImpact_.pushUnchecked(static_cast<std::uint8_t>(x.impact));
    }
}

// Reading

std::string PageFindings::blobText(std::uint32_t offset, std::uint16_t length) const {
    if (length == 0 || static_cast<std::uint64_t>(offset) + length > blob_.size()) return {};
    return core::text::decodeUTF8Lossy(std::span<const std::uint8_t>(blob_.data() + offset, length));
}

std::optional<std::string> PageFindings::optionalBlobText(std::uint32_t offset, std::uint16_t length) const {
    if (length == 0 || static_cast<std::uint64_t>(offset) + length > blob_.size()) return std::nullopt;
    return core::text::decodeUTF8Lossy(std::span<const std::uint8_t>(blob_.data() + offset, length));
}

std::string PageFindings::poolText(FindingsPool which, std::uint32_t id) const {
    return pool(which).string(core::InternID{id}).value_or(std::string());
}

std::optional<std::string> PageFindings::optionalPoolText(FindingsPool which, std::uint32_t id) const {
    return pool(which).string(core::InternID{id});
}

std::vector<HreflangInput> PageFindings::hreflangAlternates(URLID row) const {
    const ItemRange r =
        rowItems(hreflangRowStart_, hreflangRowCount_, row, hreflangTagID_, hreflangURLOffset_, hreflangURLLength_);
    std::vector<HreflangInput> out;
    out.reserve(r.count);
    for (std::size_t i = r.begin; i < r.begin + r.count; ++i) {
        out.push_back({poolText(FindingsPool::hreflangTagPool, hreflangTagID_[i]),
                       blobText(hreflangURLOffset_[i], hreflangURLLength_[i])});
    }
    return out;
}

std::vector<HeadIssueInput> PageFindings::headIssues(URLID row) const {
    const ItemRange r = rowItems(headIssueRowStart_, headIssueRowCount_, row, headIssueKind_, headIssueTagID_);
    std::vector<HeadIssueInput> out;
    out.reserve(r.count);
    for (std::size_t i = r.begin; i < r.begin + r.count; ++i) {
        out.push_back({headIssueKindFromStored(headIssueKind_[i]),
                       optionalPoolText(FindingsPool::tagNamePool, headIssueTagID_[i])});
    }
    return out;
}

std::vector<UncrawlableLinkInput> PageFindings::uncrawlableLinks(URLID row) const {
    const ItemRange r = rowItems(uncrawlableRowStart_, uncrawlableRowCount_, row, uncrawlableKind_, uncrawlableTagID_,
                                 uncrawlableValueOffset_, uncrawlableValueLength_);
    std::vector<UncrawlableLinkInput> out;
    out.reserve(r.count);
    for (std::size_t i = r.begin; i < r.begin + r.count; ++i) {
        out.push_back({uncrawlableLinkKindFromStored(uncrawlableKind_[i]),
                       optionalPoolText(FindingsPool::tagNamePool, uncrawlableTagID_[i]),
                       optionalBlobText(uncrawlableValueOffset_[i], uncrawlableValueLength_[i])});
    }
    return out;
}

std::vector<FormIssueInput> PageFindings::formIssues(URLID row) const {
    const ItemRange r = rowItems(formIssueRowStart_, formIssueRowCount_, row, formIssueKind_, formIssueActionOffset_,
                                 formIssueActionLength_);
    std::vector<FormIssueInput> out;
    out.reserve(r.count);
    for (std::size_t i = r.begin; i < r.begin + r.count; ++i) {
        out.push_back({formIssueKindFromStored(formIssueKind_[i]),
                       optionalBlobText(formIssueActionOffset_[i], formIssueActionLength_[i])});
    }
    return out;
}

std::vector<InsecureResourceInput> PageFindings::insecureResources(URLID row) const {
    const ItemRange r = rowItems(insecureResourceRowStart_, insecureResourceRowCount_, row, insecureResourceKind_,
                                 insecureResourceURLOffset_, insecureResourceURLLength_);
    std::vector<InsecureResourceInput> out;
    out.reserve(r.count);
    for (std::size_t i = r.begin; i < r.begin + r.count; ++i) {
        out.push_back({LinkGraph::kindFromStored(insecureResourceKind_[i]),
                       blobText(insecureResourceURLOffset_[i], insecureResourceURLLength_[i])});
    }
    return out;
}

std::vector<ImageFindingInput> PageFindings::images(URLID row) const {
    const ItemRange r = rowItems(imageRowStart_, imageRowCount_, row, imageFlags_, imageSrcOffset_, imageSrcLength_,
                                 imageLoadingID_, imageFormatID_, imageNaturalWidth_, imageNaturalHeight_,
                                 imageRenderedWidth_, imageRenderedHeight_);
    std::vector<ImageFindingInput> out;
    out.reserve(r.count);
    for (std::size_t i = r.begin; i < r.begin + r.count; ++i) {
        out.push_back({optionalBlobText(imageSrcOffset_[i], imageSrcLength_[i]), ImageFlags(imageFlags_[i]),
                       optionalPoolText(FindingsPool::imageAttrPool, imageLoadingID_[i]),
                       optionalPoolText(FindingsPool::imageAttrPool, imageFormatID_[i]),
                       ImageSize{imageNaturalWidth_[i], imageNaturalHeight_[i], imageRenderedWidth_[i],
                                 imageRenderedHeight_[i]}});
    }
    return out;
}

std::vector<std::string> PageFindings::pdfLinks(URLID row) const {
    const ItemRange r = rowItems(pdfLinkRowStart_, pdfLinkRowCount_, row, pdfLinkURLOffset_, pdfLinkURLLength_);
    std::vector<std::string> out;
    out.reserve(r.count);
    for (std::size_t i = r.begin; i < r.begin + r.count; ++i) {
        out.push_back(blobText(pdfLinkURLOffset_[i], pdfLinkURLLength_[i]));
    }
    return out;
}

std::vector<CookieFindingInput> PageFindings::cookies(URLID row) const {
    const ItemRange r =
        rowItems(cookieRowStart_, cookieRowCount_, row, cookieNameID_, cookieSameSiteID_, cookieFlags_);
    std::vector<CookieFindingInput> out;
    out.reserve(r.count);
    for (std::size_t i = r.begin; i < r.begin + r.count; ++i) {
        out.push_back({poolText(FindingsPool::cookieAttrPool, cookieNameID_[i]),
                       optionalPoolText(FindingsPool::cookieAttrPool, cookieSameSiteID_[i]),
                       CookieFlags(cookieFlags_[i])});
    }
    return out;
}

std::vector<CustomFindingInput> PageFindings::customFindings(URLID row) const {
    const ItemRange r = rowItems(customRowStart_, customRowCount_, row, customNameID_, customValueOffset_,
                                 customValueLength_, customMatchCount_, customFlags_);
    std::vector<CustomFindingInput> out;
    out.reserve(r.count);
    for (std::size_t i = r.begin; i < r.begin + r.count; ++i) {
        out.push_back({poolText(FindingsPool::customNamePool, customNameID_[i]),
                       optionalBlobText(customValueOffset_[i], customValueLength_[i]),
                       static_cast<std::int64_t>(customMatchCount_[i]), CustomFindingFlags(customFlags_[i])});
    }
    return out;
}

std::vector<StructuredDataInput> PageFindings::structuredDataIssues(URLID row) const {
    const ItemRange r = rowItems(structuredRowStart_, structuredRowCount_, row, structuredKind_, structuredTypeID_,
                                 structuredPropertyID_, structuredFeatureID_);
    std::vector<StructuredDataInput> out;
    out.reserve(r.count);
    for (std::size_t i = r.begin; i < r.begin + r.count; ++i) {
        out.push_back({structuredDataIssueKindFromStored(structuredKind_[i]),
                       poolText(FindingsPool::schemaNamePool, structuredTypeID_[i]),
                       poolText(FindingsPool::schemaNamePool, structuredPropertyID_[i]),
                       poolText(FindingsPool::schemaNamePool, structuredFeatureID_[i])});
    }
    return out;
}

std::vector<std::string> PageFindings::structuredDataTypes(URLID row) const {
    const ItemRange r =
        rowItems(structuredFoundTypeRowStart_, structuredFoundTypeRowCount_, row, structuredFoundTypeID_);
    std::vector<std::string> out;
    out.reserve(r.count);
    for (std::size_t i = r.begin; i < r.begin + r.count; ++i) {
        out.push_back(poolText(FindingsPool::schemaNamePool, structuredFoundTypeID_[i]));
    }
    return out;
}

std::vector<AccessibilityInput> PageFindings::accessibilityIssues(URLID row) const {
    const ItemRange r =
        rowItems(a11yRowStart_, a11yRowCount_, row, a11yKind_, a11yElementOffset_, a11yElementLength_);
    std::vector<AccessibilityInput> out;
    out.reserve(r.count);
    for (std::size_t i = r.begin; i < r.begin + r.count; ++i) {
        out.push_back({accessibilityIssueKindFromStored(a11yKind_[i]),
                       blobText(a11yElementOffset_[i], a11yElementLength_[i])});
    }
    return out;
}

std::vector<MisspellingInput> PageFindings::misspelledWords(URLID row) const {
    const ItemRange r =
        rowItems(misspelledRowStart_, misspelledRowCount_, row, misspelledWordID_, misspelledCount_);
    std::vector<MisspellingInput> out;
    out.reserve(r.count);
    for (std::size_t i = r.begin; i < r.begin + r.count; ++i) {
        out.push_back({poolText(FindingsPool::misspelledWordPool, misspelledWordID_[i]),
                       static_cast<std::int64_t>(misspelledCount_[i])});
    }
    return out;
}

std::vector<ContentQualityIssueKind> PageFindings::contentQualityIssues(URLID row) const {
    const ItemRange r = rowItems(contentQualityRowStart_, contentQualityRowCount_, row, contentQualityKind_);
    std::vector<ContentQualityIssueKind> out;
    out.reserve(r.count);
    for (std::size_t i = r.begin; i < r.begin + r.count; ++i) {
        out.push_back(contentQualityIssueKindFromStored(contentQualityKind_[i]));
    }
    return out;
}

std::vector<AxeViolationInput> PageFindings::axeViolations(URLID row) const {
    const ItemRange r = rowItems(axeRowStart_, axeRowCount_, row, axeRuleID_, axeImpact_);
    std::vector<AxeViolationInput> out;
    out.reserve(r.count);
    for (std::size_t i = r.begin; i < r.begin + r.count; ++i) {
        out.push_back({poolText(FindingsPool::axeRulePool, axeRuleID_[i]), axeImpactFromStored(axeImpact_[i])});
    }
    return out;
}

PageFindings::MemoryReport PageFindings::memoryReport() const noexcept {
    MemoryReport report;
#define TESSEL_PAGE_FINDINGS_BYTES(name, T) report.fixedColumns += bytesOf(name##_);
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

// Consistency

namespace {

class ProblemList {
public:
    explicit ProblemList(std::size_t limit) : limit_(limit) {}
    // False once the list is full, so that the scans stop early.
    bool add(PageFindingsProblem::Kind kind, std::string_view column, std::int64_t index) {
        if (problems_.size() < limit_) problems_.push_back({kind, column, index});
        return problems_.size() < limit_;
    }
    bool full() const noexcept { return problems_.size() >= limit_; }
    std::vector<PageFindingsProblem> take() { return std::move(problems_); }

private:
    std::size_t limit_;
    std::vector<PageFindingsProblem> problems_;
};

struct Named32 {
    std::string_view name;
    const detail::GrowableColumn<std::uint32_t>& column;
};

// A family's per-row columns against its items: every row's range inside the items, rows in
// ascending order without overlap.
void checkFamily(ProblemList& problems, std::int64_t rowCount, std::string_view startsName,
                 const detail::GrowableColumn<std::uint32_t>& starts, std::string_view countsName,
                 const detail::GrowableColumn<std::uint16_t>& counts,
                 std::initializer_list<std::pair<std::string_view, std::size_t>> children) {
    const auto rows = static_cast<std::uint64_t>(std::max<std::int64_t>(rowCount, 0));
    if (starts.size() != rows) problems.add(PageFindingsProblem::Kind::columnLength, startsName, -1);
    if (counts.size() != rows) problems.add(PageFindingsProblem::Kind::columnLength, countsName, -1);
    std::size_t items = children.begin()->second;
    for (const auto& [childName, size] : children) {
        if (size != items) problems.add(PageFindingsProblem::Kind::columnLength, childName, -1);
        items = std::min(items, size);
    }
    const std::size_t n = std::min(starts.size(), counts.size());
    std::uint64_t previousEnd = 0;
    for (std::size_t r = 0; r < n && !problems.full(); ++r) {
        const std::uint64_t begin = starts[r];
        const std::uint64_t end = begin + counts[r];
        if (end > items || begin < previousEnd) {
            problems.add(PageFindingsProblem::Kind::rowRange, startsName, static_cast<std::int64_t>(r));
        }
        previousEnd = std::max(previousEnd, end);
    }
}

void checkTexts(ProblemList& problems, std::size_t blobSize, std::string_view offsetsName,
                const detail::GrowableColumn<std::uint32_t>& offsets, const detail::GrowableColumn<std::uint16_t>& lengths) {
    const std::size_t n = std::min(offsets.size(), lengths.size());
    for (std::size_t i = 0; i < n && !problems.full(); ++i) {
        const std::uint64_t offset = offsets[i];
        const std::uint64_t length = lengths[i];
        if ((length == 0 && offset != 0) || offset + length > blobSize) {
            problems.add(PageFindingsProblem::Kind::textRange, offsetsName, static_cast<std::int64_t>(i));
        }
    }
}

void checkIDs(ProblemList& problems, const core::InternPool& pool, std::initializer_list<Named32> columns) {
    const auto known = static_cast<std::uint64_t>(pool.count());
    for (const Named32& c : columns) {
        for (std::size_t i = 0; i < c.column.size() && !problems.full(); ++i) {
            const std::uint32_t id = c.column[i];
            if (id != kNone && id >= known) {
                problems.add(PageFindingsProblem::Kind::unknownID, c.name, static_cast<std::int64_t>(i));
            }
        }
    }
}

}  // namespace

std::vector<PageFindingsProblem> PageFindings::consistencyProblems(std::size_t limit) const {
    ProblemList problems(limit);
    if (limit == 0) return {};
    const std::uint64_t rows = static_cast<std::uint64_t>(std::max<std::int64_t>(rowCount_, 0));
    if (grammarIssueCount_.size() != rows) problems.add(PageFindingsProblem::Kind::columnLength, "grammarIssueCount", -1);
    if (metaKeywordsCount_.size() != rows) problems.add(PageFindingsProblem::Kind::columnLength, "metaKeywordsCount", -1);

#define TESSEL_FAMILY(prefix, ...) \
    checkFamily(problems, rowCount_, #prefix "RowStart", prefix##RowStart_, #prefix "RowCount", prefix##RowCount_, {__VA_ARGS__})
#define TESSEL_CHILD(column) std::pair<std::string_view, std::size_t>{#column, column##_.size()}
    TESSEL_FAMILY(hreflang, TESSEL_CHILD(hreflangTagID), TESSEL_CHILD(hreflangURLOffset), TESSEL_CHILD(hreflangURLLength));
    TESSEL_FAMILY(headIssue, TESSEL_CHILD(headIssueKind), TESSEL_CHILD(headIssueTagID));
    TESSEL_FAMILY(uncrawlable, TESSEL_CHILD(uncrawlableKind), TESSEL_CHILD(uncrawlableTagID),
                  TESSEL_CHILD(uncrawlableValueOffset), TESSEL_CHILD(uncrawlableValueLength));
    TESSEL_FAMILY(formIssue, TESSEL_CHILD(formIssueKind), TESSEL_CHILD(formIssueActionOffset),
                  TESSEL_CHILD(formIssueActionLength));
    TESSEL_FAMILY(insecureResource, TESSEL_CHILD(insecureResourceKind), TESSEL_CHILD(insecureResourceURLOffset),
                  TESSEL_CHILD(insecureResourceURLLength));
    TESSEL_FAMILY(image, TESSEL_CHILD(imageFlags), TESSEL_CHILD(imageSrcOffset), TESSEL_CHILD(imageSrcLength),
                  TESSEL_CHILD(imageLoadingID), TESSEL_CHILD(imageFormatID), TESSEL_CHILD(imageNaturalWidth),
                  TESSEL_CHILD(imageNaturalHeight), TESSEL_CHILD(imageRenderedWidth),
                  TESSEL_CHILD(imageRenderedHeight));
    TESSEL_FAMILY(pdfLink, TESSEL_CHILD(pdfLinkURLOffset), TESSEL_CHILD(pdfLinkURLLength));
    TESSEL_FAMILY(cookie, TESSEL_CHILD(cookieNameID), TESSEL_CHILD(cookieSameSiteID), TESSEL_CHILD(cookieFlags));
    TESSEL_FAMILY(custom, TESSEL_CHILD(customNameID), TESSEL_CHILD(customValueOffset), TESSEL_CHILD(customValueLength),
                  TESSEL_CHILD(customMatchCount), TESSEL_CHILD(customFlags));
    TESSEL_FAMILY(structured, TESSEL_CHILD(structuredKind), TESSEL_CHILD(structuredTypeID),
                  TESSEL_CHILD(structuredPropertyID), TESSEL_CHILD(structuredFeatureID));
    TESSEL_FAMILY(structuredFoundType, TESSEL_CHILD(structuredFoundTypeID));
    TESSEL_FAMILY(a11y, TESSEL_CHILD(a11yKind), TESSEL_CHILD(a11yElementOffset), TESSEL_CHILD(a11yElementLength));
    TESSEL_FAMILY(misspelled, TESSEL_CHILD(misspelledWordID), TESSEL_CHILD(misspelledCount));
    TESSEL_FAMILY(contentQuality, TESSEL_CHILD(contentQualityKind));
    TESSEL_FAMILY(axe, TESSEL_CHILD(axeRuleID), TESSEL_CHILD(axeImpact));
#undef TESSEL_CHILD
#undef TESSEL_FAMILY

    const std::size_t blobSize = blob_.size();
    checkTexts(problems, blobSize, "hreflangURLOffset", hreflangURLOffset_, hreflangURLLength_);
    checkTexts(problems, blobSize, "uncrawlableValueOffset", uncrawlableValueOffset_, uncrawlableValueLength_);
    checkTexts(problems, blobSize, "formIssueActionOffset", formIssueActionOffset_, formIssueActionLength_);
    checkTexts(problems, blobSize, "insecureResourceURLOffset", insecureResourceURLOffset_, insecureResourceURLLength_);
    checkTexts(problems, blobSize, "imageSrcOffset", imageSrcOffset_, imageSrcLength_);
    checkTexts(problems, blobSize, "pdfLinkURLOffset", pdfLinkURLOffset_, pdfLinkURLLength_);
    checkTexts(problems, blobSize, "customValueOffset", customValueOffset_, customValueLength_);
    checkTexts(problems, blobSize, "a11yElementOffset", a11yElementOffset_, a11yElementLength_);

    checkIDs(problems, hreflangTagPool(), {{"hreflangTagID", hreflangTagID_}});
    checkIDs(problems, tagNamePool(), {{"headIssueTagID", headIssueTagID_}, {"uncrawlableTagID", uncrawlableTagID_}});
    checkIDs(problems, imageAttrPool(), {{"imageLoadingID", imageLoadingID_}, {"imageFormatID", imageFormatID_}});
    checkIDs(problems, cookieAttrPool(), {{"cookieNameID", cookieNameID_}, {"cookieSameSiteID", cookieSameSiteID_}});
    checkIDs(problems, customNamePool(), {{"customNameID", customNameID_}});
    checkIDs(problems, schemaNamePool(),
             {{"structuredTypeID", structuredTypeID_},
              {"structuredPropertyID", structuredPropertyID_},
              {"structuredFeatureID", structuredFeatureID_},
              {"structuredFoundTypeID", structuredFoundTypeID_}});
    checkIDs(problems, misspelledWordPool(), {{"misspelledWordID", misspelledWordID_}});
    checkIDs(problems, axeRulePool(), {{"axeRuleID", axeRuleID_}});
    return problems.take();
}

}  // namespace tessel::store
