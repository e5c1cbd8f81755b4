/*
 * Supplies the logic around an extracted page: checked conversions from raw numbers to
 * enumerators, the rule for which links expand the frontier, and answers derived from a page's
 * links and meta fields. The page methods work from the stored fields on each call and cache
 * nothing, so a later change to the page shows up in the next answer. Optional results keep an
 * absent field apart from a computed one.
 */
#include "TesselParse/ExtractedPage.h"

#include <bit>

#include <TesselCore/Describe.h>
#include <TesselCore/Text.h>
#include "TesselParse/SerpPixelWidth.h"

namespace tessel::parse {

// The test must come before the cast, which checks nothing itself: 3 or 13 would otherwise become
// a LinkKind without an enumerator. The limits here and in the conversions below have to follow
// the enumerations.
std::optional<LinkKind> linkKindFromRaw(std::uint8_t raw) noexcept {
    if (raw == 3 || raw > 12) return std::nullopt;
    return static_cast<LinkKind>(raw);
}

bool expandsFrontier(LinkKind kind) noexcept {
    switch (kind) {
    case LinkKind::anchor:
    case LinkKind::canonical:
    case LinkKind::alternate:
    case LinkKind::next:
    case LinkKind::prev:
        return true;
    // A kind that is not listed above, including one added later, does not expand the frontier.
    default:
        return false;
    }
}

// Narrows the rule for alternates alone: one flagged nonHTMLType is refused, while the flags of
// other kinds have no effect.
bool expandsFrontier(LinkKind kind, LinkFlags flags) noexcept {
    if (kind == LinkKind::alternate && flags.contains(LinkFlags::nonHTMLType)) return false;
    return expandsFrontier(kind);
}

std::optional<HeadIssueKind> headIssueKindFromRaw(std::uint8_t raw) noexcept {
    if (raw > 7) return std::nullopt;
    return static_cast<HeadIssueKind>(raw);
}

std::optional<UncrawlableLinkKind> uncrawlableLinkKindFromRaw(std::uint8_t raw) noexcept {
    if (raw > 2) return std::nullopt;
    return static_cast<UncrawlableLinkKind>(raw);
}

std::optional<FormIssueKind> formIssueKindFromRaw(std::uint8_t raw) noexcept {
    if (raw > 1) return std::nullopt;
    return static_cast<FormIssueKind>(raw);
}

const ContentAreaConfig& ContentAreaConfig::standard() {
    static const ContentAreaConfig config{{"nav", "header", "footer", "aside"}, {}};
    return config;
}

// The description is built once from the parameters. The code appears in it for failed alone, so
// extractorUnavailable just passes 0.
ExtractionError::ExtractionError(Kind kind, std::int32_t code)
    : kind_(kind), code_(code),
      description_(kind == Kind::failed ? core::describeCase("failed", core::labeled("code", code))
                                        : core::describeCase("extractorUnavailable")) {}

ExtractionError ExtractionError::failed(std::int32_t code) { return ExtractionError(Kind::failed, code); }

ExtractionError ExtractionError::extractorUnavailable() {
    return ExtractionError(Kind::extractorUnavailable, 0);
}

std::int64_t hammingDistance(std::uint64_t a, std::uint64_t b) noexcept {
    // XOR leaves a 1 wherever the two values differ, and popcount counts them: 1011 and 0010 give
    // 1001, so the distance is 2. The range is 0 to 64.
    return std::popcount(a ^ b);
}

// A page without a robots meta value counts as indexable. Lower-casing first makes "NOINDEX,
// follow" count as a refusal too.
bool ExtractedPage::isIndexable() const {
    if (!metaRobots) return true;
    const std::string lower = core::text::lowercased(*metaRobots);
    return lower.find("noindex") == std::string::npos && lower.find("none") == std::string::npos;
}

std::vector<HreflangAlternate> ExtractedPage::hreflangAlternates() const {
    std::vector<HreflangAlternate> out;
    for (const auto& link : links) {
        if (link.kind == LinkKind::alternate && link.hreflang) {
            // The third field is true when the link was not flagged as outside the head.
            // Alternates without hreflang were already left out by the test above.
            out.push_back({*link.hreflang, link.url, !link.flags.contains(LinkFlags::outsideHead)});
        }
    }
    return out;
}

namespace {
std::optional<std::string> firstOfKind(const std::vector<ExtractedLink>& links, LinkKind kind) {
    for (const auto& link : links) {
        if (link.kind == kind) return link.url;
    }
    return std::nullopt;
}

// An ASCII case-insensitive prefix test gives the same answer as lower-casing the whole
// URL first: no other character lower-cases to these ASCII letters.
bool startsWithHTTP(const std::string& url) {
    static constexpr std::string_view prefix = "http://";
    if (url.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = url[i];
        // Adding 32 turns an ASCII capital into its small letter, as 'H' (72) into 'h' (104). An
        // https address fails at index 4, where 's' meets ':'.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != prefix[i]) return false;
    }
    return true;
}
}  // namespace

std::optional<std::string> ExtractedPage::nextURL() const { return firstOfKind(links, LinkKind::next); }

std::optional<std::string> ExtractedPage::prevURL() const { return firstOfKind(links, LinkKind::prev); }

std::optional<double> ExtractedPage::titlePixelWidth() const {
    if (!title) return std::nullopt;
    return SerpPixelWidth::pixelWidth(*title, SerpPixelWidth::titleFontSize);
}

std::optional<double> ExtractedPage::descriptionPixelWidth() const {
    if (!metaDescription) return std::nullopt;
    return SerpPixelWidth::pixelWidth(*metaDescription, SerpPixelWidth::descriptionFontSize);
}

std::vector<MixedContentReference> ExtractedPage::insecureResourceReferences() const {
    std::vector<MixedContentReference> out;
    for (const auto& link : links) {
        // These four kinds are fetched as part of the page. Anchors and other kinds are left out,
        // so a plain link to an http page is not reported.
        switch (link.kind) {
        case LinkKind::stylesheet:
        case LinkKind::image:
        case LinkKind::script:
        case LinkKind::iframe:
            if (startsWithHTTP(link.url)) out.push_back({link.url, link.kind});
            break;
        default:
            break;
        }
    }
    return out;
}

// The same references count as mixed content when the page itself is secure; otherwise the list is
// empty.
std::vector<MixedContentReference> ExtractedPage::mixedContentReferences(bool pageIsSecure) const {
    if (!pageIsSecure) return {};
    return insecureResourceReferences();
}

RenderSnapshotFields ExtractedPage::renderSnapshotFields() const {
    RenderSnapshotFields fields;
    if (title) fields.metaFields["title"] = *title;
    if (metaDescription) fields.metaFields["description"] = *metaDescription;
    if (canonical) fields.metaFields["canonical"] = *canonical;
    for (const auto& link : links) fields.links.insert(link.url);
    // The length of the text carries the word count, not its content: 250 words become 250 times
    // 'x'. A negative count must be clamped to 0, because the cast to size_t would make it huge.
    fields.text.assign(static_cast<std::size_t>(wordCount > 0 ? wordCount : 0), 'x');
    return fields;
}

}  // namespace tessel::parse
