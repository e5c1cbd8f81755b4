/*
 * Runs regular expressions over a page with ICU and reports, per query, a match count and a
 * limited list of matches with context, or a flag for a pattern that was refused or failed. Both
 * run overloads wrap the page in one SearchTexts and hand it to runOne, so a batch shares the
 * converted text. A query passes the catastrophic pattern check, then compiling, then a match loop
 * under time and stack limits. bulkImport only builds queries from text lines and searches
 * nothing.
 */
#include "TesselParse/CustomSearch.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <TesselCore/Text.h>

namespace tessel::parse {

namespace {

// The stored option bits belong to the engine the settings were first written for; each
// maps to the ICU flag of the same meaning.
std::uint32_t icuFlags(std::uint64_t options) {
    struct Bit {
        std::uint64_t option;
        std::uint32_t flag;
    };
    static constexpr Bit bits[] = {
        {CustomSearchOptions::caseInsensitive, UREGEX_CASE_INSENSITIVE},
        {CustomSearchOptions::allowCommentsAndWhitespace, UREGEX_COMMENTS},
        {CustomSearchOptions::ignoreMetacharacters, UREGEX_LITERAL},
        {CustomSearchOptions::dotMatchesLineSeparators, UREGEX_DOTALL},
        {CustomSearchOptions::anchorsMatchLines, UREGEX_MULTILINE},
        {CustomSearchOptions::useUnixLineSeparators, UREGEX_UNIX_LINES},
        {CustomSearchOptions::useUnicodeWordBoundaries, UREGEX_UWORD},
    };
    std::uint32_t flags = 0;
    for (const Bit& bit : bits) {
        // Option bits without a row in the table are dropped without notice, and 0 gives 0, ICU's
        // default behaviour.
        if ((options & bit.option) != 0) flags |= bit.flag;
    }
    return flags;
}

std::string utf8(const icu::UnicodeString& text, std::int32_t start, std::int32_t end) {
    // A range edge inside a surrogate pair leaves half a pair; it becomes U+FFFD.
    std::string out;
    text.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

// Starts from a fresh result, so matches gathered before a late failure are not handed out.
CustomSearchResult invalid(const std::string& name) {
    CustomSearchResult result;
    result.name = name;
    result.invalidPattern = true;
    return result;
}

// Both forms of a page's text, converted to UTF-16 at most once for all queries.
class SearchTexts {
public:
    explicit SearchTexts(std::string_view text) : text_(text) {}

    // Fills the slot on first use and returns a reference into this object, which stays valid
    // because a filled slot is not assigned again. ICU lengths are int32, so bytes past INT32_MAX
    // are cut off.
    const icu::UnicodeString& get(CustomSearchSpace space) {
        std::optional<icu::UnicodeString>& slot = space == CustomSearchSpace::text ? stripped_ : raw_;
        if (!slot) {
            std::string_view source = text_;
            // Lives outside the if because source may point into it until the conversion is done.
            std::string stripped;
            if (space == CustomSearchSpace::text) {
                stripped = CustomSearch::strippedText(text_);
                source = stripped;
            }
            // Ill-formed UTF-8 turns into U+FFFD, as everywhere else pages are decoded.
            slot = icu::UnicodeString::fromUTF8(icu::StringPiece(source.data(), static_cast<std::int32_t>(
                std::min<std::size_t>(source.size(), INT32_MAX))));
        }
        return *slot;
    }

private:
    // Only a view: the page's bytes must outlive this object.
    std::string_view text_;
    std::optional<icu::UnicodeString> raw_;
    std::optional<icu::UnicodeString> stripped_;
};

// ICU builds the regex engine's shared sets and tables lazily, behind once-flags inside the
// library. Running the common constructs once behind a C++ static gives every later search a
// visible ordering (ThreadSanitizer cannot see ICU's own flags).
bool prepareRegexEngine() {
    const char* const patterns[] = {"(?i)\\w+\\s\\d\\b[[:alpha:]\\p{L}]\\X.$", "\\bA\\B."};
    const std::uint32_t flags[] = {UREGEX_CASE_INSENSITIVE | UREGEX_MULTILINE | UREGEX_DOTALL, UREGEX_UWORD};
    icu::UnicodeString sample = icu::UnicodeString::fromUTF8("A\u00C4b 1 \u00DF\nz");
    for (const char* text : patterns) {
        for (std::uint32_t flag : flags) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError{};
            std::unique_ptr<icu::RegexPattern> compiled(
                icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(text), flag, parseError, status));
            if (U_FAILURE(status) || !compiled) continue;
            std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(sample, status));
            while (U_SUCCESS(status) && matcher && matcher->find(status)) {
            }
        }
    }
    return true;
}

CustomSearchResult runOne(const CustomSearchQuery& query, SearchTexts& texts) {
    static const bool engineReady = prepareRegexEngine();
    (void)engineReady;
    CustomSearchResult result;
    result.name = query.name;
    // Checked before compiling, so a refused pattern never reaches ICU; rejectedAsUnsafe keeps it
    // apart from invalidPattern.
    if (CatastrophicPatternDetector::looksCatastrophic(query.pattern)) {
        result.rejectedAsUnsafe = true;
        return result;
    }

    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(query.pattern);
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(pattern, icuFlags(query.options), parseError, status));
    if (U_FAILURE(status) || !compiled) return invalid(query.name);

    // Fetched only after the pattern compiled, so a bad pattern costs no conversion. The matcher
    // refers to this string without copying it, so it must stay unchanged while matching.
    const icu::UnicodeString& text = texts.get(query.searchSpace);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(text, status));
    if (U_FAILURE(status) || !matcher) return invalid(query.name);
    // The time limit counts steps of the match engine, not clock time. ICU calls do nothing once
    // status holds a failure, so one check after both setters is enough.
    matcher->setTimeLimit(CustomSearch::matchTimeLimitSteps, status);
    matcher->setStackLimit(CustomSearch::matchStackLimitBytes, status);
    if (U_FAILURE(status)) return invalid(query.name);

    const std::int64_t radius = std::max<std::int64_t>(query.contextRadius, 0);
    const std::int64_t length = text.length();
    std::int64_t count = 0;
    while (matcher->find(status)) {
        ++count;
        // Counting goes on past maxMatches, so matchCount is the full total: with maxMatches 5 and
        // 8 hits, 5 matches are stored and matchCount is 8.
        if (count > query.maxMatches) continue;
        std::int32_t start = matcher->start(status);
        std::int32_t end = matcher->end(status);
        if (U_FAILURE(status)) break;
        // Taking the smaller of radius and the room left keeps the range inside the text without
        // overflow for a huge radius. With radius 40, length 100 and a match from 12 to 90, the
        // context runs from 0 to 100.
        std::int64_t contextStart = start - std::min<std::int64_t>(radius, start);
        std::int64_t contextEnd = end + std::min<std::int64_t>(radius, length - end);
        result.matches.push_back({utf8(text, start, end), utf8(text, static_cast<std::int32_t>(contextStart),
                                                              static_cast<std::int32_t>(contextEnd))});
    }
    // A run past the time or stack limit ends like a pattern that does not compile, so one
    // runaway pattern cannot hold the crawl.
    if (U_FAILURE(status)) return invalid(query.name);
    result.matchCount = count;
    return result;
}

// Goes through text once from left to right and does not look at inserted text again: replacing
// "&amp;" by "&" turns "&amp;amp;" into "&amp;". from must not be empty, or position would never
// advance.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::size_t found = text.find(from);
    if (found == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;
    while (found != std::string::npos) {
        out.append(text, position, found - position);
        out.append(to);
        position = found + from.size();
        found = text.find(from, position);
    }
    out.append(text, position, std::string::npos);
    text = std::move(out);
}

}  // namespace

// Tags go before entities are decoded, so a decoded "<" is not taken for a tag: "a<b>c&lt;d"
// becomes "a c<d".
std::string CustomSearch::strippedText(std::string_view markup) {
    // Every "<", one or more characters other than ">", then ">" becomes one blank.
    std::string out;
    out.reserve(markup.size());
    std::size_t position = 0;
    while (position < markup.size()) {
        std::size_t open = markup.find('<', position);
        if (open == std::string_view::npos) break;
        std::size_t close = open + 1 < markup.size() ? markup.find('>', open + 1) : std::string_view::npos;
        if (close == std::string_view::npos) break;  // no ">" follows, so no later "<" closes either
        if (close == open + 1) {                     // "<>" is no tag
            // Copies up to and including "<" and resumes at ">", which the next append takes
            // along, so "<>" survives unchanged.
            out.append(markup.substr(position, close - position));
            position = close;
            continue;
        }
        out.append(markup.substr(position, open - position));
        out += ' ';
        position = close + 1;
    }
    out.append(markup.substr(std::min(position, markup.size())));
    // "&amp;" first, so an entity whose ampersand is itself escaped is decoded as well.
    replaceAll(out, "&amp;", "&");
    replaceAll(out, "&lt;", "<");
    replaceAll(out, "&gt;", ">");
    replaceAll(out, "&nbsp;", " ");
    replaceAll(out, "&quot;", "\"");
    return out;
}

CustomSearchResult CustomSearch::run(const CustomSearchQuery& query, std::string_view text) {
    SearchTexts texts(text);
    return runOne(query, texts);
}

std::vector<CustomSearchResult> CustomSearch::run(std::span<const CustomSearchQuery> queries, std::string_view text) {
    SearchTexts texts(text);
    std::vector<CustomSearchResult> results;
    results.reserve(queries.size());
    // A refused or invalid query still adds its result, so results[i] belongs to queries[i].
    for (const CustomSearchQuery& query : queries) results.push_back(runOne(query, texts));
    return results;
}

std::vector<CustomSearchQuery> CustomSearch::bulkImport(std::span<const std::string> lines) {
    std::vector<CustomSearchQuery> queries;
    for (const std::string& rawLine : lines) {
        std::string_view line = core::text::trimBlanks(rawLine);
        if (line.empty() || line.front() == '#') continue;
        std::string_view name;
        std::string_view pattern;
        // The first colon splits the line, so later ones stay in the pattern: "time: \d+:\d+"
        // gives name "time" and pattern "\d+:\d+". A pattern that holds a colon itself needs a
        // name and colon, or a bare colon, in front.
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            name = line;
            pattern = line;
        } else {
            name = core::text::trimBlanks(line.substr(0, colon));
            pattern = core::text::trimBlanks(line.substr(colon + 1));
            if (pattern.empty()) continue;
            if (name.empty()) name = pattern;
        }
        CustomSearchQuery query;
        query.name = std::string(name);
        query.pattern = std::string(pattern);
        query.options = 0;
        query.searchSpace = CustomSearchSpace::raw;
        query.maxMatches = 5;
        query.contextRadius = 40;
        queries.push_back(std::move(query));
    }
    return queries;
}

}  // namespace tessel::parse
