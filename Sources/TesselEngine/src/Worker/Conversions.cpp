// Pure conversions from extraction, audit, rendering and transport results into the flags,
// fields and findings inputs of the stores.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unordered_set>

#include <TesselCore/Text.h>
#include <TesselParse/AccessibilityAudit.h>
#include <TesselSchema/SchemaModel.h>
#include <TesselSchema/StructuredDataValidator.h>

#include "TesselEngine/CrawlSession.h"
#include "TesselEngine/CrawlWorker.h"
#include "Conversions.h"

namespace tessel::engine {

using store::CustomFindingFlags;
using store::CustomFindingInput;

// The findings store copies the validator's issue kinds by position.
static_assert(static_cast<int>(schema::SchemaIssueKind::parseError) ==
              static_cast<int>(store::StructuredDataIssueKind::parseError));
// Each kind is pinned by itself, because swapping two kinds in one enum would leave the count
// below unchanged.
static_assert(static_cast<int>(schema::SchemaIssueKind::missingContext) ==
              static_cast<int>(store::StructuredDataIssueKind::missingContext));
static_assert(static_cast<int>(schema::SchemaIssueKind::missingType) ==
              static_cast<int>(store::StructuredDataIssueKind::missingType));
static_assert(static_cast<int>(schema::SchemaIssueKind::unknownType) ==
              static_cast<int>(store::StructuredDataIssueKind::unknownType));
static_assert(static_cast<int>(schema::SchemaIssueKind::unknownProperty) ==
              static_cast<int>(store::StructuredDataIssueKind::unknownProperty));
static_assert(static_cast<int>(schema::SchemaIssueKind::rangeViolation) ==
              static_cast<int>(store::StructuredDataIssueKind::rangeViolation));
static_assert(static_cast<int>(schema::SchemaIssueKind::missingRequired) ==
              static_cast<int>(store::StructuredDataIssueKind::missingRequired));
static_assert(static_cast<int>(schema::SchemaIssueKind::missingRecommended) ==
              static_cast<int>(store::StructuredDataIssueKind::missingRecommended));
// Catches a kind added to just one of the two enums, which the pairwise checks above would miss.
static_assert(schema::schemaIssueKindCount == store::allStructuredDataIssueKinds.size());

namespace {

using core::text::asciiLowercased;

// Converts between two enums by number, so both must list their kinds in the same order. The
// checks above prove this for the structured data kinds; for the other enums used with it, a kind
// inserted into one side would silently turn into its neighbour. The step through uint8_t limits
// it to values up to 255.
template <class To, class From>
To sameCase(From from) noexcept {
    return static_cast<To>(static_cast<std::uint8_t>(from));
}

// Null means the real clock. The pointer is shared by the whole process and may be read from
// several threads, hence the atomic.
std::atomic<CrawlWorker::Clock::time_point (*)()> workerClock{nullptr};

}  // namespace

// ---- narrowing ----

namespace narrowing {

// Saturates instead of wrapping: 70000 becomes 32767, where a plain cast would give 4464.
std::int16_t clamp16s(std::int64_t x) noexcept {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(x, INT16_MIN, INT16_MAX));
}
std::int32_t clamp32s(std::int64_t x) noexcept {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(x, INT32_MIN, INT32_MAX));
}
// Negative input becomes 0; a plain cast would turn -1 into 4294967295.
std::uint32_t clamp32u(std::int64_t x) noexcept {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(x, 0, UINT32_MAX));
}
// Same rule for 16 bits: -5 becomes 0 and 70000 becomes 65535.
std::uint16_t clamp16u(std::int64_t x) noexcept {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(x, 0, UINT16_MAX));
}

// Rounds to the nearest integer with halves going away from zero, so 2.5 gives 3 and -2.5 gives
// -3. Infinities and values out of range end at the nearest limit, because converting them
// directly would be undefined behaviour.
std::int64_t nearest(double d) noexcept {
    // NaN fails both range comparisons below and would reach the cast, so it is handled first.
    if (std::isnan(d)) return 0;
    // The largest double below one half: adding it never carries x.5 - ulp over to the next
    // integer, while x.5 itself still rounds away from zero.
    const double rounded = std::trunc(d + std::copysign(0.49999999999999994, d));
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (rounded >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    // The comparison is strict because -2^63 itself fits into the result.
    if (rounded < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

}  // namespace narrowing

// ---- row flags and fields ----

store::URLFlags worker::robotsFlags(std::string_view directives) {
    // Lower-casing first makes the search case-insensitive: "NOINDEX, follow" sets noindex alone,
    // while "none" stands for both flags.
    const std::string lower = asciiLowercased(directives);
    const bool none = lower.find("none") != std::string::npos;
    store::URLFlags flags;
    if (none || lower.find("noindex") != std::string::npos) flags.insert(store::URLFlags::noindex);
    if (none || lower.find("nofollow") != std::string::npos) flags.insert(store::URLFlags::nofollow);
    return flags;
}

// The explicit string_view picks the overload above; a plain std::string would convert equally
// well to either parameter type and the call would be ambiguous.
store::URLFlags worker::robotsFlags(const std::optional<std::string>& directives) {
    return directives ? robotsFlags(std::string_view(*directives)) : store::URLFlags{};
}

store::SecurityHeaderFlags worker::securityHeaderFlags(const std::vector<parse::SecurityFinding>& findings) {
    using F = store::SecurityHeaderFlags;
    // Maps the audit's finding codes to stored flags. A code without a row here is ignored, so a
    // new code needs a new entry before it shows up in the store.
    static const std::pair<std::string_view, F> table[] = {
        {"missing-hsts", F::missingHSTS},
        {"hsts-max-age-zero", F::hstsMaxAgeZero},
        {"missing-x-content-type-options", F::missingContentTypeOptions},
        {"invalid-x-content-type-options", F::invalidContentTypeOptions},
        {"missing-csp", F::missingCSP},
        {"missing-clickjacking-protection", F::missingClickjackingProtection},
        {"invalid-x-frame-options", F::invalidFrameOptions},
        {"missing-referrer-policy", F::missingReferrerPolicy},
        {"invalid-referrer-policy", F::invalidReferrerPolicy},
    };
    F flags;
    for (const auto& finding : findings) {
        // The codes in the table are distinct, so a finding sets at most one flag, and a repeated
        // finding changes nothing.
        for (const auto& [code, flag] : table) {
            if (finding.code == code) flags.insert(flag);
        }
    }
    return flags;
}

// Reduces a Content-Type value to its bare, lower-case type: "Text/HTML ; charset=utf-8" becomes
// "text/html".
std::string worker::mediaType(std::string_view value) {
    // The first non-empty piece between semicolons.
    std::size_t start = 0;
    // `start` may equal the size, for empty input or after a trailing semicolon. That pass finds
    // an empty piece and moves start past the end, which finishes the loop.
    while (start <= value.size()) {
        // find returns npos when no semicolon is left, and min turns that into the end of the
        // value.
        const std::size_t end = std::min(value.find(';', start), value.size());
        // Skips empty pieces: for ";;text/html" the passes at 0 and 1 find nothing and the one at
        // 2 returns the type.
        if (end > start) {
            std::string_view piece = value.substr(start, end - start);
            const auto blank = [](char c) { return c == ' ' || c == '\t'; };
            while (!piece.empty() && blank(piece.front())) piece.remove_prefix(1);
            while (!piece.empty() && blank(piece.back())) piece.remove_suffix(1);
            return asciiLowercased(piece);
        }
        start = end + 1;
    }
    return {};
}

// A response without the header gives an empty string, the same as a header with no type in it.
std::string worker::contentType(const net::HTTPResponse& response) {
    const std::optional<std::string> value = response.contentType();
    return value ? mediaType(*value) : std::string{};
}

// Whole seconds since the clock's epoch, cut to 32 bits by clamping: a time before the epoch is
// stored as 0 and one too late for the field as 4294967295.
std::uint32_t worker::timestamp(Clock::time_point time) noexcept {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    return narrowing::clamp32u(seconds);
}

// The pointer is loaded once into a local, so the null check and the call see the same value even
// if another thread changes the clock in between. The acquire pairs with the release in
// setClockForTesting.
std::uint32_t worker::now() {
    auto* clock = workerClock.load(std::memory_order_acquire);
    return timestamp(clock ? clock() : Clock::now());
}

// Takes effect for all callers of now() in the process until it is called again; passing null
// brings back the real clock.
void worker::setClockForTesting(Clock::time_point (*clock)()) {
    workerClock.store(clock, std::memory_order_release);
}

// Only transport errors carry a kind that can be stored; any other exception type is recorded as
// `other`.
store::FetchFailure worker::failureKind(const std::exception& error) noexcept {
    const auto* transport = dynamic_cast<const net::HTTPTransportError*>(&error);
    if (!transport) return store::FetchFailure::other;
    switch (transport->kind()) {
        case net::HTTPTransportError::Kind::connectionFailed: return store::FetchFailure::connectionFailed;
        case net::HTTPTransportError::Kind::other: return store::FetchFailure::other;
        case net::HTTPTransportError::Kind::timeout: return store::FetchFailure::timeout;
        case net::HTTPTransportError::Kind::tooManyBytes: return store::FetchFailure::tooManyBytes;
        case net::HTTPTransportError::Kind::cancelled: return store::FetchFailure::cancelled;
        // A refused address shares the stored kind `other`, so the stored row cannot tell the two
        // apart.
        case net::HTTPTransportError::Kind::refusedAddress: return store::FetchFailure::other;
    }
    return store::FetchFailure::other;
}

// An exception_ptr can be inspected only by rethrowing it. Both handlers are needed: the second
// takes thrown values not derived from std::exception, which would otherwise leave a noexcept
// function and end the program.
store::FetchFailure worker::failureKind(const std::exception_ptr& error) noexcept {
    if (!error) return store::FetchFailure::other;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return failureKind(e);
    } catch (...) {
        return store::FetchFailure::other;
    }
}

// Flags are copied by name, so the two sets need not share bit positions. Link flags other than
// these three are not carried over.
store::LinkGraph::RelFlags worker::relFlags(parse::LinkFlags flags) noexcept {
    using Rel = store::LinkGraph::RelFlags;
    Rel rel;
    if (flags.contains(parse::LinkFlags::nofollow)) rel.insert(Rel::nofollow);
    if (flags.contains(parse::LinkFlags::ugc)) rel.insert(Rel::ugc);
    if (flags.contains(parse::LinkFlags::sponsored)) rel.insert(Rel::sponsored);
    return rel;
}

// ---- custom findings ----

std::vector<CustomFindingInput> worker::searchFindings(const std::vector<parse::CustomSearchResult>& results) {
    std::vector<CustomFindingInput> inputs;
    for (const auto& result : results) {
        // Rule errors are tested before matches, so a broken rule gives exactly one row with no
        // value and a count of 0. A pattern can be both invalid and rejected, and then the row
        // carries both flags.
        if (result.invalidPattern) {
            CustomFindingFlags flags = CustomFindingFlags::invalidRule;
            if (result.rejectedAsUnsafe) flags.insert(CustomFindingFlags::rejectedAsUnsafe);
            inputs.push_back({result.name, std::nullopt, 0, flags});
        } else if (result.rejectedAsUnsafe) {
            inputs.push_back({result.name, std::nullopt, 0, CustomFindingFlags::rejectedAsUnsafe});
        } else if (result.matchCount > 0) {
            // One row per match, and each row repeats the rule's total: three matches give three
            // rows with count 3, so adding up the counts of a rule would overstate it. A rule that
            // matched nothing leaves no row.
            for (const auto& match : result.matches) {
                inputs.push_back({result.name, match.context, result.matchCount, CustomFindingFlags{}});
            }
        }
    }
    return inputs;
}

std::vector<CustomFindingInput> worker::extractionFindings(std::span<const parse::CustomExtractionResult> results) {
    std::vector<CustomFindingInput> inputs;
    for (const auto& result : results) {
        // Mirrors searchFindings, but marks its rows with fromExtraction so that both kinds of
        // rule can share one table.
        if (result.invalidSelector) {
            inputs.push_back({result.name, std::nullopt, 0,
                              CustomFindingFlags::fromExtraction | CustomFindingFlags::invalidRule});
        } else if (result.matchCount <= 0) {
            continue;
        } else if (!result.matches.empty()) {
            // As with searches, the total is repeated on the row of each match.
            for (const auto& match : result.matches) {
                inputs.push_back({result.name, match.value, result.matchCount, CustomFindingFlags::fromExtraction});
            }
        } else {
            // The counting mode: a count without values.
            inputs.push_back({result.name, std::nullopt, result.matchCount, CustomFindingFlags::fromExtraction});
        }
    }
    return inputs;
}

std::vector<CustomFindingInput> worker::snippetFindings(const std::vector<JavaScriptSnippetResult>& results) {
    std::vector<CustomFindingInput> inputs;
    for (const auto& result : results) {
        // The image-measuring snippet feeds image sizes, not findings.
        if (result.name == parse::ImageDimensions::snippetName) continue;
        // An error wins over a value: its message takes the value's place, and invalidRule tells
        // the two apart. A snippet with neither leaves no row.
        if (result.errorMessage) {
            inputs.push_back({result.name, result.errorMessage, 0,
                              CustomFindingFlags::fromSnippet | CustomFindingFlags::invalidRule});
        } else if (result.value) {
            inputs.push_back({result.name, result.value, 1, CustomFindingFlags::fromSnippet});
        }
    }
    return inputs;
}

// One input per violation in the same order; the impact text is turned into the store's own value
// by axeImpactFromString.
std::vector<store::AxeViolationInput> worker::axeFindings(const std::vector<parse::AxeViolation>& violations) {
    std::vector<store::AxeViolationInput> inputs;
    inputs.reserve(violations.size());
    for (const auto& violation : violations) {
        inputs.push_back({violation.id, store::axeImpactFromString(violation.impact)});
    }
    return inputs;
}

std::vector<store::AccessibilityInput> worker::accessibilityFindings(
    std::span<const parse::CustomExtractionResult> results) {
    // Read by position: any other count means the results are not the built-in rules'.
    if (results.size() != CrawlSession::accessibilityRules().size()) return {};
    // The indexes below follow the order of CrawlSession::accessibilityRules(). Reordering those
    // rules without changing this block would feed values into the wrong fields, and the size
    // check above would not notice.
    parse::AccessibilityPageInput page;
    page.htmlLangValues = matchValues(results[0]);
    // For this rule and the next only the number of matches matters, so their values are not read.
    page.hasHTMLElement = results[1].matchCount > 0;
    page.h1Count = results[2].matchCount;
    page.linkElements = matchValues(results[3]);
    page.linkTexts = matchValues(results[4]);
    page.inputElements = matchValues(results[5]);
    page.tabindexElements = matchValues(results[6]);
    std::vector<store::AccessibilityInput> inputs;
    // The loop keeps the returned list alive until it ends, so moving the element text out of it
    // is fine.
    for (auto& issue : parse::AccessibilityAudit::evaluate(page)) {
        inputs.push_back({sameCase<store::AccessibilityIssueKind>(issue.kind), std::move(issue.element)});
    }
    return inputs;
}

// Collects two things across all analyses of a page: the full list of issues, repeats included,
// and the distinct type names in order of first appearance. Types Product, Offer, Product give
// Product, Offer.
worker::StructuredDataFindings worker::structuredDataFindings(
    const std::vector<schema::StructuredDataAnalysis>& analyses) {
    StructuredDataFindings findings;
    std::unordered_set<std::string_view> seen;
    for (const auto& analysis : analyses) {
        for (const auto& issue : analysis.issues) {
            // An issue without a feature is stored with an empty string.
            findings.issues.push_back({sameCase<store::StructuredDataIssueKind>(issue.kind), issue.type,
                                       issue.property, issue.feature.value_or(std::string{})});
        }
    }
    for (const auto& analysis : analyses) {
        for (const auto& node : analysis.nodes) {
            for (const auto& type : node.types) {
                // Views into `analyses`, which outlives the set.
                if (seen.insert(type).second) findings.types.push_back(type);
            }
        }
    }
    return findings;
}

// Only the kind is kept, so two issues of the same kind become two equal entries.
std::vector<store::ContentQualityInput> worker::contentQualityFindings(
    const std::vector<parse::ContentQualityIssue>& issues) {
    std::vector<store::ContentQualityInput> inputs;
    inputs.reserve(issues.size());
    for (const auto& issue : issues) inputs.push_back({sameCase<store::ContentQualityIssueKind>(issue.kind)});
    return inputs;
}

// No sample gives the zero size. Dimensions are clamped to 16 bits, so a width of 70000 is stored
// as 65535 and a negative one as 0.
store::ImageSize worker::imageSize(const parse::ImageDimensions::Sample* sample) noexcept {
    if (!sample) return store::ImageSize::zero;
    return {narrowing::clamp16u(sample->naturalWidth), narrowing::clamp16u(sample->naturalHeight),
            narrowing::clamp16u(sample->renderedWidth), narrowing::clamp16u(sample->renderedHeight)};
}

store::ImageSize worker::imageSize(const std::optional<parse::ImageDimensions::Sample>& sample) noexcept {
    return imageSize(sample ? &*sample : nullptr);
}

// ---- screenshots and the shared validator ----

std::string ScreenshotNaming::fileName(std::uint64_t urlKey) {
    // The key is padded to 16 hex digits, so names have equal length and 255 gives
    // "00000000000000ff.png". With the extension and the terminator that is 21 characters, well
    // within the buffer.
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.png", static_cast<unsigned long long>(urlKey));
    return name;
}

void worker::writeScreenshot(std::span<const std::uint8_t> png, const core::NormalizedURL& url,
                                  const std::string& directory) {
    // A screenshot is an extra: no folder or file error may cost the row.
    std::error_code ignored;
    const std::filesystem::path folder(directory);
    std::filesystem::create_directories(folder, ignored);
    // The name depends on the URL key alone, so a second screenshot of the same URL replaces the
    // first. If the folder could not be created, the open fails and the function returns quietly.
    std::ofstream file(folder / ScreenshotNaming::fileName(url.key()), std::ios::binary | std::ios::trunc);
    if (!file) return;
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

const schema::StructuredDataValidator& worker::structuredDataValidator() {
    return schema::StructuredDataValidator::shared();
}

// ---- element-wise ----

store::LinkGraph::Kind worker::graphKind(parse::LinkKind kind) noexcept {
    // The number passes through the graph's decoder for stored values, so the numbering of
    // parse::LinkKind has to agree with the stored one.
    return store::LinkGraph::kindFromStored(static_cast<std::uint8_t>(kind));
}

// Copies the matched texts in order; a rule without matches gives an empty list.
// accessibilityFindings uses it to fill its page input.
std::vector<std::string> worker::matchValues(const parse::CustomExtractionResult& result) {
    std::vector<std::string> values;
    values.reserve(result.matches.size());
    for (const auto& match : result.matches) values.push_back(match.value);
    return values;
}

// Order and duplicates are kept, so entry i belongs to links[i].
std::vector<std::string> worker::linkURLs(const std::vector<parse::ExtractedLink>& links) {
    std::vector<std::string> urls;
    urls.reserve(links.size());
    for (const auto& link : links) urls.push_back(link.url);
    return urls;
}

store::MisspellingInput worker::misspelling(const MisspelledWord& word) { return {word.word, word.count}; }

store::HreflangInput worker::hreflang(const parse::HreflangAlternate& alternate) {
    return {alternate.hreflang, alternate.url};
}

// Here and in the two functions below, the kind crosses over by number through sameCase and
// depends on equal enum order.
store::HeadIssueInput worker::headIssue(const parse::HeadIssue& issue) {
    return {sameCase<store::HeadIssueKind>(issue.kind), issue.tagName};
}

store::UncrawlableLinkInput worker::uncrawlableLink(const parse::UncrawlableLink& link) {
    return {sameCase<store::UncrawlableLinkKind>(link.kind), link.tagName, link.value};
}

store::FormIssueInput worker::formIssue(const parse::FormIssue& issue) {
    return {sameCase<store::FormIssueKind>(issue.kind), issue.action};
}

// Joins the markup audit of an image with its measured size. The audit's findings become flags,
// and the size comes from `samples`, looked up by the src text.
store::ImageFindingInput worker::imageFinding(const parse::ImageAudit& image, const ImageSamples& samples) {
    using F = store::ImageFlags;
    F flags;
    if (image.altMissing) flags.insert(F::altMissing);
    if (image.altEmpty) flags.insert(F::altEmpty);
    if (image.altLooksLikeFilename) flags.insert(F::altLooksLikeFilename);
    if (image.altTooLong) flags.insert(F::altTooLong);
    if (image.widthMissing) flags.insert(F::widthMissing);
    if (image.heightMissing) flags.insert(F::heightMissing);
    if (image.hasSrcset) flags.insert(F::hasSrcset);
    // An image without src is looked up under the empty key. A miss is passed on as null, since
    // the end iterator must not be dereferenced, and imageSize turns it into the zero size.
    const auto sample = samples.find(image.src ? std::string_view(*image.src) : std::string_view{});
    return {image.src, flags, image.loading, image.format,
            imageSize(sample == samples.end() ? nullptr : &sample->second)};
}

// Uses the link graph's kinds, so insecure resources and links are classified in the same terms.
store::InsecureResourceInput worker::insecureResource(const parse::MixedContentReference& reference) {
    return {graphKind(reference.kind), reference.url};
}

}  // namespace tessel::engine
