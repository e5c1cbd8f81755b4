// Crawl settings with 100 rules in every list: the work of one edit in the settings sheet
// (copy, compare, compact encode) and the tolerant reading of the stored value.
#include <cstdio>
#include <string>

#include "MainWindow/CrawlSettings.h"
#include "common/BenchSupport.h"

namespace {

pelmora::CrawlSettings hundredRulesPerList() {
    pelmora::CrawlSettings s;
    for (int i = 0; i < 100; ++i) {
        const std::string n = std::to_string(i);
        s.pathPrefixes.push_back("/bereich-" + n + "/");
        s.includePatterns.push_back("^https://example\\.org/" + n);
        s.excludePatterns.push_back("\\?sort=" + n);
        s.explicitSitemapURLs.push_back("https://example.org/sitemap-" + n + ".xml");
        s.pathLimits.push_back({pelmora::newRuleID(), "/quote-" + n + "/", 100 + i});
        s.rewriteRules.push_back({pelmora::newRuleID(), "\\?utm_" + n + "=[^&]*", ""});
        s.searchRules.push_back({pelmora::newRuleID(), "Suche " + n, "\\bpreis-" + n + "\\b", i % 2 == 0, 5});
        s.extractionRules.push_back({pelmora::newRuleID(), "Feld " + n, "div.f" + n,
                                     pelmora::CrawlSettings::ExtractionRule::Mode::attribute, "data-x", 20});
        s.snippetRules.push_back({pelmora::newRuleID(), "Skript " + n, "document.querySelectorAll('a').length"});
        s.segments.push_back({pelmora::newRuleID(), "Segment " + n, "/s" + n + "/"});
    }
    return s;
}

}  // namespace

int main() {
    using tessel::bench::bestMs;
    using tessel::bench::verdict;
    const pelmora::CrawlSettings current = hundredRulesPerList();
    std::size_t sink = 0;

    const double editMs = bestMs(
        [&] {
            pelmora::CrawlSettings edited = current;
            edited.maxDepth += 1;
            sink += edited == current ? 0 : 1;
            sink += edited.compactJSON().size();
        },
        50);
    const std::string stored = current.compactJSON();
    const double decodeMs = bestMs([&] { sink += pelmora::CrawlSettings::decoded(stored).segments.size(); }, 50);

    std::printf("settings with 100 rules per list (%zu bytes compact)\n", stored.size());
    std::printf("copy + == + compact encode: %7.3f ms (goal 1 ms) %s\n", editMs, verdict(editMs, 1.0));
    std::printf("tolerant decode:            %7.3f ms (goal 5 ms) %s\n", decodeMs, verdict(decodeMs, 5.0));
    std::printf("(checksum %zu)\n", sink);
    return 0;
}
