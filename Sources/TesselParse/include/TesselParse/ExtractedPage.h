// What the HTML extractor returns for one fetched page: head fields, typed links, text
// statistics and fingerprints, structural problems, uncrawlable links, form problems and
// one audit record per image. Plain values with field-wise equality.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TesselParse/HreflangAlternate.h"
#include "TesselParse/ImageAudit.h"

namespace tessel::parse {

// Raw values cross to the link graph and the findings store as one byte; 3 is no kind.
enum class LinkKind : std::uint8_t {
    anchor = 0,
    canonical = 1,
    alternate = 2,
    stylesheet = 4,
    image = 5,
    script = 6,
    iframe = 7,
    form = 8,
    amphtml = 9,
    other = 10,
    next = 11,
    prev = 12,
};

inline constexpr std::array<LinkKind, 12> allLinkKinds{
    LinkKind::anchor, LinkKind::canonical, LinkKind::alternate, LinkKind::stylesheet,
    LinkKind::image,  LinkKind::script,    LinkKind::iframe,    LinkKind::form,
    LinkKind::amphtml, LinkKind::other,    LinkKind::next,      LinkKind::prev,
};

// The kind of a raw value; none for 3 and for values above 12.
std::optional<LinkKind> linkKindFromRaw(std::uint8_t raw) noexcept;

struct LinkFlags {
    std::uint8_t rawValue = 0;

    static const LinkFlags nofollow;       // 0x01, anchor rel token
    static const LinkFlags ugc;            // 0x02, anchor rel token
    static const LinkFlags sponsored;      // 0x04, anchor rel token
    static const LinkFlags containsImage;  // 0x08, an img occurred while the anchor was current
    static const LinkFlags nonHTMLType;    // 0x10, a link whose type is no HTML type
    static const LinkFlags outsideHead;    // 0x20, a link met outside the document head

    constexpr bool contains(LinkFlags other) const noexcept {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    constexpr LinkFlags operator|(LinkFlags other) const noexcept {
        return LinkFlags{static_cast<std::uint8_t>(rawValue | other.rawValue)};
    }
    constexpr bool empty() const noexcept { return rawValue == 0; }
    bool operator==(const LinkFlags&) const = default;
};

inline constexpr LinkFlags LinkFlags::nofollow{0x01};
inline constexpr LinkFlags LinkFlags::ugc{0x02};
inline constexpr LinkFlags LinkFlags::sponsored{0x04};
inline constexpr LinkFlags LinkFlags::containsImage{0x08};
inline constexpr LinkFlags LinkFlags::nonHTMLType{0x10};
inline constexpr LinkFlags LinkFlags::outsideHead{0x20};

// Whether links of this kind go to the crawl frontier: anchor, canonical, alternate, next, prev.
bool expandsFrontier(LinkKind kind) noexcept;
// As above, except that an alternate link of a non-HTML type does not.
bool expandsFrontier(LinkKind kind, LinkFlags flags) noexcept;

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
std::optional<HeadIssueKind> headIssueKindFromRaw(std::uint8_t raw) noexcept;

struct HeadIssue {
    HeadIssueKind kind = HeadIssueKind::invalidElement;
    std::optional<std::string> tagName;  // lower-case element name, only for invalidElement

    bool operator==(const HeadIssue&) const = default;
};

enum class UncrawlableLinkKind : std::uint8_t {
    hrefOnNonAnchor = 0,
    onclickWithoutHref = 1,
    javascriptHref = 2,
};
std::optional<UncrawlableLinkKind> uncrawlableLinkKindFromRaw(std::uint8_t raw) noexcept;

struct UncrawlableLink {
    UncrawlableLinkKind kind = UncrawlableLinkKind::hrefOnNonAnchor;
    std::optional<std::string> tagName;
    std::optional<std::string> value;  // the href, whitespace collapsed; absent for onclickWithoutHref

    bool operator==(const UncrawlableLink&) const = default;
};

enum class FormIssueKind : std::uint8_t {
    httpAction = 0,
    passwordViaGet = 1,
};
std::optional<FormIssueKind> formIssueKindFromRaw(std::uint8_t raw) noexcept;

struct FormIssue {
    FormIssueKind kind = FormIssueKind::httpAction;
    std::optional<std::string> action;

    bool operator==(const FormIssue&) const = default;
};

struct MixedContentReference {
    std::string url;
    LinkKind kind = LinkKind::other;

    bool operator==(const MixedContentReference&) const = default;
};

// Element names and class/id substrings that mark regions outside a page's content area.
struct ContentAreaConfig {
    std::vector<std::string> excludedTags;
    std::vector<std::string> classIDPatterns;

    // "nav", "header", "footer", "aside" and no patterns.
    static const ContentAreaConfig& standard();

    bool operator==(const ContentAreaConfig&) const = default;
};

// Thrown by the extractors.
class ExtractionError : public std::exception {
public:
    enum class Kind : std::uint8_t { failed, extractorUnavailable };

    // The extraction layer returned a negative code (-1 to -4).
    static ExtractionError failed(std::int32_t code);
    // The layer could not create its extractor.
    static ExtractionError extractorUnavailable();

    Kind kind() const noexcept { return kind_; }
    std::int32_t code() const noexcept { return code_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const ExtractionError& other) const noexcept {
        return kind_ == other.kind_ && code_ == other.code_;
    }

private:
    ExtractionError(Kind kind, std::int32_t code);
    Kind kind_;
    std::int32_t code_;
    std::string description_;
};

// A condensed page for comparing a page as fetched with the same page after rendering.
struct RenderSnapshotFields {
    std::set<std::string> links;                   // targets of all links, every kind
    std::string text;                              // "x" repeated wordCount times
    std::map<std::string, std::string> metaFields;  // "title", "description", "canonical" when present

    bool operator==(const RenderSnapshotFields&) const = default;
};

// Number of differing bit positions of two fingerprints.
std::int64_t hammingDistance(std::uint64_t a, std::uint64_t b) noexcept;

struct ExtractedLink {
    std::string url;                        // as written, whitespace collapsed; never empty
    std::optional<std::string> anchorText;  // collapsed text of an anchor
    std::optional<std::string> hreflang;    // hreflang of a link element
    LinkKind kind = LinkKind::anchor;
    LinkFlags flags;

    bool operator==(const ExtractedLink&) const = default;
};

struct ExtractedPage {
    std::optional<std::string> title;
    std::optional<std::string> metaDescription;
    std::optional<std::string> canonical;
    std::optional<std::string> metaRobots;
    std::optional<std::string> h1;
    std::optional<std::string> h2;
    std::optional<std::string> metaKeywords;
    std::int64_t metaKeywordsCount = 0;
    std::optional<std::string> lang;
    std::optional<std::string> baseHref;
    std::optional<std::string> viewport;
    std::optional<std::string> charset;
    std::optional<std::string> ampHTMLHref;
    std::optional<std::string> ogTitle;
    std::optional<std::string> ogDescription;
    std::optional<std::string> ogImage;
    std::optional<std::string> twitterTitle;
    std::optional<std::string> twitterDescription;
    std::optional<std::string> twitterImage;
    std::vector<ExtractedLink> links;
    std::int64_t h1Count = 0;
    std::int64_t h2Count = 0;
    std::int64_t sentenceCount = 0;
    std::int64_t syllableCount = 0;
    std::int64_t textBytes = 0;
    std::int64_t wordCount = 0;
    std::uint64_t simhash = 0;
    std::int64_t wordCountContentArea = 0;
    std::uint64_t simhashContentArea = 0;
    std::vector<HeadIssue> headIssues;
    std::vector<UncrawlableLink> uncrawlableLinks;
    std::vector<FormIssue> formIssues;
    std::vector<ImageAudit> images;

    bool operator==(const ExtractedPage&) const = default;

    // False when the robots meta, lower-cased, contains "noindex" or "none".
    bool isIndexable() const;
    // Alternate links with an hreflang, in document order.
    std::vector<HreflangAlternate> hreflangAlternates() const;
    // URL of the first link of kind next / prev.
    std::optional<std::string> nextURL() const;
    std::optional<std::string> prevURL() const;
    // SERP widths of the title (size 20) and the description (size 14).
    std::optional<double> titlePixelWidth() const;
    std::optional<double> descriptionPixelWidth() const;
    // Stylesheets, images, scripts and iframes loaded over "http://".
    std::vector<MixedContentReference> insecureResourceReferences() const;
    std::vector<MixedContentReference> mixedContentReferences(bool pageIsSecure) const;
    RenderSnapshotFields renderSnapshotFields() const;
};

}  // namespace tessel::parse
