/*
 * Runs regular expressions through ICU with a limit on the work of a search. compile yields a
 * shared pattern or throws RegexError, and tryCompile yields null instead; find and replaceAll
 * then create a matcher of their own per call. What the calls share and change is a pair of flags,
 * through which a timeout is noted and later reported once.
 */
#include "TesselEngine/UserPattern.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

namespace tessel::engine {

RegexError::RegexError(std::string pattern, std::string errorName, std::int32_t offset)
    : pattern_(std::move(pattern)), errorName_(std::move(errorName)), offset_(offset) {
    // Built from the members, as the parameters have been moved from. A negative offset means the
    // position is unknown and is left out.
    description_ = errorName_ + " in pattern \"" + pattern_ + "\"";
    if (offset_ >= 0) description_ += " at offset " + std::to_string(offset_);
}

struct UserPattern::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

UserPattern::UserPattern(std::string text, std::unique_ptr<Compiled> compiled)
    : text_(std::move(text)), compiled_(std::move(compiled)) {}

// Defined here because destroying the unique_ptr needs the complete Compiled type.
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
    return std::shared_ptr<const UserPattern>(new UserPattern(std::string(pattern), std::move(holder)));
}

// Null stands for any failure, running out of memory included; call compile when the reason
// matters.
std::shared_ptr<const UserPattern> UserPattern::tryCompile(std::string_view pattern) noexcept {
    try {
        return compile(pattern);
    } catch (...) {
        return nullptr;
    }
}

void UserPattern::noteTimeout() const noexcept { timedOut_.store(true, std::memory_order_relaxed); }

bool UserPattern::takeTimeoutReport() const noexcept {
    // The exchange runs only after a timeout, so an early call does not use up the report. It
    // returns the old value, so just one of several competing threads gets true.
    return timedOut_.load(std::memory_order_relaxed) && !reported_.exchange(true);
}

namespace {
icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}
}  // namespace

UserPattern::Result UserPattern::find(std::string_view subject) const {
    UErrorCode status = U_ZERO_ERROR;
    // Kept in a named variable because the ICU matcher refers to this string instead of copying
    // it.
    const auto input = unicode(subject);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) return Result::timedOut;
    matcher->setTimeLimit(timeLimitSteps, status);
    const bool found = matcher->find(status);
    // A failed search also returns false, so the status is checked before found; otherwise a
    // timeout would read as noMatch.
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
    // find also returns false on an error, so the loop's end alone does not mean that the subject
    // was searched through.
    while (matcher->find(status)) {
        matcher->appendReplacement(result, templateText, status);
        if (U_FAILURE(status)) return std::nullopt;
    }
    if (status == U_REGEX_TIME_OUT) {
        noteTimeout();
        return std::nullopt;
    }
    if (U_FAILURE(status)) return std::nullopt;
    // Adds the text after the last match. For "a1b2c" with digits replaced by "x", the loop builds
    // "axbx" and this adds "c"; without a match it adds the whole subject.
    matcher->appendTail(result);
    std::string out;
    result.toUTF8String(out);
    return out;
}

}  // namespace tessel::engine
