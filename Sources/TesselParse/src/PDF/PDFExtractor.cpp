/*
 * Turns a PDF into one record of text, links, metadata, word count and a similarity fingerprint.
 * Both extract() overloads end in build(), which first joins the page texts and then derives the
 * word figures from the finished text. The words are views into that text, so it must stay
 * unchanged until the fingerprint is computed.
 */
#include "TesselParse/PDFExtractor.h"

#include <array>
#include <string>

#include <TesselCore/Text.h>

namespace tessel::parse {
namespace {

namespace text = tessel::core::text;

// Standard 64-bit FNV-1a parameters. Changing either one changes every fingerprint, so old and new
// values could no longer be compared.
constexpr std::uint64_t fnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnvPrime = 0x100000001b3ULL;

std::optional<std::string> stringValue(const PDFAttributes& attributes, PDFAttributeKey key) {
    const auto it = attributes.find(key);
    if (it == attributes.end()) return std::nullopt;
    if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
    return std::nullopt;
}

// Each word's hash votes on all 64 bits, +1 for a set bit and -1 for a clear one, and a bit of the
// result is set when its sum is positive. Hashes with 1, 1, 0 at a bit sum to 1 and set it; 1, 0
// tie at 0 and leave it clear. Repeated words vote each time, and word order has no effect.
template <typename Word>
std::uint64_t simhashOf(std::span<const Word> words) {
    if (words.empty()) return 0;
    std::array<std::int64_t, 64> counters{};
    for (const auto& word : words) {
        const std::uint64_t hash = PDFExtractor::fnv1a64(text::lowercased(word));
        for (int bit = 0; bit < 64; ++bit) counters[bit] += ((hash >> bit) & 1U) != 0 ? 1 : -1;
    }
    std::uint64_t result = 0;
    for (int bit = 0; bit < 64; ++bit) {
        if (counters[bit] > 0) result |= std::uint64_t{1} << bit;
    }
    return result;
}

}  // namespace

const char* PDFExtractionError::what() const noexcept {
    return case_ == Case::unavailable ? "unavailable" : "unreadable";
}

ExtractedPDF PDFExtractor::extract(std::span<const std::uint8_t> data) {
    auto document = PDFDocument::open(data);
    // A null document means the data could not be read; open() itself throws the "unavailable"
    // case when the PDF library does not load.
    if (!document) throw PDFExtractionError(PDFExtractionError::Case::unreadable);
    return build(*document);
}

ExtractedPDF PDFExtractor::extract(std::string_view data) {
    return extract(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

ExtractedPDF PDFExtractor::build(const PDFDocument& document) {
    ExtractedPDF result;
    const std::int64_t pageCount = document.pageCount();
    bool firstText = true;
    for (std::int64_t index = 0; index < pageCount; ++index) {
        auto page = document.page(index);
        // A page that cannot be loaded is skipped but still counted in the reported page count.
        if (!page) continue;
        if (page->text && !page->text->empty()) {
            // The newline keeps the last word of one page from merging with the first of the next.
            // Pages without text add no separator.
            if (!firstText) result.text.push_back('\n');
            result.text += *page->text;
            firstText = false;
        }
        for (auto& annotation : page->annotations) {
            if (annotation.url) result.links.push_back(std::move(*annotation.url));
        }
    }

    const auto wordList = words(result.text);
    result.wordCount = static_cast<std::int64_t>(wordList.size());
    result.hasSearchableText = result.wordCount > 0;

    const PDFAttributes attributes = document.attributes().value_or(PDFAttributes{});
    result.title = nonEmpty(stringValue(attributes, PDFAttributeKey::title));
    result.author = nonEmpty(stringValue(attributes, PDFAttributeKey::author));
    result.subject = nonEmpty(stringValue(attributes, PDFAttributeKey::subject));
    const auto keywords = attributes.find(PDFAttributeKey::keywords);
    result.keywords = extractKeywords(keywords == attributes.end() ? std::nullopt
                                                                   : std::optional<PDFAttributeValue>(keywords->second));

    result.pageCount = pageCount;
    result.simhash = simhash(std::span<const std::string_view>(wordList));
    return result;
}

std::optional<std::string> PDFExtractor::nonEmpty(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    // The trimmed view points into the caller's value, hence the copy on return.
    const std::string_view trimmed = text::trimBlanksAndNewlines(*value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::vector<std::string> PDFExtractor::extractKeywords(const std::optional<PDFAttributeValue>& value) {
    std::vector<std::string> keywords;
    if (!value) return keywords;
    auto keep = [&](std::string_view piece) {
        const std::string_view trimmed = text::trimBlanks(piece);
        if (!trimmed.empty()) keywords.emplace_back(trimmed);
    };
    // List items are kept whole, even with a comma inside, while a single string is split: "a,
    // b;;c" gives "a", "b" and "c", as blank pieces are dropped.
    if (const auto* list = std::get_if<std::vector<std::string>>(&*value)) {
        for (const auto& item : *list) keep(item);
    } else if (const auto* single = std::get_if<std::string>(&*value)) {
        std::string_view rest = *single;
        while (!rest.empty()) {
            const std::size_t cut = rest.find_first_of(",;");
            keep(rest.substr(0, cut));
            if (cut == std::string_view::npos) break;
            rest.remove_prefix(cut + 1);
        }
    }
    return keywords;
}

std::uint64_t PDFExtractor::fnv1a64(std::string_view bytes) noexcept {
    std::uint64_t hash = fnvOffsetBasis;
    for (const char c : bytes) {
        // The cast to an unsigned byte matters: a negative char would be sign-extended and flip
        // the upper 56 bits as well.
        hash ^= static_cast<std::uint8_t>(c);
        hash *= fnvPrime;
    }
    return hash;
}

std::uint64_t PDFExtractor::simhash(std::span<const std::string> words) { return simhashOf(words); }
std::uint64_t PDFExtractor::simhash(std::span<const std::string_view> words) { return simhashOf(words); }

std::vector<std::string_view> PDFExtractor::words(std::string_view textValue) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    bool inWord = false;
    // Offsets count bytes, not characters, so they can cut the text directly. A word runs from the
    // first scalar that is not white space to the next one that is.
    for (const auto [scalar, offset] : text::ScalarRange(textValue)) {
        if (text::isWhiteSpace(scalar)) {
            if (inWord) result.push_back(textValue.substr(start, offset - start));
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            start = offset;
        }
    }
    // A word that reaches the end of the text has no white space after it to close it in the loop.
    if (inWord) result.push_back(textValue.substr(start));
    return result;
}

}  // namespace tessel::parse
