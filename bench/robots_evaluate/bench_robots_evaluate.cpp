// RobotsTxt::evaluate against a large robots.txt (about 500 KB, 10,000 rules): every query walks
// all rules of the applying groups, nothing is indexed. Prints evaluations per second beside the
// goal.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <TesselNet/RobotsTxt.h>

using tessel::net::RobotsTxt;

int main() {
    constexpr double goal = 1000.0;  // one check per fetch of a crawl at 1,000 URLs/s
    constexpr int ruleCount = 10'000;

    std::string text = "# generated\nUser-agent: otherbot\nDisallow: /\n\nUser-agent: *\n";
    std::vector<std::string> paths;
    // The loop ends only when both conditions are false: all 10,000 rules are written first, and
    // padding follows only while the text is still under 500,000 bytes.
    for (int i = 0; text.size() < 500'000 || i < ruleCount; ++i) {
        if (i >= ruleCount) {
            text += "# padding comment line that only makes the file larger\n";
            continue;
        }
        const std::string section = "/catalogue-" + std::to_string(i % 97) + "/product-group-" + std::to_string(i);
        switch (i % 4) {
            case 0: text += "Disallow: " + section + "/*.pdf$\n"; break;
            case 1: text += "Allow: " + section + "/public/\n"; break;
            case 2: text += "Disallow: " + section + "/*?sessionid=*\n"; break;
            default: text += "Disallow: " + section + "/private\n"; break;
        }
        if (i % 10 == 0) paths.push_back(section + "/public/item-" + std::to_string(i) + ".html?sessionid=42");
    }
    paths.push_back("/");
    paths.push_back("/catalogue-1/unlisted");

    const RobotsTxt robots = RobotsTxt::parse(text);
    std::size_t rules = 0;
    // Sums over all groups, so the rule for otherbot is counted too, although the agent queried
    // below is a different one.
    for (const auto& group : robots.groups) rules += group.rules.size();

    std::size_t allowed = 0;
    std::size_t evaluations = 0;
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = std::chrono::steady_clock::duration::zero();
    // The clock is read only after a full pass, so each path weighs the same and the overshoot
    // past 2 s enters both the count and the time.
    while (elapsed < std::chrono::seconds(2)) {
        for (const std::string& path : paths) {
            // The verdicts are summed and printed, so the results stay in use and the calls cannot
            // be optimised away.
            allowed += robots.evaluate(path, "Pelmora").isAllowed ? 1 : 0;
            ++evaluations;
        }
        elapsed = std::chrono::steady_clock::now() - start;
    }
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double perSecond = static_cast<double>(evaluations) / seconds;
    std::printf("robots.txt: %zu bytes, %zu rules; %zu evaluations (%zu allowed)\n", text.size(), rules, evaluations,
                allowed);
    std::printf("evaluate: %.0f evaluations/s (goal >= %.0f/s) %s\n", perSecond, goal,
                perSecond >= goal ? "OK" : "MISSED");
    return 0;
}
