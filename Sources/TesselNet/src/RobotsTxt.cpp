/*
 * Reads robots.txt text into groups and answers queries from them. The parser repairs the
 * encoding, cuts the text into lines and feeds them one by one to a Builder, which keeps one group
 * open until a user-agent line after a rule, or the end of the text, closes it. Both queries, for
 * a path and for a crawl delay, first pick the applying groups and then reduce them to one rule or
 * one number. The picked groups are pointers into the groups vector, so they hold only while that
 * vector is alive and unchanged.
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

bool isASCII(std::string_view s) noexcept {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Only a is lowered, so b must already be in lower case; "INF" against "inf" is equal, "inf"
// against "INF" is not.
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i]) return false;
    }
    return true;
}

// Token begins with agent, as whole characters under canonical equivalence.
bool tokenBeginsWith(std::string_view token, std::string_view agent) {
    // For pure ASCII a byte prefix is also a character prefix. Otherwise a byte comparison could
    // split a character, as with agent "e" and a token starting with "e" plus a combining accent.
    if (isASCII(token) && isASCII(agent)) return token.starts_with(agent);
    return text::hasPrefix(token, agent);
}

enum class Field { userAgent, allow, disallow, crawlDelay, sitemap, other };

// Expects the name already lower-cased. Unknown names become other, which the Builder ignores
// without ending a run of user-agent lines.
Field fieldKind(std::string_view lowered) noexcept {
    if (lowered == "user-agent") return Field::userAgent;
    if (lowered == "allow") return Field::allow;
    if (lowered == "disallow") return Field::disallow;
    if (lowered == "crawl-delay") return Field::crawlDelay;
    if (lowered == "sitemap") return Field::sitemap;
    return Field::other;
}

// Collects the group being read and the finished result. ruleSeen tells whether the next
// user-agent line joins the open group or starts a new one.
struct Builder {
    std::vector<std::string> agents;
    std::vector<RobotsTxt::Rule> rules;
    std::optional<double> crawlDelay;
    bool ruleSeen = false;
    RobotsTxt result;

    // Stores the open group if it has an agent, even when it has no rules. The clear calls also
    // bring the moved-from vectors back to a known empty state, so the next group starts from
    // nothing.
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
        // The first colon separates name and value, so a sitemap address keeps the colons of its
        // own.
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
                // Consecutive user-agent lines share one group; the first one after a rule starts
                // another. The agents a, b, then a disallow, then agent c give the groups {a, b}
                // and {c}.
                if (ruleSeen) {
                    closeGroup();
                    ruleSeen = false;
                }
                std::string agent = text::lowercased(value);
                // An empty name is not stored. If it follows a rule, the old group is already
                // closed, so the rules after it are dropped until a named agent appears.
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
                // Set before the value is read, so even an unreadable delay ends the collecting of
                // agents.
                ruleSeen = true;
                // A readable later delay replaces an earlier one in the same group; an unreadable
                // one leaves it standing.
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

// Created once on first use and kept for the life of the process. Converting with it keeps "." as
// the decimal point whatever locale the program has set.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

// Checks the whole syntax by hand before converting, because strtod alone would also take leading
// blanks, hexadecimal and trailing text. "2.5", ".5", "5." and "1e1" pass; "5s", "1,5" and "1e" do
// not.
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
        return std::numeric_limits<double>::infinity();
    }
    // digits [ "." digits ] with at least one digit, then an optional exponent.
    std::size_t digits = 0;
    while (i < value.size() && isDigit(value[i])) ++i, ++digits;
    if (i < value.size() && value[i] == '.') {
        ++i;
        while (i < value.size() && isDigit(value[i])) ++i, ++digits;
    }
    // Refuses the empty value, a lone sign or "." and an exponent without a number before it, such
    // as "e5".
    if (digits == 0) return std::nullopt;
    if (i < value.size() && (value[i] == 'e' || value[i] == 'E')) {
        ++i;
        if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        while (i < value.size() && isDigit(value[i])) ++i, ++exponentDigits;
        if (exponentDigits == 0) return std::nullopt;
    }
    // Anything left over makes the value invalid: "0x10" stops at the "x" after one digit.
    if (i != value.size()) return std::nullopt;

    // The syntax is checked; the C-locale conversion rounds correctly and saturates an
    // overflowing exponent to infinity (and an underflowing one to zero).
    const std::string copy(value);
    // strtod_l needs a terminated string, which a string_view does not promise, hence the copy.
    const double number = strtod_l(copy.c_str(), nullptr, cLocale());
    // "-1" passes the syntax check and is refused here, while "-0" compares equal to zero and goes
    // on.
    if (!(number >= 0)) return std::nullopt;
    return number == 0 ? 0.0 : number;  // no negative zero
}

RobotsTxt RobotsTxt::parse(std::string_view input) {
    std::string repaired;
    if (!text::isValidUTF8(input)) {
        // input is pointed at repaired from here on, so repaired has to live until the last line
        // is read.
        repaired = text::decodeUTF8Lossy(input);
        input = repaired;
    }
    // A byte order mark left in place would become part of the first field name, and a leading
    // user-agent line would not be recognised.
    if (input.starts_with("\xEF\xBB\xBF")) input.remove_prefix(3);

    Builder builder;
    // Lines end at LF, CR LF or a lone CR; empty lines are kept (and change nothing).
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = start;
        while (end < input.size() && input[end] != '\n' && input[end] != '\r') ++end;
        builder.line(input.substr(start, end - start));
        if (end >= input.size()) break;
        // CR LF is stepped over as one line end. start reaches at most input.size(), where the
        // loop reads one last empty line and stops.
        start = end + ((input[end] == '\r' && end + 1 < input.size() && input[end + 1] == '\n') ? 2 : 1);
    }
    // The last group has no following user-agent line to close it, so without this call it would
    // be lost.
    builder.closeGroup();
    return std::move(builder.result);
}

// Works in two passes: named agents first, "*" only if no name fits. For the token
// "examplebot-news" an agent "examplebot" applies, but not the other way round.
std::vector<const RobotsTxt::Group*> RobotsTxt::matchingGroups(std::string_view agent) const {
    std::string loweredToken;
    const bool changed = text::lowercaseIfNeeded(agent, loweredToken);
    const std::string_view token = changed ? std::string_view(loweredToken) : agent;

    std::vector<const Group*> specific;
    for (const Group& group : groups) {
        for (const std::string& a : group.agents) {
            // "*" is left to the second pass, and an empty agent would be a prefix of every token.
            if (a.empty() || a == "*") continue;
            if (tokenBeginsWith(token, a)) {
                specific.push_back(&group);
                // One fitting agent is enough; going on could list the same group twice and have
                // its rules evaluated again.
                break;
            }
        }
    }
    // Named groups replace the wildcard groups entirely; the two are not merged.
    if (!specific.empty()) return specific;

    std::vector<const Group*> wildcard;
    for (const Group& group : groups) {
        if (std::find(group.agents.begin(), group.agents.end(), "*") != group.agents.end()) {
            wildcard.push_back(&group);
        }
    }
    return wildcard;
}

// Compares the text before the first "*" at the start of the path, then searches for the pieces
// between stars from left to right. Taking the earliest place for each leaves the most path for
// the rest, so no backtracking is needed. An empty pattern matches nothing.
bool RobotsTxt::matches(std::string_view pattern, std::string_view path) {
    if (pattern.empty()) return false;
    const bool anchored = pattern.back() == '$';
    if (anchored) pattern.remove_suffix(1);

    const auto firstStar = pattern.find('*');
    const std::string_view first = pattern.substr(0, firstStar);
    if (!path.starts_with(first)) return false;
    std::string_view rest = path.substr(first.size());
    // Without a star the pattern is a prefix, or with "$" the whole path: "/a$" matches "/a" but
    // not "/ab".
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
            // Cutting off the found piece keeps later pieces from overlapping it: "/a*b*b$" does
            // not match "/axb", as its only "b" is used up.
            rest.remove_prefix(at + part.size());
        }
        from = star + 1;
    }
    const std::string_view last = pattern.substr(from);
    // A pattern ending in "*" accepts whatever remains, so in "/a*$" the anchor changes nothing.
    if (last.empty()) return true;
    return anchored ? rest.ends_with(last) : rest.find(last) != std::string_view::npos;
}

// Walks all rules of all applying groups and keeps the best so far. With "Disallow: /a" and
// "Allow: /a/b", the path "/a/b/c" matches both, and the allow rule wins with 4 bytes against 2.
RobotsTxt::MatchResult RobotsTxt::evaluate(std::string_view path, std::string_view agent) const {
    const Rule* best = nullptr;
    for (const Group* group : matchingGroups(agent)) {
        for (const Rule& rule : group->rules) {
            if (!matches(rule.pattern, path)) continue;
            if (best == nullptr || rule.pattern.size() > best->pattern.size() ||
                (rule.pattern.size() == best->pattern.size() && rule.kind == Rule::Kind::allow &&
                 best->kind == Rule::Kind::disallow)) {
                best = &rule;
            }
        }
    }
    if (best == nullptr) return MatchResult{true, std::nullopt};
    const bool allowed = best->kind == Rule::Kind::allow;
    return MatchResult{allowed, std::string(allowed ? "Allow: " : "Disallow: ") + best->pattern};
}

// An infinite delay, which the parser accepts, loses to any finite one in another applying group.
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
