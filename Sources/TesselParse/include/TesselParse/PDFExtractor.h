#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessel::parse {

// What the crawler keeps of a PDF response.
struct ExtractedPDF {
    std::string text;                    // texts of all pages that have one, joined with "\n"
    std::optional<std::string> title;    // information dictionary, trimmed; absent when blank
    std::optional<std::string> author;
    std::optional<std::string> subject;
    std::vector<std::string> keywords;
    std::int64_t pageCount = 0;
    bool hasSearchableText = false;      // wordCount > 0
    std::int64_t wordCount = 0;          // words of `text`, split on Unicode White_Space
    std::uint64_t simhash = 0;           // similarity fingerprint of the words; 0 without words
    std::vector<std::string> links;      // web addresses of link annotations, page and annotation order

    bool operator==(const ExtractedPDF&) const = default;
};

class PDFExtractionError : public std::exception {
public:
    enum class Case : std::uint8_t {
        unavailable = 0,  // no PDF reader: poppler-glib did not load
        unreadable = 1,   // the bytes are not a PDF document that opens
    };

    explicit PDFExtractionError(Case c) : case_(c) {}
    Case errorCase() const noexcept { return case_; }
    const char* what() const noexcept override;

private:
    Case case_;
};

// Keys of a document's information dictionary that the extractor reads.
enum class PDFAttributeKey : std::uint8_t { title, author, subject, keywords };

// An information-dictionary value as the reader hands it out: a text, a list of texts, or
// something else (a number, say), which the extractor ignores.
struct PDFOtherValue {
    bool operator==(const PDFOtherValue&) const = default;
};
using PDFAttributeValue = std::variant<std::string, std::vector<std::string>, PDFOtherValue>;
using PDFAttributes = std::map<PDFAttributeKey, PDFAttributeValue>;

struct PDFAnnotation {
    std::optional<std::string> url;  // absent for annotations without a web address
};

struct PDFPage {
    std::optional<std::string> text;          // absent when the page has no text layer
    std::vector<PDFAnnotation> annotations;  // in annotation order
};

// An opened PDF document, as the extractor reads it. `open` reads bytes with poppler;
// tests and other readers can supply their own.
class PDFDocument {
public:
    virtual ~PDFDocument() = default;
    virtual std::int64_t pageCount() const = 0;
    // Absent when the document cannot give that page.
    virtual std::optional<PDFPage> page(std::int64_t index) const = 0;
    // Absent when the document has no information dictionary.
    virtual std::optional<PDFAttributes> attributes() const = 0;

    // The document in the bytes, or nullptr when they do not open as a PDF document; throws
    // PDFExtractionError (unavailable) when poppler-glib cannot be loaded.
    static std::unique_ptr<PDFDocument> open(std::span<const std::uint8_t> bytes);
};

class PDFExtractor {
public:
    PDFExtractor() = delete;

    // Opens the bytes and returns build() of the document; throws PDFExtractionError
    // (unreadable) when they do not open.
    static ExtractedPDF extract(std::span<const std::uint8_t> data);
    static ExtractedPDF extract(std::string_view data);

    static ExtractedPDF build(const PDFDocument& document);

    // Helpers of build(), public for tests and for other readers of document data.
    // The value trimmed of blanks and newlines; absent when absent or nothing is left.
    static std::optional<std::string> nonEmpty(const std::optional<std::string>& value);
    // A list: each item trimmed of blanks; a text: split at "," and ";", each piece trimmed;
    // empty items dropped; anything else gives no keywords.
    static std::vector<std::string> extractKeywords(const std::optional<PDFAttributeValue>& value);
    // 64-bit FNV-1a of the UTF-8 bytes (offset basis 0xcbf29ce484222325, prime 0x100000001b3).
    static std::uint64_t fnv1a64(std::string_view text) noexcept;
    // Bit i set when more of the words' lower-cased FNV-1a hashes have bit i set than clear.
    static std::uint64_t simhash(std::span<const std::string> words);
    static std::uint64_t simhash(std::span<const std::string_view> words);
    // The words of a text, split at every Unicode White_Space character, empty pieces dropped.
    static std::vector<std::string_view> words(std::string_view text);
};

}  // namespace tessel::parse
