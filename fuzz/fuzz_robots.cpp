// robots.txt parser and matcher on arbitrary bytes: parsing never fails, every query answers,
// and the answers agree with each other.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <TesselNet/RobotsPolicy.h>
#include <TesselNet/RobotsTxt.h>

using tessel::net::RobotsPolicy;
using tessel::net::RobotsTxt;

namespace {

// The input is parsed once as a rule file, and the parsed groups are then queried with fixed paths
// and with lines of the input itself. Each answer is tested against the public matcher, so
// evaluate and matches have to agree. A last part leaves the groups aside and tests the matcher
// alone, on a pattern and a path cut from the same bytes. Any broken rule aborts through check.
void check(bool condition) {
    if (!condition) std::abort();
}

// Asks for a verdict and a crawl delay for one path and agent. The verdict has to be explained by
// the directive reported with it.
void query(const RobotsTxt& robots, std::string_view path, std::string_view agent) {
    const RobotsTxt::MatchResult result = robots.evaluate(path, agent);
    if (result.matchedDirective) {
        // A view into result, which stays alive until the function returns.
        const std::string_view directive = *result.matchedDirective;
        check(directive.starts_with(result.isAllowed ? "Allow: " : "Disallow: "));
        // The deciding pattern is one of the rules and matches the path.
        const std::string_view pattern = directive.substr(result.isAllowed ? 7 : 10);
        // The prefix lengths are 7 and 10, so "Disallow: /a" leaves "/a", and that has to match
        // the path by itself.
        check(RobotsTxt::matches(pattern, path));
    } else {
        // With no deciding rule the path is allowed by default.
        check(result.isAllowed);
    }
    if (const auto delay = robots.crawlDelaySeconds(agent)) {
        check(*delay >= 0);
        const auto ms = RobotsPolicy::delayFromSeconds(*delay);
        // The file may ask for a delay of any size; the converted one has to stay within zero and
        // the policy's maximum.
        check(ms.count() >= 0 && ms <= RobotsPolicy::maxCrawlDelay);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const RobotsTxt robots = RobotsTxt::parse(input);

    for (const RobotsTxt::Group& group : robots.groups) {
        check(!group.agents.empty());
        for (const std::string& agent : group.agents) check(!agent.empty());
        for (const RobotsTxt::Rule& rule : group.rules) check(!rule.pattern.empty());
        if (group.crawlDelaySeconds) check(*group.crawlDelaySeconds >= 0);
    }
    // Parsing keeps no state between calls, so equal input gives equal groups.
    check(RobotsTxt::parse(input) == robots);

    query(robots, "/", "Pelmora");
    // The agent is also asked for in lower case.
    query(robots, "/index.html?q=1", "pelmora");
    // Paths and agents drawn from the input itself, so patterns meet paths that resemble them.
    std::size_t start = 0;
    int lines = 0;
    // Each line is queried once per group as well, so the cap of 16 bounds the work on long
    // inputs.
    while (start < input.size() && lines < 16) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view line = input.substr(start, end - start);
        query(robots, line, line);
        for (const RobotsTxt::Group& group : robots.groups) {
            // A line seldom names an agent, so the group's own first agent is used to reach its
            // rules.
            if (!group.agents.empty()) query(robots, line, group.agents.front());
        }
        start = end + 1;
        ++lines;
    }

    // Pattern and path split at the first NUL.
    if (const auto nul = input.find('\0'); nul != std::string_view::npos) {
        const std::string_view pattern = input.substr(0, nul);
        const std::string_view path = input.substr(nul + 1);
        const bool matched = RobotsTxt::matches(pattern, path);
        const auto plain = [](std::string_view text) {
            return std::none_of(text.begin(), text.end(),
                                [](char c) { return c == '%' || static_cast<unsigned char>(c) >= 0x80; });
        };
        // Without a wildcard, an end anchor, escapes or non-ASCII bytes, matching is a plain
        // prefix test: "/a" matches "/ab" but not "/b".
        if (!pattern.empty() && pattern.find('*') == std::string_view::npos && pattern.back() != '$' &&
            plain(pattern) && plain(path)) {
            check(matched == path.starts_with(pattern));
        }
        // A non-ASCII byte and its escape are one octet to the matcher.
        std::string escaped;
        for (char c : path) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80) {
                escaped += c;
                continue;
            }
            static constexpr char hex[] = "0123456789ABCDEF";
            escaped += '%';
            // High half first, then low: byte 0xC3 becomes "%C3".
            escaped += hex[byte >> 4];
            escaped += hex[byte & 0x0F];
        }
        // Only the path is rewritten, so the pattern has to give the same verdict on both
        // spellings.
        check(RobotsTxt::matches(pattern, escaped) == matched);
    }
    return 0;
}
