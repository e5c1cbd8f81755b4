#include "TesselEngine/UserPattern.h"

#include <string_view>
#include <vector>

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

namespace tessel::engine {

RegexError::RegexError(std::string pattern, std::string errorName, std::int32_t offset)
    : pattern_(std::move(pattern)), errorName_(std::move(errorName)), offset_(offset) {
    description_ = errorName_ + " in pattern \"" + pattern_ + "\"";
    if (offset_ >= 0) description_ += " at offset " + std::to_string(offset_);
}

struct UserPattern::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
    // The pattern begins with ".*" (possibly inside opening groups) and has no alternative that
    // could start elsewhere: on a text without line terminators, a match anywhere implies one
    // at the start, so one anchored attempt decides. An unanchored search would try every start
    // and cost time quadratic in the text's length.
    bool leadingDotStar = false;
};

namespace {

// Skips the plain and non-capturing groups an alternative opens with, marking them in
// `groups`, and its ".*"; the index after it, or npos when the alternative does not open so.
std::size_t afterLeadingDotStar(std::string_view pattern, std::size_t i, std::vector<bool>& groups) {
    for (;;) {
        if (pattern.substr(i).starts_with("(?:")) {
            i += 3;
        } else if (i < pattern.size() && pattern[i] == '(' && pattern.substr(i + 1, 1) != "?") {
            i += 1;
        } else {
            break;
        }
        groups.push_back(true);
    }
    return pattern.substr(i).starts_with(".*") ? i + 2 : std::string_view::npos;
}

// Whether every alternative that could start a match opens with ".*": the pattern itself after
// nothing but plain or non-capturing groups, and each alternative after a "|" of the top level
// or of such a group. Alternatives of groups opened later start nowhere of their own. Escapes,
// \Q...\E quotes and sets are skipped while scanning.
bool startsWithDotStar(std::string_view pattern) {
    std::vector<bool> groups;  // open groups, innermost last: true for the leading ones
    std::size_t i = afterLeadingDotStar(pattern, 0, groups);
    if (i == std::string_view::npos) return false;
    int setDepth = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '\\') {
            if (pattern.substr(i + 1, 1) == "Q") {
                const std::size_t end = pattern.find("\\E", i + 2);
                if (end == std::string_view::npos) return true;
                i = end + 2;
            } else {
                i += 2;
            }
            continue;
        }
        if (setDepth > 0) {
            if (c == '[') ++setDepth;
            if (c == ']') --setDepth;
        } else if (c == '[') {
            setDepth = 1;
            if (pattern.substr(i + 1, 1) == "]" || pattern.substr(i + 1, 2) == "^]") i += pattern[i + 1] == '^' ? 2 : 1;
        } else if (c == '(') {
            groups.push_back(false);
        } else if (c == ')') {
            if (!groups.empty()) groups.pop_back();
        } else if (c == '|' && (groups.empty() || groups.back())) {
            i = afterLeadingDotStar(pattern, i + 1, groups);
            if (i == std::string_view::npos) return false;
            continue;
        }
        ++i;
    }
    return true;
}

// ICU's "." stops at these: CR, LF, VT, FF, NEL, LINE and PARAGRAPH SEPARATOR.
bool hasLineTerminator(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x0A && c <= 0x0D) return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return true;
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            return true;
        }
    }
    return false;
}

}  // namespace

UserPattern::UserPattern(std::string text, std::unique_ptr<Compiled> compiled)
    : text_(std::move(text)), compiled_(std::move(compiled)) {}

UserPattern::~UserPattern() = default;

std::shared_ptr<const UserPattern> UserPattern::compile(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<std::int32_t>(pattern.size())));
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, 0, parseError, status));
    if (U_FAILURE(status) || !compiled) {
        throw RegexError(std::string(pattern), u_errorName(status), parseError.offset);
    }
    auto holder = std::make_unique<Compiled>();
    holder->pattern = std::move(compiled);
    holder->leadingDotStar = startsWithDotStar(pattern);
    return std::shared_ptr<const UserPattern>(new UserPattern(std::string(pattern), std::move(holder)));
}

std::shared_ptr<const UserPattern> UserPattern::tryCompile(std::string_view pattern) noexcept {
    try {
        return compile(pattern);
    } catch (...) {
        return nullptr;
    }
}

void UserPattern::noteTimeout() const noexcept { timedOut_.store(true, std::memory_order_relaxed); }

bool UserPattern::takeTimeoutReport() const noexcept {
    return timedOut_.load(std::memory_order_relaxed) && !reported_.exchange(true);
}

namespace {
icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}
}  // namespace

UserPattern::Result UserPattern::find(std::string_view subject) const {
    UErrorCode status = U_ZERO_ERROR;
    const auto input = unicode(subject);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) return Result::timedOut;
    matcher->setTimeLimit(timeLimitSteps, status);
    const bool anchored = compiled_->leadingDotStar && !hasLineTerminator(subject);
    const bool found = anchored ? matcher->lookingAt(status) : matcher->find(status);
    if (status == U_REGEX_TIME_OUT || U_FAILURE(status)) {
        noteTimeout();
        return Result::timedOut;
    }
    return found ? Result::match : Result::noMatch;
}

std::optional<std::string> UserPattern::replaceAll(std::string_view subject, std::string_view replacement) const {
    UErrorCode status = U_ZERO_ERROR;
    const auto input = unicode(subject);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) return std::nullopt;
    matcher->setTimeLimit(timeLimitSteps, status);
    // The loop is written out so that a timeout inside any search is seen.
    const auto templateText = unicode(replacement);
    icu::UnicodeString result;
    while (matcher->find(status)) {
        matcher->appendReplacement(result, templateText, status);
        if (U_FAILURE(status)) return std::nullopt;
        // A template that repeats at every position (an empty match) can grow one URL into
        // megabytes; nothing that long is a URL the crawl would keep.
        if (result.length() > maxReplacementUnits) return std::nullopt;
    }
    if (status == U_REGEX_TIME_OUT) {
        noteTimeout();
        return std::nullopt;
    }
    if (U_FAILURE(status)) return std::nullopt;
    matcher->appendTail(result);
    std::string out;
    result.toUTF8String(out);
    return out;
}

}  // namespace tessel::engine
