/*
 * Runs the C extraction layer on a page's bytes and turns its flat result into an ExtractedPage
 * that owns its text. HTMLExtractor holds one layer handle, which the constructor creates and
 * configures and extract uses for page after page. The layer's texts are offset and length slots
 * into one byte arena, and ResultReader turns them into strings. That copying must be finished
 * before tessel_extractor_trim gives the buffers back, so extract converts first and trims last.
 * Failures to create the handle or to extract surface as ExtractionError.
 */
#include "TesselParse/HTMLExtractor.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <CLexbor/CLexbor.h>

#include <TesselCore/Text.h>
#include "LayerResult.h"

namespace tessel::parse {

namespace {

// Holds a reference to the layer's result, so it must not be used after the result or its arena is
// gone. The strings it returns are copies and may live longer.
class ResultReader {
public:
    // A page's texts are checked for well-formed UTF-8 once, as the whole arena, instead of
    // one by one (a page holds hundreds of links, each with its anchor text).
    explicit ResultReader(const tessel_result_t& result)
        : result_(result),
          arenaWellFormed_(result.arena != nullptr &&
                           core::text::isValidUTF8(std::string_view(reinterpret_cast<const char*>(result.arena),
                                                                    result.arena_length))) {}

    // A slot becomes a text only when it has bytes; ill-formed UTF-8 turns into U+FFFD.
    std::optional<std::string> text(tessel_str_t slot) const {
        // Absent and empty texts both come back as nullopt. Where the difference matters, as for
        // alt, the caller needs the layer's separate presence field.
        if (slot.length == 0 || result_.arena == nullptr) return std::nullopt;
        std::string_view bytes(reinterpret_cast<const char*>(result_.arena) + slot.offset, slot.length);
        // A piece of well-formed UTF-8 is well-formed itself when it begins and ends between
        // two characters, that is, neither at its first byte nor after its last one a
        // continuation byte.
        if (arenaWellFormed_ && std::uint64_t{slot.offset} + slot.length <= result_.arena_length &&
            startsCharacter(slot.offset) && startsCharacter(slot.offset + slot.length)) {
            return std::string(bytes);
        }
        return core::text::decodeUTF8Lossy(bytes);
    }

private:
    // Continuation bytes have the form 10xxxxxx: in "ä" (C3 A4) the second byte masks to 0x80, so
    // no character starts there. The arena's end counts as a boundary and is tested first, as
    // there is no byte to read. Callers must check the range beforehand.
    bool startsCharacter(std::uint64_t at) const noexcept {
        return at == result_.arena_length || (result_.arena[at] & 0xC0) != 0x80;
    }

    const tessel_result_t& result_;
    bool arenaWellFormed_;
};

LinkKind linkKind(std::uint8_t raw) {
    // 3 and anything above 12 are no kinds of the model; the layer never sends them, but a
    // stray value must not become an invalid enumerator.
    auto kind = linkKindFromRaw(raw);
    return kind ? *kind : LinkKind::other;
}

// Exactly 100 is still accepted, since the comparison is strictly greater.
constexpr std::size_t altTooLongAfter = 100;

// Tells a missing alt from an empty one through alt_present, because the text is nullopt in both
// cases. An image with alt="" gets altEmpty, one without the attribute gets altMissing, and the
// two are never set together.
ImageAudit imageAudit(const ResultReader& reader, const tessel_image_t& entry) {
    ImageAudit audit;
    audit.src = reader.text(entry.src);
    std::optional<std::string> alt = reader.text(entry.alt);
    // This is a view into alt, which therefore has to stay alive and unchanged until the checks
    // below are done.
    std::string_view trimmedAlt = alt ? core::text::trimBlanksAndNewlines(*alt) : std::string_view{};
    audit.altMissing = entry.alt_present == 0;
    audit.altEmpty = entry.alt_present != 0 && trimmedAlt.empty();
    audit.altLooksLikeFilename = !trimmedAlt.empty() && ImageAudit::isFilenameLike(trimmedAlt, audit.src);
    // The byte length is a cheap first test: a grapheme takes at least one byte, so 100 bytes or
    // fewer can't exceed the limit. Sixty "ä" make 120 bytes and pass it, but count as 60
    // graphemes and are not too long.
    audit.altTooLong = trimmedAlt.size() > altTooLongAfter && core::text::graphemeCount(trimmedAlt) > altTooLongAfter;
    audit.widthMissing = entry.width_present == 0;
    audit.heightMissing = entry.height_present == 0;
    audit.loading = reader.text(entry.loading);
    audit.format = audit.src ? ImageAudit::fileFormat(*audit.src) : std::nullopt;
    audit.hasSrcset = entry.srcset_present != 0;
    return audit;
}

}  // namespace

// Copies the whole result, so the page stays usable after the layer's buffers are released.
// Entries with an unknown kind are kept under a fallback kind.
ExtractedPage detail::pageFromLayerResult(const tessel_result_t& result) {
    ResultReader reader(result);
    ExtractedPage page;
    page.title = reader.text(result.title);
    page.metaDescription = reader.text(result.meta_description);
    page.canonical = reader.text(result.canonical);
    page.metaRobots = reader.text(result.meta_robots);
    page.h1 = reader.text(result.h1);
    page.h2 = reader.text(result.h2);
    page.metaKeywords = reader.text(result.meta_keywords);
    page.lang = reader.text(result.lang);
    page.baseHref = reader.text(result.base_href);
    page.viewport = reader.text(result.viewport);
    page.charset = reader.text(result.charset);
    page.ampHTMLHref = reader.text(result.amphtml_href);
    page.ogTitle = reader.text(result.og_title);
    page.ogDescription = reader.text(result.og_description);
    page.ogImage = reader.text(result.og_image);
    page.twitterTitle = reader.text(result.twitter_title);
    page.twitterDescription = reader.text(result.twitter_description);
    page.twitterImage = reader.text(result.twitter_image);

    page.metaKeywordsCount = result.meta_keywords_count;
    page.h1Count = result.h1_count;
    page.h2Count = result.h2_count;
    page.sentenceCount = result.sentence_count;
    page.syllableCount = result.syllable_count;
    page.textBytes = result.text_bytes;
    page.wordCount = result.word_count;
    page.simhash = result.simhash;
    page.wordCountContentArea = result.content_area_word_count;
    page.simhashContentArea = result.content_area_simhash;

    page.links.reserve(result.link_count);
    for (std::uint32_t i = 0; i < result.link_count; ++i) {
        const tessel_link_t& entry = result.links[i];
        auto url = reader.text(entry.url);
        // A link without an address is dropped, so the page can hold fewer links than link_count.
        if (!url) continue;
        page.links.push_back({std::move(*url), reader.text(entry.anchor_text), reader.text(entry.hreflang),
                              linkKind(entry.kind), LinkFlags{entry.flags}});
    }

    page.headIssues.reserve(result.head_issue_count);
    for (std::uint32_t i = 0; i < result.head_issue_count; ++i) {
        const tessel_head_issue_t& entry = result.head_issues[i];
        auto kind = headIssueKindFromRaw(entry.kind);
        // A number outside the known range is recorded as invalidElement, which keeps the issue in
        // the list.
        page.headIssues.push_back({kind ? *kind : HeadIssueKind::invalidElement, reader.text(entry.name)});
    }

    page.uncrawlableLinks.reserve(result.uncrawlable_link_count);
    for (std::uint32_t i = 0; i < result.uncrawlable_link_count; ++i) {
        const tessel_uncrawlable_t& entry = result.uncrawlable_links[i];
        // Values other than 1 and 2 become hrefOnNonAnchor, so 0 and a stray number end up the
        // same.
        UncrawlableLinkKind kind = entry.kind == 1   ? UncrawlableLinkKind::onclickWithoutHref
                                   : entry.kind == 2 ? UncrawlableLinkKind::javascriptHref
                                                     : UncrawlableLinkKind::hrefOnNonAnchor;
        page.uncrawlableLinks.push_back({kind, reader.text(entry.name), reader.text(entry.value)});
    }

    page.formIssues.reserve(result.form_issue_count);
    for (std::uint32_t i = 0; i < result.form_issue_count; ++i) {
        const tessel_form_issue_t& entry = result.form_issues[i];
        // Here too everything but 1 falls to one kind, httpAction.
        FormIssueKind kind = entry.kind == 1 ? FormIssueKind::passwordViaGet : FormIssueKind::httpAction;
        page.formIssues.push_back({kind, reader.text(entry.action)});
    }

    page.images.reserve(result.image_count);
    for (std::uint32_t i = 0; i < result.image_count; ++i) {
        page.images.push_back(imageAudit(reader, result.images[i]));
    }
    return page;
}

HTMLExtractor::HTMLExtractor(const ContentAreaConfig& contentArea) : handle_(tessel_extractor_new()) {
    // This must precede the configuration call, which passes the handle on to the layer. Nothing
    // needs freeing when the throw happens, as no handle was created.
    if (handle_ == nullptr) throw ExtractionError::extractorUnavailable();
    setContentAreaConfig(contentArea);
}

HTMLExtractor::~HTMLExtractor() { tessel_extractor_free(handle_); }

// Leaving nullptr in the source gives the handle a single owner, so two destructors can't free the
// same one.
HTMLExtractor::HTMLExtractor(HTMLExtractor&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

HTMLExtractor& HTMLExtractor::operator=(HTMLExtractor&& other) noexcept {
    // Without this test a self-move would free the handle and then store the freed pointer again.
    if (this != &other) {
        tessel_extractor_free(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

// Flattens the two string lists into the pointer arrays the C interface takes. The pointers borrow
// from config and the arrays are local, so both are guaranteed here just for the duration of the
// call.
void HTMLExtractor::setContentAreaConfig(const ContentAreaConfig& config) {
    std::vector<const char*> tags;
    tags.reserve(config.excludedTags.size());
    for (const auto& tag : config.excludedTags) tags.push_back(tag.c_str());
    std::vector<const char*> patterns;
    patterns.reserve(config.classIDPatterns.size());
    for (const auto& pattern : config.classIDPatterns) patterns.push_back(pattern.c_str());
    // An empty list is passed as nullptr with a count of 0.
    tessel_content_area_config_t flat{
        tags.empty() ? nullptr : tags.data(),
        static_cast<std::uint32_t>(tags.size()),
        patterns.empty() ? nullptr : patterns.data(),
        static_cast<std::uint32_t>(patterns.size()),
    };
    tessel_extractor_set_content_area_config(handle_, &flat);
}

ExtractedPage HTMLExtractor::extract(std::span<const std::uint8_t> bytes) {
    tessel_result_t result{};
    static const std::uint8_t empty = 0;
    // An empty span may carry a null pointer, so the layer gets the address of a static byte with
    // length 0 instead.
    const std::uint8_t* data = bytes.empty() ? &empty : bytes.data();
    std::int32_t code = tessel_extract(handle_, data, bytes.size(), &result);
    // On failure the code travels in the exception, and the result is not read.
    if (code != TESSEL_OK) throw ExtractionError::failed(code);
    ExtractedPage page = detail::pageFromLayerResult(result);
    // Everything is copied out: a very large page's buffers go back now, not when the worker
    // ends.
    tessel_extractor_trim(handle_);
    return page;
}

std::string HTMLExtractor::lexborVersion() { return tessel_lexbor_version(); }

}  // namespace tessel::parse
