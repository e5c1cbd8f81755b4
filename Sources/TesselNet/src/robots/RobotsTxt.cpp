/*
 * Turns robots.txt text into groups of agents, rules and an optional delay, and answers which rule
 * decides a path for a given agent. Parsing hands one line at a time to a Builder, which stores a
 * group when a user-agent line follows a rule line and once more at the end of the input. Queries
 * first pick the groups that apply to the agent, then compare patterns and paths in one common
 * spelling. They keep their working strings local and leave the parsed data unchanged.
 */
#include <TesselNet/RobotsTxt.h>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/Text.h>
#include <TesselCore/URLNormalizer.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace tessel::net {

namespace text = core::text;

namespace {

using text::equalsIgnoringASCIICase;
using text::isASCII;
constexpr auto isDigit = text::isASCIIDigit;

// Token begins with agent, as whole characters under canonical equivalence.
bool tokenBeginsWith(std::string_view token, std::string_view agent) {
    // The byte comparison is enough when both sides are ASCII; other text needs the
    // whole-character comparison below.
    if (isASCII(token) && isASCII(agent)) return token.starts_with(agent);
    return text::hasPrefix(token, agent);
}

enum class Field { userAgent, allow, disallow, crawlDelay, sitemap, other };

// Expects a name already in lower case. An unknown name becomes other, which the Builder ignores,
// so it neither opens nor ends a group.
Field fieldKind(std::string_view lowered) noexcept {
    if (lowered == "user-agent") return Field::userAgent;
    if (lowered == "allow") return Field::allow;
    if (lowered == "disallow") return Field::disallow;
    if (lowered == "crawl-delay") return Field::crawlDelay;
    if (lowered == "sitemap") return Field::sitemap;
    return Field::other;
}

// Collects the group being read in agents, rules and crawlDelay, and moves it into result when the
// group ends. The caller must call closeGroup after the last line, or the final group is lost.
struct Builder {
    std::vector<std::string> agents;
    std::vector<RobotsTxt::Rule> rules;
    std::optional<double> crawlDelay;
    // False while agents are still being collected. "User-agent: a", "User-agent: b", "Disallow:
    // /x" thus form one group with two agents, and the next User-agent line starts a second group.
    bool ruleSeen = false;
    RobotsTxt result;

    // Without agents nothing is stored. The clearing is needed after the moves, which leave the
    // vectors in an unspecified state, and crawlDelay is only copied, so without the reset it
    // would pass to the next group.
    void closeGroup() {
        if (!agents.empty()) {
            result.groups.push_back(RobotsTxt::Group{std::move(agents), std::move(rules), crawlDelay});
        }
        agents.clear();
        rules.clear();
        crawlDelay.reset();
    }

    void line(std::string_view raw) {
        // Everything from the first "#" on is a comment, also inside a value.
        if (const auto hash = raw.find('#'); hash != std::string_view::npos) raw = raw.substr(0, hash);
        const std::string_view trimmed = text::trimBlanks(raw);
        if (trimmed.empty()) return;
        // Only the first colon separates, so the colons inside a sitemap address stay in the
        // value.
        const auto colon = trimmed.find(':');
        if (colon == std::string_view::npos) return;
        const std::string_view fieldText = text::trimBlanks(trimmed.substr(0, colon));
        if (fieldText.empty()) return;
        const std::string_view value = text::trimBlanks(trimmed.substr(colon + 1));

        std::string loweredField;
        const bool changed = text::lowercaseIfNeeded(fieldText, loweredField);
        const Field field = fieldKind(changed ? std::string_view(loweredField) : fieldText);
        switch (field) {
            case Field::userAgent: {
                // A rule has come since the last agent, so this line begins a new group; otherwise
                // the agent joins the open one.
                if (ruleSeen) {
                    closeGroup();
                    ruleSeen = false;
                }
                std::string agent = text::lowercased(value);
                // An empty agent is not stored, yet after a rule it has already closed the group
                // above. The rules that follow it then find no agents and are dropped instead of
                // joining the earlier group.
                if (!agent.empty()) agents.push_back(std::move(agent));
                break;
            }
            case Field::allow:
            case Field::disallow: {
                if (agents.empty()) return;  // no group open
                if (!value.empty()) {
                    const auto kind =
                        field == Field::allow ? RobotsTxt::Rule::Kind::allow : RobotsTxt::Rule::Kind::disallow;
                    rules.push_back(RobotsTxt::Rule{kind, std::string(value)});
                }
                // An empty value adds no rule but still ends the collecting of agents.
                ruleSeen = true;
                break;
            }
            case Field::crawlDelay: {
                if (agents.empty()) return;
                // Set before the value is parsed: even an unusable delay ends the collecting of
                // agents. An unusable value also leaves an earlier delay of the group in place,
                // while a later usable one replaces it.
                ruleSeen = true;
                if (const auto seconds = parseRobotsCrawlDelay(value)) crawlDelay = seconds;
                break;
            }
            case Field::sitemap: {
                // Sitemap lines count wherever they stand and do not touch the groups.
                if (auto url = core::URLNormalizer::tryNormalize(value, core::NormalizationPolicy::crawl())) {
                    result.sitemaps.push_back(std::move(*url));
                }
                break;
            }
            case Field::other:
                break;
        }
    }
};

// Created once and kept for the life of the process. A fixed locale matters because under one with
// a decimal comma the conversion of "1.5" would stop at the point and give 1.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

// Accepts a value only if the whole of it is a non-negative number. "1.5", ".5" and "+2e1" give
// 1.5, 0.5 and 20, while "5s", "0x10", "nan", "-1" and an empty value give nothing.
std::optional<double> parseRobotsCrawlDelay(std::string_view value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
        negative = value[i] == '-';
        ++i;
    }
    const std::string_view body = value.substr(i);
    if (equalsIgnoringASCIICase(body, "inf") || equalsIgnoringASCIICase(body, "infinity")) {
        if (negative) return std::nullopt;
        // Infinity is passed on as a number; RobotsPolicy::delayFromSeconds caps it at its maximum
        // delay.
        return std::numeric_limits<double>::infinity();
    }
    // digits [ "." digits ] with at least one digit, then an optional exponent.
    std::size_t digits = 0;
    while (i < value.size() && isDigit(value[i])) ++i, ++digits;
    if (i < value.size() && value[i] == '.') {
        ++i;
        while (i < value.size() && isDigit(value[i])) ++i, ++digits;
    }
    // Digits on either side of the point are enough, so "5." passes and a lone "." does not.
    if (digits == 0) return std::nullopt;
    if (i < value.size() && (value[i] == 'e' || value[i] == 'E')) {
        ++i;
        if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        while (i < value.size() && isDigit(value[i])) ++i, ++exponentDigits;
        if (exponentDigits == 0) return std::nullopt;
    }
    if (i != value.size()) return std::nullopt;

    // The syntax is checked; the C-locale conversion rounds correctly and saturates an
    // overflowing exponent to infinity (and an underflowing one to zero).
    const std::string copy(value);
    // strtod_l reads up to a null byte, which a string_view does not promise, hence the copy.
    const double number = strtod_l(copy.c_str(), nullptr, cLocale());
    // "-0" passes this test because negative zero compares equal to zero; the next line then drops
    // its sign.
    if (!(number >= 0)) return std::nullopt;
    return number == 0 ? 0.0 : number;  // no negative zero
}

// Has no failure result: ill-formed UTF-8 is repaired first, and lines that cannot be used are
// skipped. The repaired string is declared outside the branch because input views it until the end
// of the function.
RobotsTxt RobotsTxt::parse(std::string_view input) {
    std::string repaired;
    if (!text::isValidUTF8(input)) {
        repaired = text::decodeUTF8Lossy(input);
        input = repaired;
    }
    // A leading byte order mark would otherwise be read as part of the first line.
    if (input.starts_with("\xEF\xBB\xBF")) input.remove_prefix(3);

    Builder builder;
    // Lines end at LF, CR LF or a lone CR; empty lines are kept (and change nothing).
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = start;
        while (end < input.size() && input[end] != '\n' && input[end] != '\r') ++end;
        builder.line(input.substr(start, end - start));
        // The last line may lack a terminator. Stopping here keeps input[end] below within bounds.
        if (end >= input.size()) break;
        start = end + ((input[end] == '\r' && end + 1 < input.size() && input[end + 1] == '\n') ? 2 : 1);
    }
    // No user-agent line follows the last group, so it has to be closed here.
    builder.closeGroup();
    // The explicit move is needed because a member of a local object is not moved on return by
    // itself.
    return std::move(builder.result);
}

// Returns every group that names the agent, and the "*" groups only if none does. For the token
// "bot-news", groups for "bot" and for "bot-news" both apply, and the callers combine them. Only
// the token is lowered here, since parsing has already lowered the stored agents. The pointers
// lead into groups and hold only while that vector is unchanged.
std::vector<const RobotsTxt::Group*> RobotsTxt::matchingGroups(std::string_view agent) const {
    std::string loweredToken;
    const bool changed = text::lowercaseIfNeeded(agent, loweredToken);
    const std::string_view token = changed ? std::string_view(loweredToken) : agent;

    std::vector<const Group*> specific;
    for (const Group& group : groups) {
        for (const std::string& a : group.agents) {
            if (a.empty() || a == "*") continue;
            if (tokenBeginsWith(token, a)) {
                specific.push_back(&group);
                // One matching agent is enough; going on could add the same group twice.
                break;
            }
        }
    }
    if (!specific.empty()) return specific;

    std::vector<const Group*> wildcard;
    for (const Group& group : groups) {
        if (std::find(group.agents.begin(), group.agents.end(), "*") != group.agents.end()) {
            wildcard.push_back(&group);
        }
    }
    return wildcard;
}

namespace {

// Valid only for a hex digit. Setting bit 0x20 folds upper case to lower, so 'E' becomes 'e' and
// gives 4 + 10 = 14.
int hexDigitValue(unsigned char c) noexcept { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
bool isUnreservedOctet(int v) noexcept {
    return (v >= 'a' && v <= 'z') || (v >= 'A' && v <= 'Z') || (v >= '0' && v <= '9') || v == '-' || v == '.' ||
           v == '_' || v == '~';
}

// The form in which rules and paths are compared (RFC 9309 section 2.2.2): escapes of unreserved
// characters decoded, other escapes with upper-case hex digits, every non-ASCII byte escaped as
// its UTF-8 octet. "/ツ", "/%e3%83%84" and "/%E3%83%84" are one form, so are "/%7Euser" and
// "/~user". "*" and "$" are neither escaped nor decoded, so they keep their meaning. Returns the
// text itself, without copying, when it holds no "%" and no non-ASCII byte.
std::string_view matchForm(std::string_view text, std::string& scratch) {
    const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
        return c == '%' || static_cast<unsigned char>(c) >= 0x80;
    });
    if (plain) return text;
    static constexpr char hex[] = "0123456789ABCDEF";
    // The result may view scratch, so another call with the same string invalidates it. That is
    // why callers keep separate strings for pattern and path.
    scratch.clear();
    scratch.reserve(text.size() + 16);
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A "%" without two hex digits after it is no escape and is copied as it stands, as in
        // "/100%".
        if (c == '%' && i + 2 < n && core::text::isASCIIHexDigit(text[i + 1]) &&
            core::text::isASCIIHexDigit(text[i + 2])) {
            const int v = hexDigitValue(static_cast<unsigned char>(text[i + 1])) * 16 +
                          hexDigitValue(static_cast<unsigned char>(text[i + 2]));
            // "%7e" is 7 * 16 + 14 = 126, the unreserved "~", and is decoded. "%2f" is 47, a
            // slash, and stays escaped as "%2F", so it never equals a real path separator.
            if (isUnreservedOctet(v)) {
                scratch += static_cast<char>(v);
            } else {
                scratch += '%';
                scratch += hex[v >> 4];
                scratch += hex[v & 0x0F];
            }
            i += 3;
        } else if (c >= 0x80) {
            scratch += '%';
            scratch += hex[c >> 4];
            scratch += hex[c & 0x0F];
            ++i;
        } else {
            scratch += static_cast<char>(c);
            ++i;
        }
    }
    return scratch;
}

// Expects both arguments in match form. The text before the first "*" must start the path, the
// parts between stars follow in order, and a final "$" ties the last part to the end. For "/a*b$"
// and "/a1b2b", "/a" is taken off, "1b2b" remains and ends with "b", so it matches. An empty
// pattern matches nothing.
bool matchesForm(std::string_view pattern, std::string_view path) {
    if (pattern.empty()) return false;
    const bool anchored = pattern.back() == '$';
    if (anchored) pattern.remove_suffix(1);

    const auto firstStar = pattern.find('*');
    const std::string_view first = pattern.substr(0, firstStar);
    if (!path.starts_with(first)) return false;
    std::string_view rest = path.substr(first.size());
    // Without a star the pattern is a plain prefix, or the whole path if anchored.
    if (firstStar == std::string_view::npos) return !anchored || rest.empty();

    // Parts between the first and the last "*": each must occur, in order, earliest first.
    std::size_t from = firstStar + 1;
    for (;;) {
        const auto star = pattern.find('*', from);
        if (star == std::string_view::npos) break;
        const std::string_view part = pattern.substr(from, star - from);
        if (!part.empty()) {
            const auto at = rest.find(part);
            if (at == std::string_view::npos) return false;
            // Dropping the text up to the end of the match keeps parts from overlapping. Taking
            // the earliest match leaves the longest remainder, so no other choice needs to be
            // tried.
            rest.remove_prefix(at + part.size());
        }
        from = star + 1;
    }
    const std::string_view last = pattern.substr(from);
    // The pattern ends in a star, which accepts whatever is left, with or without the anchor.
    if (last.empty()) return true;
    return anchored ? rest.ends_with(last) : rest.find(last) != std::string_view::npos;
}

}  // namespace

bool RobotsTxt::matches(std::string_view pattern, std::string_view path) {
    std::string patternScratch, pathScratch;
    return matchesForm(matchForm(pattern, patternScratch), matchForm(path, pathScratch));
}

// The longest matching pattern decides, whatever the order of rules or groups. On "/a/b/c",
// "Allow: /a/b" with length 4 beats "Disallow: /a" with length 2. With no matching rule the path
// is allowed and no directive is reported.
RobotsTxt::MatchResult RobotsTxt::evaluate(std::string_view path, std::string_view agent) const {
    std::string pathScratch, patternScratch;
    const std::string_view pathForm = matchForm(path, pathScratch);
    const Rule* best = nullptr;
    std::size_t bestLength = 0;
    for (const Group* group : matchingGroups(agent)) {
        for (const Rule& rule : group->rules) {
            // Equal rules written in different spellings have equal lengths: the form is counted.
            const std::string_view pattern = matchForm(rule.pattern, patternScratch);
            if (!matchesForm(pattern, pathForm)) continue;
            // At equal length allow replaces disallow, never the reverse; between two rules of the
            // same kind the first stays.
            if (best == nullptr || pattern.size() > bestLength ||
                (pattern.size() == bestLength && rule.kind == Rule::Kind::allow &&
                 best->kind == Rule::Kind::disallow)) {
                best = &rule;
                bestLength = pattern.size();
            }
        }
    }
    if (best == nullptr) return MatchResult{true, std::nullopt};
    const bool allowed = best->kind == Rule::Kind::allow;
    // Reports the pattern as written in the file, not the form used for comparing.
    return MatchResult{allowed, std::string(allowed ? "Allow: " : "Disallow: ") + best->pattern};
}

// Several groups may apply to the agent, and the smallest of their delays counts. Groups without a
// delay are passed over.
std::optional<double> RobotsTxt::crawlDelaySeconds(std::string_view agent) const {
    std::optional<double> smallest;
    for (const Group* group : matchingGroups(agent)) {
        if (group->crawlDelaySeconds && (!smallest || *group->crawlDelaySeconds < *smallest)) {
            smallest = group->crawlDelaySeconds;
        }
    }
    return smallest;
}

}  // namespace tessel::net
