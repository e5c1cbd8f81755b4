/*
 * Provides Unicode text operations over UTF-8 byte strings: decoding and encoding, character
 * classes, trimming, case mapping, grapheme cluster walks, canonical comparison and strict integer
 * parsing. The decoding rests on decodeScalar(), which turns an ill-formed run into one U+FFFD and
 * reports its byte length, so loops over raw input can step past it. Code that hands whole strings
 * to ICU checks or repairs them first, and several functions answer pure ASCII without ICU. ICU
 * state lives in two places: one process-wide SharedICU and one break iterator per thread, which
 * is pointed at a new text for each walk. Several results are views, so the input must outlive
 * them.
 */
#include "TesselCore/Text.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace tessel::core::text {
namespace {

// The mask keeps the top two bits, which are 10 in a continuation byte: 0xA9 gives 0x80 and
// matches, while the lead byte 0xC3 gives 0xC0 and does not.
inline bool isContinuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

// ICU takes 32-bit lengths.
void checkLength(std::string_view s) {
    if (s.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text longer than 2 GiB");
}

// Valid UTF-8 for ICU: the text itself when well formed, else its lossy decoding in `scratch`.
std::string_view wellFormed(std::string_view text, std::string& scratch) {
    if (isValidUTF8(text)) return text;
    scratch = decodeUTF8Lossy(text);
    return scratch;
}

// ICU builds some of its data lazily on first use. Doing all of that once, behind one C++
// static initialisation, gives every later use a visible ordering (ThreadSanitizer cannot see
// ICU's own once-flags, which live in an uninstrumented library).
struct SharedICU {
    // Both normalizers are singletons owned by ICU and must not be deleted. Null records a failed
    // load, which surfaces as an exception when the instance is asked for.
    const icu::Normalizer2* nfc = nullptr;
    const icu::Normalizer2* nfd = nullptr;
    SharedICU() {
        UErrorCode err = U_ZERO_ERROR;
        nfc = icu::Normalizer2::getNFCInstance(err);
        if (U_FAILURE(err)) nfc = nullptr;
        // ICU functions return at once when the code passed in already holds a failure, so it is
        // reset before each step; one failed step then does not suppress the following ones.
        err = U_ZERO_ERROR;
        nfd = icu::Normalizer2::getNFDInstance(err);
        if (U_FAILURE(err)) nfd = nullptr;
        err = U_ZERO_ERROR;
        if (UBreakIterator* bi = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &err)) ubrk_close(bi);
        // The mapped bytes are thrown away and the error codes ignored, since these calls are made
        // for their side effect on ICU's data.
        std::string sink;
        icu::StringByteSink<std::string> bytes(&sink);
        err = U_ZERO_ERROR;
        icu::CaseMap::utf8ToLower("", 0, icu::StringPiece("\xC3\x84\xCE\xA3"), bytes, nullptr, err);
        err = U_ZERO_ERROR;
        icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece("\xC3\x9F"), bytes, nullptr, err);
        err = U_ZERO_ERROR;
        icu::CaseMap::utf8Fold(0, icu::StringPiece("\xC3\x9F"), bytes, nullptr, err);
        (void)u_hasBinaryProperty(0x00E9, UCHAR_ALPHABETIC);
        (void)u_hasBinaryProperty(0x00A0, UCHAR_WHITE_SPACE);
        (void)u_getIntPropertyValue(0x0663, UCHAR_NUMERIC_TYPE);
        (void)u_getIntPropertyValue(0x0301, UCHAR_GRAPHEME_CLUSTER_BREAK);
    }
};

const SharedICU& sharedICU() {
    // C++ runs this initialisation once and makes concurrent first callers wait until it has
    // finished.
    static const SharedICU instance;
    return instance;
}

// A load failure is reported here and not in the SharedICU constructor, so case mapping and other
// work that needs no normalizer is not stopped by it.
const icu::Normalizer2& nfcInstance() {
    const icu::Normalizer2* n = sharedICU().nfc;
    if (!n) throw std::runtime_error("ICU NFC data unavailable");
    return *n;
}
const icu::Normalizer2& nfdInstance() {
    const icu::Normalizer2* n = sharedICU().nfd;
    if (!n) throw std::runtime_error("ICU NFD data unavailable");
    return *n;
}

// One character break iterator per thread: opening one costs far more than a walk.
struct ThreadBreaker {
    UBreakIterator* iterator = nullptr;
    UText* utext = nullptr;
    ThreadBreaker() {
        // Runs the shared set-up before this thread opens its own iterator, so the opening below
        // comes after ICU's lazy loading.
        sharedICU();
        UErrorCode err = U_ZERO_ERROR;
        iterator = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &err);
        // The constructor does not throw; over() reports the missing iterator on use.
        if (U_FAILURE(err)) iterator = nullptr;
    }
    ~ThreadBreaker() {
        if (iterator) ubrk_close(iterator);
        if (utext) utext_close(utext);
    }
    // Points the iterator at `text` (which must be valid UTF-8 and outlive the use).
    UBreakIterator* over(std::string_view text) {
        if (!iterator) throw std::runtime_error("ICU character break iterator unavailable");
        checkLength(text);
        UErrorCode err = U_ZERO_ERROR;
        // Passing the previous UText lets ICU reuse the struct instead of allocating one for each
        // text. It refers to the caller's bytes and does not copy them.
        utext = utext_openUTF8(utext, text.data(), static_cast<int64_t>(text.size()), &err);
        if (U_FAILURE(err)) throw std::runtime_error("ICU text setup failed");
        ubrk_setUText(iterator, utext, &err);
        if (U_FAILURE(err)) throw std::runtime_error("ICU break iterator setup failed");
        return iterator;
    }
};

ThreadBreaker& breaker() {
    // An ICU break iterator holds a current position and must not be shared between threads, hence
    // thread_local. It is built on a thread's first use and closed when the thread ends.
    thread_local ThreadBreaker instance;
    return instance;
}

std::string normalizeWith(const icu::Normalizer2& norm, std::string_view text) {
    std::string scratch;
    std::string_view input = wellFormed(text, scratch);
    // The length is checked after the repair because that can lengthen the text: a single stray
    // byte becomes the three bytes of U+FFFD.
    checkLength(input);
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(input.size()));
    UErrorCode err = U_ZERO_ERROR;
    norm.normalizeUTF8(0, icu::StringPiece(input.data(), static_cast<int32_t>(input.size())), sink, nullptr, err);
    if (U_FAILURE(err)) throw std::runtime_error("ICU normalisation failed");
    return out;
}

// The text in NFC: a view of the input when it already is, else built in `scratch`.
std::string_view composed(std::string_view text, std::string& scratch) {
    if (isASCII(text)) return text;
    if (isValidUTF8(text) && isNFC(text)) return text;
    scratch = nfc(text);
    return scratch;
}

enum class CaseOp { lower, upper, fold };

// Lower, upper and fold share this path. Outside ASCII the length may change, as when upper-casing
// U+00DF gives "SS", so byte offsets into the input do not carry over to the result.
std::string mapCase(std::string_view text, CaseOp op) {
    if (isASCII(text)) {
        std::string out(text);
        for (char& c : out) {
            // Folding and lower-casing agree on ASCII, so both take the else branch; the cases lie
            // 32 apart, as in 'A' 65 and 'a' 97.
            if (op == CaseOp::upper) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            } else if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c + 32);
            }
        }
        return out;
    }
    sharedICU();
    std::string scratch;
    std::string_view input = wellFormed(text, scratch);
    checkLength(input);
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(input.size()));
    icu::StringPiece piece(input.data(), static_cast<int32_t>(input.size()));
    UErrorCode err = U_ZERO_ERROR;
    // The root locale ("") gives the default mappings, whatever the process locale is.
    switch (op) {
        case CaseOp::lower: icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, err); break;
        case CaseOp::upper: icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, err); break;
        case CaseOp::fold: icu::CaseMap::utf8Fold(0, piece, sink, nullptr, err); break;
    }
    if (U_FAILURE(err)) throw std::runtime_error("ICU case mapping failed");
    return out;
}

bool inSet(char32_t c, TrimSet set) noexcept {
    return set == TrimSet::blanks ? isBlank(c) : isBlankOrNewline(c);
}

}  // namespace

// ---- UTF-8 ----

DecodedScalar decodeScalar(std::string_view bytes, std::size_t offset) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    if (offset >= n) return {replacementCharacter, 0};
    const unsigned char b0 = s[offset];
    if (b0 < 0x80) return {b0, 1};
    std::size_t need;
    char32_t value;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2. Those
    // two, stray continuation bytes and F5 upwards fall to the last branch.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        value = b0 & 0x0F;
        // The narrowed second byte rules out bad values before they are built: after E0 it
        // excludes overlong forms, and after ED the surrogates D800 to DFFF.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        value = b0 & 0x07;
        // After F0 the limit excludes overlong forms, and after F4 values above U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {replacementCharacter, 1};
    }
    std::size_t i = 1;
    for (; i <= need; ++i) {
        if (offset + i >= n) return {replacementCharacter, i};
        const unsigned char b = s[offset + i];
        if (i == 1 ? (b < lo || b > hi) : !isContinuation(b)) return {replacementCharacter, i};
        // Each continuation byte adds six bits. For E2 82 AC the value goes from 2 to 0x82 to
        // 0x20AC.
        value = (value << 6) | (b & 0x3F);
    }
    return {value, need + 1};
}

bool isValidUTF8(std::string_view bytes) noexcept {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        // Most text is ASCII: eight bytes at a time while no byte has its high bit set.
        std::uint64_t word;
        if (i + sizeof word <= n) {
            // memcpy allows the read at any alignment, and since the mask tests the same bit in
            // each byte, the byte order of the machine does not matter.
            std::memcpy(&word, bytes.data() + i, sizeof word);
            if ((word & 0x8080'8080'8080'8080ULL) == 0) {
                i += sizeof word;
                continue;
            }
        }
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        DecodedScalar d = decodeScalar(bytes, i);
        // An ill-formed run of one or two bytes is caught here. A four-byte sequence broken after
        // its third byte also reports length 3, as a real U+FFFD does, so that case needs the byte
        // comparison below.
        if (d.value == replacementCharacter && d.length != 3) return false;
        if (d.value == replacementCharacter) {
            // A real U+FFFD is EF BF BD; anything else of length 3 cannot decode to it.
            if (bytes.compare(i, 3, "\xEF\xBF\xBD") != 0) return false;
        }
        i += d.length;
    }
    return true;
}

// Each ill-formed run becomes one U+FFFD and the rest is copied unchanged: 61 E2 82 62 turns into
// 61 EF BF BD 62. A genuine U+FFFD takes the same branch and comes out as it went in.
std::string decodeUTF8Lossy(std::string_view bytes) {
    if (isValidUTF8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t i = 0;
    while (i < bytes.size()) {
        DecodedScalar d = decodeScalar(bytes, i);
        if (d.value == replacementCharacter) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.data() + i, d.length);
        }
        i += d.length;
    }
    return out;
}

std::string decodeUTF8Lossy(std::span<const std::uint8_t> bytes) {
    return decodeUTF8Lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Surrogates and values above U+10FFFF are replaced by U+FFFD, so what is appended is well formed.
// For U+00E9, 0xE9 >> 6 is 3 and gives C3, and the low six bits 0x29 give A9.
void appendUTF8(std::string& out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = replacementCharacter;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string encodeUTF8(std::u32string_view scalars) {
    std::string out;
    out.reserve(scalars.size());
    for (char32_t c : scalars) appendUTF8(out, c);
    return out;
}

std::u32string scalars(std::string_view utf8) {
    std::u32string out;
    // A scalar takes at least one byte, so the byte count is an upper bound and the loop does not
    // reallocate.
    out.reserve(utf8.size());
    for (auto item : ScalarRange(utf8)) out.push_back(item.scalar);
    return out;
}

// Counts an ill-formed run as one scalar, since decodeScalar() steps over it as a unit.
std::size_t scalarCount(std::string_view utf8) noexcept {
    std::size_t count = 0;
    for (std::size_t i = 0; i < utf8.size(); i += decodeScalar(utf8, i).length) ++count;
    return count;
}

ScalarRange::Iterator::Iterator(std::string_view text, std::size_t offset) noexcept : text_(text), offset_(offset) {
    if (offset_ < text_.size()) current_ = decodeScalar(text_, offset_);
}

ScalarRange::Iterator& ScalarRange::Iterator::operator++() noexcept {
    offset_ += current_.length;
    // At the end the current item gets length 0, so a further increment leaves the offset where it
    // is.
    current_ = offset_ < text_.size() ? decodeScalar(text_, offset_) : DecodedScalar{0, 0};
    return *this;
}

// ---- Character classes ----

bool isSpaceSeparator(char32_t c) noexcept {
    if (c < 0x80) return c == ' ';
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}
bool isBlank(char32_t c) noexcept { return c == '\t' || isSpaceSeparator(c); }
// U+2028 and U+2029 belong to the line and paragraph separator categories, not to the space
// separators, so isBlank() would miss them.
bool isBlankOrNewline(char32_t c) noexcept {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029 || isBlank(c);
}
bool isWhiteSpace(char32_t c) noexcept {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}
// Setting bit 0x20 folds upper onto lower case: '@' becomes 0x60 and '[' becomes 0x7B, both just
// outside 'a' to 'z'. Beyond ASCII this tests the Alphabetic property, which is wider than the
// letter categories used by isLetterCategory(): the Roman numeral U+2167 passes here and fails
// there.
bool isLetter(char32_t c) noexcept {
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}
bool isLetterCategory(char32_t c) noexcept {
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return u_isalpha(static_cast<UChar32>(c));
}
// Accepts anything with a numeric type, such as the fraction U+00BD, which isDecimalDigit()
// rejects because it is not in the decimal digit category.
bool isNumeric(char32_t c) noexcept {
    if (c < 0x80) return c >= '0' && c <= '9';
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool isDecimalDigit(char32_t c) noexcept {
    if (c < 0x80) return c >= '0' && c <= '9';
    return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

// This and the two functions below judge a cluster by its first scalar, so an "e" followed by a
// combining accent counts as a letter. An empty cluster gives false.
bool characterIsLetter(std::string_view character) noexcept {
    return !character.empty() && isLetter(decodeScalar(character, 0).value);
}
bool characterIsNumeric(std::string_view character) noexcept {
    return !character.empty() && isNumeric(decodeScalar(character, 0).value);
}
bool characterIsWhiteSpace(std::string_view character) noexcept {
    return !character.empty() && isWhiteSpace(decodeScalar(character, 0).value);
}

// ---- Trimming ----

std::string_view trimLeading(std::string_view text, TrimSet set) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        DecodedScalar d = decodeScalar(text, i);
        if (!inSet(d.value, set)) break;
        i += d.length;
    }
    return text.substr(i);
}

std::string_view trimTrailing(std::string_view text, TrimSet set) noexcept {
    std::size_t end = text.size();
    while (end > 0) {
        // Steps back over at most three continuation bytes to find the lead byte. With 61 C2 A0,
        // start goes from 2 to 1, the scalar is U+00A0 with length 2, 1 + 2 equals end, and the
        // cut moves to 1.
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && isContinuation(static_cast<unsigned char>(text[start]))) --start;
        DecodedScalar d = decodeScalar(text.substr(0, end), start);
        // A last byte that is not the end of a well-formed scalar is never a blank.
        if (start + d.length != end || !inSet(d.value, set)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text, TrimSet set) noexcept {
    return trimTrailing(trimLeading(text, set), set);
}

// ---- Case ----

std::string lowercased(std::string_view text) { return mapCase(text, CaseOp::lower); }
std::string uppercased(std::string_view text) { return mapCase(text, CaseOp::upper); }
std::string caseFolded(std::string_view text) { return mapCase(text, CaseOp::fold); }

// Returns false and leaves `out` untouched when lower-casing changes nothing, so the caller can go
// on using `text` and spare a copy.
bool lowercaseIfNeeded(std::string_view text, std::string& out) {
    if (isASCII(text)) {
        bool any = false;
        for (char c : text)
            if (c >= 'A' && c <= 'Z') { any = true; break; }
        if (!any) return false;
        out.assign(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return true;
    }
    std::string lowered = lowercased(text);
    // Ill-formed input also counts as changed, because the mapping has put U+FFFD in place of the
    // bad bytes.
    if (lowered == text) return false;
    out = std::move(lowered);
    return true;
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLower(c);
    return out;
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

// ---- Grapheme clusters ----

std::size_t nextGraphemeBoundary(std::string_view text, std::size_t offset) {
    const std::size_t n = text.size();
    if (offset >= n) return n;
    const auto c = static_cast<unsigned char>(text[offset]);
    if (c < 0x80) {
        if (offset + 1 == n) return n;
        const auto next = static_cast<unsigned char>(text[offset + 1]);
        // CR must be tested before the other controls, since CR LF is one cluster.
        if (c == '\r') return next == '\n' ? offset + 2 : offset + 1;
        if (c < 0x20 || c == 0x7F) return offset + 1;  // controls always end a cluster
        if (next < 0x80) return offset + 1;
        // Only Extend, ZWJ and SpacingMark attach to a preceding ASCII character.
        const auto gcb = u_getIntPropertyValue(static_cast<UChar32>(decodeScalar(text, offset + 1).value),
                                               UCHAR_GRAPHEME_CLUSTER_BREAK);
        if (gcb != U_GCB_EXTEND && gcb != U_GCB_ZWJ && gcb != U_GCB_SPACING_MARK) return offset + 1;
    }
    std::string scratch;
    std::string_view valid = wellFormed(text, scratch);
    // A different data pointer means wellFormed() had to build a repaired copy.
    if (valid.data() != text.data()) {
        // Ill-formed input: walk the lossy form and map the boundary back by scalars.
        std::size_t validOffset = 0, i = 0;
        while (i < offset) {
            DecodedScalar d = decodeScalar(text, i);
            validOffset += d.value == replacementCharacter ? 3 : d.length;
            i += d.length;
        }
        // The copy is well formed, so this recursion goes one level deep. For FF 65 CC 81 and
        // offset 1, validOffset is 3 and validEnd 6; the loop below then consumes 65 and CC 81 and
        // returns 4.
        std::size_t validEnd = nextGraphemeBoundary(valid, validOffset);
        std::size_t j = offset;
        while (validOffset < validEnd && j < n) {
            DecodedScalar d = decodeScalar(text, j);
            validOffset += d.value == replacementCharacter ? 3 : d.length;
            j += d.length;
        }
        return j;
    }
    UBreakIterator* bi = breaker().over(text);
    int32_t end = ubrk_following(bi, static_cast<int32_t>(offset));
    return end == UBRK_DONE ? n : static_cast<std::size_t>(end);
}

bool isGraphemeBoundary(std::string_view text, std::size_t offset) {
    const std::size_t n = text.size();
    if (offset == 0 || offset >= n) return true;
    const auto c = static_cast<unsigned char>(text[offset]);
    const auto prev = static_cast<unsigned char>(text[offset - 1]);
    if (isContinuation(c)) {
        // Inside one decoded unit (a scalar, or the ill-formed run one U+FFFD stands for) there is
        // never a boundary.
        std::size_t start = offset - 1;
        while (start > 0 && offset - start < 3 && isContinuation(static_cast<unsigned char>(text[start]))) --start;
        const DecodedScalar d = decodeScalar(text, start);
        if (start + d.length > offset) return false;
    }
    if (c < 0x80 && prev < 0x80) return !(prev == '\r' && c == '\n');
    // Walk clusters from the nearest earlier position that is certainly a boundary: an ASCII
    // character (not the LF of a CR LF) preceded by ASCII, or the start of the text.
    std::size_t start = offset;
    while (start > 0) {
        --start;
        const auto b = static_cast<unsigned char>(text[start]);
        if (b < 0x80 && b != '\n' && (start == 0 || static_cast<unsigned char>(text[start - 1]) < 0x80)) break;
    }
    std::size_t pos = start;
    while (pos < offset) pos = nextGraphemeBoundary(text, pos);
    return pos == offset;
}

std::size_t graphemeCount(std::string_view text) {
    std::size_t count = 0;
    forEachGrapheme(text, [&count](std::string_view) {
        ++count;
        return true;
    });
    return count;
}

std::vector<std::string_view> graphemeClusters(std::string_view text) {
    std::vector<std::string_view> out;
    forEachGrapheme(text, [&out](std::string_view cluster) {
        out.push_back(cluster);
        return true;
    });
    return out;
}

// Calls `visit` with consecutive views into `text` until it returns false. The three paths differ
// in how ends are found: in ASCII only CR LF is longer than one byte, ill-formed text goes through
// nextGraphemeBoundary() so that the views keep the original bytes, and well-formed text uses one
// pass of the thread's iterator.
void forEachGrapheme(std::string_view text, const std::function<bool(std::string_view)>& visit) {
    if (isASCII(text)) {
        for (std::size_t i = 0; i < text.size();) {
            std::size_t len = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            if (!visit(text.substr(i, len))) return;
            i += len;
        }
        return;
    }
    if (!isValidUTF8(text)) {
        for (std::size_t i = 0; i < text.size();) {
            std::size_t end = nextGraphemeBoundary(text, i);
            if (!visit(text.substr(i, end - i))) return;
            i = end;
        }
        return;
    }
    UBreakIterator* bi = breaker().over(text);
    int32_t start = ubrk_first(bi);
    for (int32_t end = ubrk_next(bi); end != UBRK_DONE; start = end, end = ubrk_next(bi)) {
        if (!visit(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)))) return;
    }
}

std::string_view prefixGraphemes(std::string_view text, std::size_t count) {
    std::size_t taken = 0, end = 0;
    // The visitor takes a cluster before it compares the count, so zero has to be handled first.
    if (count == 0) return text.substr(0, 0);
    forEachGrapheme(text, [&](std::string_view cluster) {
        // Clusters are views into `text`, so the pointer difference is a byte offset. For "a\r\nb"
        // and count 2 it ends at 3; if there are fewer clusters than asked for, the whole text is
        // returned.
        end = static_cast<std::size_t>(cluster.data() + cluster.size() - text.data());
        return ++taken < count;
    });
    return text.substr(0, end);
}

// ---- Canonical equivalence ----

std::string nfc(std::string_view text) {
    if (isASCII(text)) return std::string(text);
    return normalizeWith(nfcInstance(), text);
}
std::string nfd(std::string_view text) {
    if (isASCII(text)) return std::string(text);
    return normalizeWith(nfdInstance(), text);
}
bool isNFC(std::string_view text) {
    if (isASCII(text)) return true;
    // Ill-formed text is never in NFC, so composed() and other callers will not take it as ready
    // for byte comparison.
    if (!isValidUTF8(text)) return false;
    checkLength(text);
    UErrorCode err = U_ZERO_ERROR;
    UBool yes = nfcInstance().isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), err);
    return U_SUCCESS(err) && yes;
}

// Compares NFC forms, so C3 A9 equals 65 CC 81. Ill-formed texts compare by their repaired forms:
// the single bytes FE and FF both become U+FFFD and are equal.
bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (isASCII(a) && isASCII(b)) return false;
    std::string sa, sb;
    return composed(a, sa) == composed(b, sb);
}

// The view comparison treats bytes as unsigned, so non-ASCII text sorts after ASCII. The result is
// equal for canonically equivalent texts even when their bytes differ.
std::strong_ordering canonicalCompare(std::string_view a, std::string_view b) {
    std::string sa, sb;
    // Byte order of UTF-8 is scalar order.
    int r = composed(a, sa).compare(composed(b, sb));
    return r < 0 ? std::strong_ordering::less : r > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

// A prefix must end on a cluster boundary of the text: "\r" is not a prefix of "\r\n", nor is "x"
// one of "x" followed by a combining accent.
bool hasPrefix(std::string_view text, std::string_view prefix) {
    if (prefix.empty()) return true;
    if (isASCII(text) && isASCII(prefix)) {
        return text.starts_with(prefix) &&
               !(prefix.back() == '\r' && text.size() > prefix.size() && text[prefix.size()] == '\n');
    }
    std::string st, sp;
    std::string_view t = composed(text, st), p = composed(prefix, sp);
    return t.starts_with(p) && isGraphemeBoundary(t, p.size()) &&
           graphemeCount(p) == graphemeCount(t.substr(0, p.size()));
}

// The suffix must start on a cluster boundary, so "\n" is not a suffix of "\r\n".
bool hasSuffix(std::string_view text, std::string_view suffix) {
    if (suffix.empty()) return true;
    std::string st, ss;
    std::string_view t = composed(text, st), s = composed(suffix, ss);
    if (!t.ends_with(s)) return false;
    const std::size_t at = t.size() - s.size();
    return isGraphemeBoundary(t, at) && graphemeCount(s) == graphemeCount(t.substr(at));
}

// ---- Numbers ----

std::optional<std::int64_t> parseStrictInteger(std::string_view text) noexcept {
    std::size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    // Accumulate as a negative number so that INT64_MIN fits.
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tests for overflow before multiplying. At value -922337203685477580 the digit 8 has the
        // limit -922337203685477580 and passes, giving INT64_MIN; the digit 9 has the limit
        // -922337203685477579 and is refused.
        if (value < (INT64_MIN + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The magnitude of INT64_MIN has no positive counterpart, so it is valid only with a minus
        // sign.
        if (value == INT64_MIN) return std::nullopt;
        value = -value;
    }
    return value;
}

}  // namespace tessel::core::text
