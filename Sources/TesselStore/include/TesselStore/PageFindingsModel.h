// What the findings store keeps per page: the kinds of findings (each stored as one byte),
// the flag sets, the image size, and the records in which the crawl engine hands over one
// page's findings (the per-row queries hand back the same records).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "TesselStore/LinkGraph.h"
#include "TesselStore/URLTypes.h"

namespace tessel::store {

// The eight intern pools, by the names under which the store reports and serialises them.
enum class FindingsPool : std::uint8_t {
    hreflangTagPool = 0,
    tagNamePool = 1,
    imageAttrPool = 2,
    cookieAttrPool = 3,
    customNamePool = 4,
    schemaNamePool = 5,
    misspelledWordPool = 6,
    axeRulePool = 7,
};
inline constexpr std::size_t findingsPoolCount = 8;
std::string_view name(FindingsPool pool) noexcept;

// Problem in the structure of the HTML document.
enum class HeadIssueKind : std::uint8_t {
    invalidElement = 0,
    bodyBeforeHTML = 1,
    headNotFirst = 2,
    headMissing = 3,
    headDuplicate = 4,
    bodyMissing = 5,
    bodyDuplicate = 6,
    documentTooLarge = 7,
};
inline constexpr std::array<HeadIssueKind, 8> allHeadIssueKinds{
    HeadIssueKind::invalidElement, HeadIssueKind::bodyBeforeHTML, HeadIssueKind::headNotFirst,
    HeadIssueKind::headMissing,    HeadIssueKind::headDuplicate,  HeadIssueKind::bodyMissing,
    HeadIssueKind::bodyDuplicate,  HeadIssueKind::documentTooLarge,
};

// Link that a crawler cannot follow.
enum class UncrawlableLinkKind : std::uint8_t {
    hrefOnNonAnchor = 0,
    onclickWithoutHref = 1,
    javascriptHref = 2,
};
inline constexpr std::array<UncrawlableLinkKind, 3> allUncrawlableLinkKinds{
    UncrawlableLinkKind::hrefOnNonAnchor, UncrawlableLinkKind::onclickWithoutHref, UncrawlableLinkKind::javascriptHref,
};

// Insecure form.
enum class FormIssueKind : std::uint8_t {
    httpAction = 0,
    passwordViaGet = 1,
};
inline constexpr std::array<FormIssueKind, 2> allFormIssueKinds{FormIssueKind::httpAction, FormIssueKind::passwordViaGet};

// Structured-data problem; same cases in the same order as the validator's issue kinds.
enum class StructuredDataIssueKind : std::uint8_t {
    parseError = 0,
    missingContext = 1,
    missingType = 2,
    unknownType = 3,
    unknownProperty = 4,
    rangeViolation = 5,
    missingRequired = 6,
    missingRecommended = 7,
};
inline constexpr std::array<StructuredDataIssueKind, 8> allStructuredDataIssueKinds{
    StructuredDataIssueKind::parseError,      StructuredDataIssueKind::missingContext,
    StructuredDataIssueKind::missingType,     StructuredDataIssueKind::unknownType,
    StructuredDataIssueKind::unknownProperty, StructuredDataIssueKind::rangeViolation,
    StructuredDataIssueKind::missingRequired, StructuredDataIssueKind::missingRecommended,
};
// True for `missingRecommended` only; every other kind is an error.
constexpr bool isWarning(StructuredDataIssueKind kind) noexcept {
    return kind == StructuredDataIssueKind::missingRecommended;
}

// Problem found by the built-in accessibility rules.
enum class AccessibilityIssueKind : std::uint8_t {
    missingLanguage = 0,
    missingH1 = 1,
    multipleH1 = 2,
    linkWithoutName = 3,
    inputWithoutLabel = 4,
    positiveTabindex = 5,
};
inline constexpr std::array<AccessibilityIssueKind, 6> allAccessibilityIssueKinds{
    AccessibilityIssueKind::missingLanguage,   AccessibilityIssueKind::missingH1,
    AccessibilityIssueKind::multipleH1,        AccessibilityIssueKind::linkWithoutName,
    AccessibilityIssueKind::inputWithoutLabel, AccessibilityIssueKind::positiveTabindex,
};

// Content-quality problem.
enum class ContentQualityIssueKind : std::uint8_t {
    lowContent = 0,
    soft404 = 1,
    loremIpsum = 2,
};
inline constexpr std::array<ContentQualityIssueKind, 3> allContentQualityIssueKinds{
    ContentQualityIssueKind::lowContent, ContentQualityIssueKind::soft404, ContentQualityIssueKind::loremIpsum,
};

// Impact level of an axe-core violation.
enum class AxeImpact : std::uint8_t {
    critical = 0,
    serious = 1,
    moderate = 2,
    minor = 3,
};
inline constexpr std::array<AxeImpact, 4> allAxeImpacts{AxeImpact::critical, AxeImpact::serious, AxeImpact::moderate,
                                                       AxeImpact::minor};
// From the impact text of an axe-core result, compared lower-cased: "critical", "serious" and
// "moderate" give their case, every other text ("minor" included) gives `minor`.
AxeImpact axeImpactFromString(std::string_view text);

// The case of a raw byte; nothing for a byte beyond the last case.
std::optional<HeadIssueKind> headIssueKindFromRaw(std::uint8_t raw) noexcept;
std::optional<UncrawlableLinkKind> uncrawlableLinkKindFromRaw(std::uint8_t raw) noexcept;
std::optional<FormIssueKind> formIssueKindFromRaw(std::uint8_t raw) noexcept;
std::optional<StructuredDataIssueKind> structuredDataIssueKindFromRaw(std::uint8_t raw) noexcept;
std::optional<AccessibilityIssueKind> accessibilityIssueKindFromRaw(std::uint8_t raw) noexcept;
std::optional<ContentQualityIssueKind> contentQualityIssueKindFromRaw(std::uint8_t raw) noexcept;
std::optional<AxeImpact> axeImpactFromRaw(std::uint8_t raw) noexcept;

// A stored byte read back: outside the kind it reads as the kind's fallback case (the first
// case; `lowContent` for content quality, where 0 is that case too; `minor` for axe impacts).
HeadIssueKind headIssueKindFromStored(std::uint8_t raw) noexcept;
UncrawlableLinkKind uncrawlableLinkKindFromStored(std::uint8_t raw) noexcept;
FormIssueKind formIssueKindFromStored(std::uint8_t raw) noexcept;
StructuredDataIssueKind structuredDataIssueKindFromStored(std::uint8_t raw) noexcept;
AccessibilityIssueKind accessibilityIssueKindFromStored(std::uint8_t raw) noexcept;
ContentQualityIssueKind contentQualityIssueKindFromStored(std::uint8_t raw) noexcept;
AxeImpact axeImpactFromStored(std::uint8_t raw) noexcept;

// Results of the image audit. Bits outside the named members are kept as they are.
struct ImageFlags : OptionSet<ImageFlags, std::uint8_t> {
    using OptionSet::OptionSet;
    static const ImageFlags altMissing;
    static const ImageFlags altEmpty;
    static const ImageFlags altLooksLikeFilename;
    static const ImageFlags widthMissing;
    static const ImageFlags heightMissing;
    static const ImageFlags hasSrcset;
    static const ImageFlags altTooLong;
    static const ImageFlags backgroundImage;
};
inline constexpr ImageFlags ImageFlags::altMissing{std::uint8_t{0x01}};
inline constexpr ImageFlags ImageFlags::altEmpty{std::uint8_t{0x02}};
inline constexpr ImageFlags ImageFlags::altLooksLikeFilename{std::uint8_t{0x04}};
inline constexpr ImageFlags ImageFlags::widthMissing{std::uint8_t{0x08}};
inline constexpr ImageFlags ImageFlags::heightMissing{std::uint8_t{0x10}};
inline constexpr ImageFlags ImageFlags::hasSrcset{std::uint8_t{0x20}};
inline constexpr ImageFlags ImageFlags::altTooLong{std::uint8_t{0x40}};
inline constexpr ImageFlags ImageFlags::backgroundImage{std::uint8_t{0x80}};

struct CookieFlags : OptionSet<CookieFlags, std::uint8_t> {
    using OptionSet::OptionSet;
    static const CookieFlags secure;
};
inline constexpr CookieFlags CookieFlags::secure{std::uint8_t{0x01}};

// Where a custom finding comes from: an extraction rule rather than a search rule, a rule
// that was invalid or rejected as unsafe, or a JavaScript snippet.
struct CustomFindingFlags : OptionSet<CustomFindingFlags, std::uint8_t> {
    using OptionSet::OptionSet;
    static const CustomFindingFlags fromExtraction;
    static const CustomFindingFlags invalidRule;
    static const CustomFindingFlags rejectedAsUnsafe;
    static const CustomFindingFlags fromSnippet;
};
inline constexpr CustomFindingFlags CustomFindingFlags::fromExtraction{std::uint8_t{0x01}};
inline constexpr CustomFindingFlags CustomFindingFlags::invalidRule{std::uint8_t{0x02}};
inline constexpr CustomFindingFlags CustomFindingFlags::rejectedAsUnsafe{std::uint8_t{0x04}};
inline constexpr CustomFindingFlags CustomFindingFlags::fromSnippet{std::uint8_t{0x08}};

// Pixel sizes of an image; 0 means not measured.
struct ImageSize {
    std::uint16_t naturalWidth = 0;
    std::uint16_t naturalHeight = 0;
    std::uint16_t renderedWidth = 0;
    std::uint16_t renderedHeight = 0;

    static const ImageSize zero;
    // Both widths measured (the heights are not consulted).
    constexpr bool hasMeasurements() const noexcept { return naturalWidth != 0 && renderedWidth != 0; }
    friend constexpr bool operator==(const ImageSize&, const ImageSize&) = default;
};
inline constexpr ImageSize ImageSize::zero{0, 0, 0, 0};

// One page's findings as the engine hands them to `PageFindings::appendRow` (and as the
// per-row queries hand them back). Fields in order; aggregate initialisation takes them so.
struct HreflangInput {
    std::string hreflang;
    std::string url;
    friend bool operator==(const HreflangInput&, const HreflangInput&) = default;
};

struct HeadIssueInput {
    HeadIssueKind kind = HeadIssueKind::invalidElement;
    std::optional<std::string> tagName;
    friend bool operator==(const HeadIssueInput&, const HeadIssueInput&) = default;
};

struct UncrawlableLinkInput {
    UncrawlableLinkKind kind = UncrawlableLinkKind::hrefOnNonAnchor;
    std::optional<std::string> tagName;
    std::optional<std::string> value;
    friend bool operator==(const UncrawlableLinkInput&, const UncrawlableLinkInput&) = default;
};

struct FormIssueInput {
    FormIssueKind kind = FormIssueKind::httpAction;
    std::optional<std::string> action;
    friend bool operator==(const FormIssueInput&, const FormIssueInput&) = default;
};

struct InsecureResourceInput {
    LinkGraph::Kind kind = LinkGraph::Kind::other;
    std::string url;
    friend bool operator==(const InsecureResourceInput&, const InsecureResourceInput&) = default;
};

struct ImageFindingInput {
    std::optional<std::string> src;
    ImageFlags flags;
    std::optional<std::string> loading;
    std::optional<std::string> format;
    ImageSize size;
    friend bool operator==(const ImageFindingInput&, const ImageFindingInput&) = default;
};

struct CookieFindingInput {
    std::string name;
    std::optional<std::string> sameSite;
    CookieFlags flags;
    friend bool operator==(const CookieFindingInput&, const CookieFindingInput&) = default;
};

struct CustomFindingInput {
    std::string name;
    std::optional<std::string> value;
    std::int64_t matchCount = 0;
    CustomFindingFlags flags;
    friend bool operator==(const CustomFindingInput&, const CustomFindingInput&) = default;
};

struct StructuredDataInput {
    StructuredDataIssueKind kind = StructuredDataIssueKind::parseError;
    std::string type;
    std::string property;
    std::string feature;
    friend bool operator==(const StructuredDataInput&, const StructuredDataInput&) = default;
};

struct AccessibilityInput {
    AccessibilityIssueKind kind = AccessibilityIssueKind::missingLanguage;
    std::string element;
    friend bool operator==(const AccessibilityInput&, const AccessibilityInput&) = default;
};

struct MisspellingInput {
    std::string word;
    std::int64_t count = 0;
    friend bool operator==(const MisspellingInput&, const MisspellingInput&) = default;
};

struct ContentQualityInput {
    ContentQualityIssueKind kind = ContentQualityIssueKind::lowContent;
    friend bool operator==(const ContentQualityInput&, const ContentQualityInput&) = default;
};

struct AxeViolationInput {
    std::string rule;
    AxeImpact impact = AxeImpact::minor;
    friend bool operator==(const AxeViolationInput&, const AxeViolationInput&) = default;
};

// One page's findings for `PageFindings::appendRow`: views of the caller's lists, each under
// its own name, so that two lists of the same type cannot trade places unnoticed. Fill it with
// designated initialisers (`{.images = images, .grammarIssues = 2}`); what is left out is empty.
struct PageFindingsRow {
    std::span<const HreflangInput> hreflang{};
    std::span<const HeadIssueInput> headIssues{};
    std::span<const UncrawlableLinkInput> uncrawlableLinks{};
    std::span<const FormIssueInput> formIssues{};
    std::span<const InsecureResourceInput> insecureResources{};
    std::span<const ImageFindingInput> images{};
    std::span<const std::string> pdfLinks{};
    std::span<const CookieFindingInput> cookies{};
    std::span<const CustomFindingInput> customFindings{};
    std::span<const StructuredDataInput> structuredData{};
    std::span<const std::string> structuredTypes{};
    std::span<const AccessibilityInput> accessibility{};
    std::span<const MisspellingInput> misspellings{};
    std::int64_t grammarIssues = 0;
    std::int64_t metaKeywordsCount = 0;
    std::span<const ContentQualityInput> contentQuality{};
    std::span<const AxeViolationInput> axeViolations{};
};

}  // namespace tessel::store
