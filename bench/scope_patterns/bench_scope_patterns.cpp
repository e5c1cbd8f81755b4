// User patterns under their step limit: the patterns users write for scope and rewrite rules,
// on URLs up to the longest the crawler admits, must never time out; a catastrophic pattern
// must stop within about a second per URL. Prints the slowest search per pattern and length
// beside the goal, and the time a catastrophic pattern takes to stop.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <TesselEngine/UserPattern.h>

using tessel::engine::UserPattern;

namespace {

// A URL of `length` bytes made of path segments, without a query.
std::string longURL(std::size_t length, std::string_view tail) {
    std::string url = "https://www.beispiel.de/";
    for (int i = 0; url.size() + tail.size() < length; ++i) url += "abschnitt-" + std::to_string(i) + "/";
    url.resize(length - tail.size());
    return url + std::string(tail);
}

double secondsOf(const UserPattern& pattern, const std::string& subject, UserPattern::Result& result) {
    const auto start = std::chrono::steady_clock::now();
    result = pattern.find(subject);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    const std::vector<const char*> patterns = {
        ".*\\?.*",      ".*\\.pdf$",  ".*/tag/.*",        "^.*/tag/.*$",       "(.*)\\?(.*)",
        "\\?",          "\\.pdf$",    "/tag/",            ".*(foo|bar).*",  ".*\\.pdf$|.*\\.doc$",     ".*\\.(jpg|png|gif)$",
        "/.*\\.pdf$",   "^https://[^/]+/.*\\.html$",      ".*[?&]utm_[a-z]+=.*", ".*/(de|en|fr)/.*",
    };
    const std::vector<std::size_t> lengths = {1'500, 8'192};
    int timeouts = 0;
    double slowest = 0;
    std::printf("limit %d steps per search\n", UserPattern::timeLimitSteps);
    for (const char* text : patterns) {
        const auto pattern = UserPattern::compile(text);
        double patternSlowest = 0;
        for (const std::size_t length : lengths) {
            for (const std::string_view tail : {std::string_view("seite.html"), std::string_view("datei.pdf?x=1")}) {
                const std::string url = longURL(length, tail);
                UserPattern::Result result{};
                const double seconds = secondsOf(*pattern, url, result);
                slowest = std::max(slowest, seconds);
                patternSlowest = std::max(patternSlowest, seconds);
                if (result == UserPattern::Result::timedOut) {
                    ++timeouts;
                    std::printf("TIMEOUT %-28s %5zu bytes  %.4f s\n", text, length, seconds);
                }
            }
        }
        std::printf("  %-28s slowest %.4f s\n", text, patternSlowest);
    }
    std::printf("ordinary patterns on URLs up to 8,192 bytes: %d timeouts (goal 0), slowest search %.4f s\n", timeouts,
                slowest);

    const auto catastrophic = UserPattern::compile("(a+)+$");
    UserPattern::Result result{};
    const double stop = secondsOf(*catastrophic, "https://www.beispiel.de/" + std::string(40, 'a') + "!", result);
    std::printf("catastrophic pattern (a+)+$: %s after %.3f s (goal about 1 s or less)\n",
                result == UserPattern::Result::timedOut ? "stopped" : "NOT STOPPED", stop);
    return timeouts == 0 && result == UserPattern::Result::timedOut ? 0 : 1;
}
