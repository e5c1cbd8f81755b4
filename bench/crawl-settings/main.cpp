// Crawl settings with 100 rules in every list: the work of one edit in the settings sheet
// (copy, compare, compact encode), the tolerant reading of the stored value, and one keystroke's
// whole write path through the settings store into QSettings.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <CrawlSettings/CrawlSettings.h>
#include <CrawlSettings/CrawlSettingsStore.h>
#include <Common/FileDialogs.h>
#include "common/BenchSupport.h"

namespace {

// Builds one settings value with 100 entries in each of ten lists and uses it as the starting
// point for three timings. The edit timing works on fresh copies of it, the decode timing on its
// compact encoding, and the write timing on the copy handed to the settings store. The first two
// report the best of 50 runs, the last the median of 200. Application names and the config folder
// have to be set before the store is built.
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

// The median of `runs` runs in the thread's CPU time.
double medianMs(const std::function<void()>& work, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        // The second clock reading is taken before push_back stores it, so growth of the vector
        // stays outside the measured interval.
        const double start = tessel::bench::threadCpuMs();
        work();
        times.push_back(tessel::bench::threadCpuMs() - start);
    }
    std::sort(times.begin(), times.end());
    // For an even count this is the upper of the two middle values: 200 runs give index 100. At
    // least one run is required, since an empty vector has no element 0.
    return times[times.size() / 2];
}

int main(int argc, char** argv) {
    // Preferences go to a private folder, never to the user's own.
    QTemporaryDir config;
    // Set before any QSettings object exists, because Qt takes the user's config path from this
    // variable. The folder is declared first and so is removed last, after the store is gone.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("org.pelmora"));
    QCoreApplication::setApplicationName(QStringLiteral("PelmoraBench"));
    using tessel::bench::bestMs;
    using tessel::bench::verdict;
    const pelmora::CrawlSettings current = hundredRulesPerList();
    // Collects a result from the timed work and is printed at the end, so the compiler cannot drop
    // that work as unused.
    std::size_t sink = 0;

    const double editMs = bestMs(
        [&] {
            // Copying inside the lambda makes the copy part of the figure and restarts each run
            // from the same maxDepth.
            pelmora::CrawlSettings edited = current;
            edited.maxDepth += 1;
            sink += edited == current ? 0 : 1;
            sink += edited.compactJSON().size();
        },
        50);
    const std::string stored = current.compactJSON();
    const double decodeMs = bestMs([&] { sink += pelmora::CrawlSettings::decoded(stored).segments.size(); }, 50);

    pelmora::CrawlSettingsStore settingsStore(pelmora::FileDialogs::system());
    // Fills the store before timing, so the first measured run already copies full lists.
    settingsStore.setSettings(current);
    std::int64_t keystroke = 0;
    const double writePathMs = medianMs(
        [&] {
            pelmora::CrawlSettings edited = settingsStore.settings();
            // The counter gives every run a new text, "/1" up to "/200", so no run writes the
            // value of the one before.
            edited.robotsTestText = "User-agent: *\nDisallow: /" + std::to_string(++keystroke);
            settingsStore.setSettings(edited);
            settingsStore.persist();
        },
        200);

    std::printf("settings with 100 rules per list (%zu bytes compact)\n", stored.size());
    std::printf("copy + == + compact encode: %7.3f ms (goal 1 ms) %s\n", editMs, verdict(editMs, 1.0));
    std::printf("tolerant decode:            %7.3f ms (goal 5 ms) %s\n", decodeMs, verdict(decodeMs, 5.0));
    std::printf("keystroke write path, median: %6.3f ms (goal 2 ms) %s\n", writePathMs, verdict(writePathMs, 2.0));
    std::printf("(checksum %zu)\n", sink);
    return 0;
}
