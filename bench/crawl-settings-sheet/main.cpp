// The crawl settings sheet against one 16 ms frame: one Secret Service lookup (the password
// fields read one when the sheet opens or an account changes; run under dbus-run-session with
// an unlocked gnome-keyring-daemon, else that figure is skipped), and one keystroke's whole
// write path (copy, assign, persist, every bound widget refreshed) in a sheet over settings
// with 20 rules per list. Then the recomputations a keystroke triggers in single tabs: the
// rewrite preview (20 rules × 50 samples, also with one runaway pattern, and from a keystroke in
// the open sheet until its lines are shown), the robots.txt tester over 100 KB and the check of
// 50 search patterns. Last, the window against hostile input: the
// longest pause of the GUI thread while the preview of a runaway pattern over 1,000 samples
// runs, and the import of a settings file nested 100,000 levels deep; goal 100 ms each.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <CrawlSettings/CrawlProfileStore.h>
#include <CrawlSettings/CrawlSettingsEditor.h>
#include <CrawlSettings/CrawlSettingsHost.h>
#include <CrawlSettings/CrawlSettingsRobotsTestView.h>
#include <CrawlSettings/CrawlSettingsTabs.h>
#include <CrawlSettings/CrawlSettingsStore.h>
#include <CrawlSettings/CrawlSettingsView.h>
#include <Common/FileDialogs.h>
#include <ProblemRules/ProblemRuleStore.h>
#include <CrawlSettings/SecretBackend.h>
#include "TesselEngine/UserPattern.h"
#include "common/BenchSupport.h"
#include "common/OffscreenApplication.h"

namespace {

using tessel::bench::verdict;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median wall time of `runs` runs: the Secret Service answers from another process.
double medianWallMs(const std::function<void()>& work, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return median(times);
}

double medianCpuMs(const std::function<void()>& work, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = tessel::bench::threadCpuMs();
        work();
        times.push_back(tessel::bench::threadCpuMs() - start);
    }
    return median(times);
}

pelmora::CrawlSettings twentyRulesPerList() {
    pelmora::CrawlSettings s;
    for (int i = 0; i < 20; ++i) {
        const std::string n = std::to_string(i);
        s.pathPrefixes.push_back("/bereich-" + n + "/");
        s.includePatterns.push_back("^https://example\\.org/" + n);
        s.pathLimits.push_back({pelmora::newRuleID(), "/quote-" + n + "/", 100 + i});
        s.rewriteRules.push_back({pelmora::newRuleID(), "\\?utm_" + n + "=[^&]*", ""});
        s.searchRules.push_back({pelmora::newRuleID(), "Suche " + n, "\\bpreis-" + n + "\\b", i % 2 == 0, 5});
        s.extractionRules.push_back({pelmora::newRuleID(), "Feld " + n, "div.f" + n,
                                     pelmora::CrawlSettings::ExtractionRule::Mode::attribute, "data-x", 20});
        s.snippetRules.push_back({pelmora::newRuleID(), "Skript " + n, "document.title"});
        s.segments.push_back({pelmora::newRuleID(), "Segment " + n, "/s" + n + "/"});
    }
    return s;
}

void secretServiceLookup() {
    pelmora::SecretServiceBackend backend;
    const std::string service = "org.pelmora.bench", account = "httpauth:example.org:alice";
    backend.store(service, account, "pw");
    if (!backend.lookup(service, account)) {
        std::printf("Secret Service lookup: skipped (no unlocked Secret Service in this session)\n");
        return;
    }
    const double ms = medianWallMs([&] { (void)backend.lookup(service, account); }, 50);
    backend.clear(service, account);
    std::printf("Secret Service lookup, median:     %7.3f ms (frame 16 ms) %s\n", ms, verdict(ms, 16.0));
}

void tabRecomputations() {
    using tessel::bench::bestMs;
    // Rewrite preview: 20 rules, 50 samples that reach every rule.
    pelmora::CrawlSettings rewrite;
    for (int i = 0; i < 20; ++i) {
        rewrite.rewriteRules.push_back({pelmora::newRuleID(), "/alt-" + std::to_string(i) + "/", "/neu-" + std::to_string(i) + "/"});
    }
    for (int i = 0; i < 50; ++i) {
        rewrite.rewriteDryRunSamples += "https://staging.example.org/alt-" + std::to_string(i % 20) + "/seite-" +
                                        std::to_string(i) + "?utm_source=x&b=2\n";
    }
    std::size_t sink = 0;
    const double previewMs = bestMs([&] { sink += pelmora::rewritePreview(rewrite).size(); }, 20);
    std::printf("rewrite preview, 20 rules x 50 samples:  %7.3f ms (goal 5 ms) %s\n", previewMs, verdict(previewMs, 5.0));

    pelmora::CrawlSettings runaway = rewrite;
    runaway.rewriteRules.insert(runaway.rewriteRules.begin() + 10, {pelmora::newRuleID(), "(a+)+$", "x"});
    runaway.rewriteDryRunSamples.clear();
    for (int i = 0; i < 50; ++i) runaway.rewriteDryRunSamples += "https://example.org/" + std::string(40, 'a') + "!\n";
    const auto start = std::chrono::steady_clock::now();
    sink += pelmora::rewritePreview(runaway).size();
    const double runawayMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("rewrite preview with a runaway pattern:  %7.3f ms for 50 samples, %.3f ms per sample "
                "(bounded by the engine's time limit of %d ICU steps per search)\n",
                runawayMs, runawayMs / 50, tessel::engine::UserPattern::timeLimitSteps);

    // robots.txt tester over 100 KB.
    std::string robots = "User-agent: *\n";
    for (int i = 0; robots.size() < 100 * 1024; ++i) robots += "Disallow: /bereich-" + std::to_string(i) + "/*.pdf$\n";
    robots += "Crawl-delay: 2.5\n";
    std::string path = "/bereich-17/datei.pdf";
    pelmora::CrawlSettingsRobotsTestView tester(pelmora::Binding<std::string>::over(robots),
                                                pelmora::Binding<std::string>::over(path), [] { return std::string("Pelmora"); });
    int flip = 0;
    const double testerMs = bestMs(
        [&] {
            // Another path each time: the tester recomputes only when its inputs changed.
            path = (++flip % 2) ? "/bereich-17/datei.pdf" : "/bereich-18/datei.pdf";
            tester.refresh();
        },
        20);
    std::printf("robots.txt tester refresh, %zu KB:       %7.3f ms (goal 5 ms) %s\n", robots.size() / 1024, testerMs,
                verdict(testerMs, 5.0));

    // 50 search patterns: compile plus the catastrophic-pattern detector.
    std::vector<std::string> patterns;
    for (int i = 0; i < 50; ++i) {
        patterns.push_back(i % 10 == 9 ? "(x" + std::to_string(i) + "+)+" : "\\bAB-[0-9]{4}-" + std::to_string(i) + "\\b");
    }
    const double checkMs = bestMs([&] {
        for (const std::string& p : patterns) sink += pelmora::searchPatternMessage(p).has_value();
    }, 20);
    std::printf("pattern check of 50 search rules:         %7.3f ms (goal 5 ms) %s\n", checkMs, verdict(checkMs, 5.0));
    std::printf("(checksum %zu)\n", sink);
}

// The preview as the user sees it: a keystroke in the samples of the open sheet until its lines
// are shown (worker hand-off and the lines built on the GUI thread), 20 rules × 50 samples.
void sheetPreview(pelmora::CrawlSettingsView& view) {
    auto rules = view.editor().binding(&pelmora::CrawlSettings::rewriteRules);
    auto samples = view.editor().binding(&pelmora::CrawlSettings::rewriteDryRunSamples);
    std::vector<pelmora::CrawlSettings::RewriteRule> twenty;
    for (int i = 0; i < 20; ++i) {
        twenty.push_back({pelmora::newRuleID(), "/alt-" + std::to_string(i) + "/", "/neu-" + std::to_string(i) + "/"});
    }
    std::string lines;
    for (int i = 0; i < 50; ++i) {
        lines += "https://staging.example.org/alt-" + std::to_string(i % 20) + "/seite-" + std::to_string(i) +
                 "?utm_source=x&b=2\n";
    }
    QWidget* preview = view.findChild<QWidget*>(QStringLiteral("Vorschau"));
    const auto shown = [&] {
        while (preview && preview->property("pending").toBool())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    };
    rules.set(twenty);
    samples.set(lines);
    shown();
    std::vector<double> wall, gui;
    for (int i = 0; i < 40; ++i) {
        // Another last character each time, as typing does: the preview recomputes on every change.
        const std::string typed =
            lines + "https://staging.example.org/alt-" + std::to_string(i % 20) + "/x" + std::to_string(i);
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = tessel::bench::threadCpuMs();
        samples.set(typed);
        shown();
        gui.push_back(tessel::bench::threadCpuMs() - cpuStart);
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // The best run beside the goal: on a shared machine waiting for a core only adds to a run.
    const double bestWallMs = *std::min_element(wall.begin(), wall.end());
    std::printf(
        "rewrite preview in the sheet, 20 rules x 51 samples, keystroke to lines shown: best %7.3f ms "
        "(goal 5 ms) %s; median %.3f ms; GUI thread median %.3f ms\n",
        bestWallMs, verdict(bestWallMs, 5.0), median(wall), median(gui));
    rules.set({});
    samples.set("");
    shown();
}

void hostileInputs(pelmora::CrawlSettingsView& view) {
    // A runaway pattern over 1,000 samples, typed into the open sheet.
    auto rules = view.editor().binding(&pelmora::CrawlSettings::rewriteRules);
    auto samples = view.editor().binding(&pelmora::CrawlSettings::rewriteDryRunSamples);
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "https://example.org/" + std::to_string(i) + std::string(40, 'a') + "!\n";
    QWidget* preview = view.findChild<QWidget*>(QStringLiteral("Vorschau"));
    const auto start = std::chrono::steady_clock::now();
    rules.set({{pelmora::newRuleID(), "(a+)+$", "x"}});
    samples.set(many);
    const double gapMs =
        tessel::bench::longestGUIGapMs([&] { return preview && !preview->property("pending").toBool(); });
    const double totalMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("runaway rewrite preview, 1,000 samples: longest GUI pause %6.1f ms (goal 100 ms) %s; lines after %.0f ms\n",
                gapMs, verdict(gapMs, 100.0), totalMs);

    // A settings file nested 100,000 levels deep (200 KB), as the import reads it.
    std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    const auto importStart = std::chrono::steady_clock::now();
    std::string message;
    try {
        (void)pelmora::CrawlSettings::decoded(deep);
    } catch (const std::exception& error) {
        message = error.what();
    }
    const double importMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - importStart).count();
    std::printf("import nested 100,000 deep (200 KB): %7.3f ms on the GUI thread (goal 100 ms) %s: \"%s\"\n", importMs,
                verdict(importMs, 100.0), message.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const tessel::bench::OffscreenApplication application(argc, argv);

    secretServiceLookup();

    pelmora::CrawlSettingsStore settings(pelmora::FileDialogs::system());
    pelmora::CrawlProfileStore profiles(pelmora::FileDialogs::system());
    pelmora::ProblemRuleStore rules(pelmora::FileDialogs::system());
    pelmora::CrawlSettingsStoresHost host(settings, profiles, rules);
    settings.setSettings(twentyRulesPerList());
    pelmora::CrawlSettingsView view(host, pelmora::FileDialogs::system());
    auto token = view.editor().binding(&pelmora::CrawlSettings::robotsProductToken);
    int keystroke = 0;
    const double writeMs = medianCpuMs([&] { token.set("Pelmora" + std::to_string(++keystroke)); }, 200);
    std::printf("keystroke write path (20 rules per list), median: %7.3f ms (frame 16 ms) %s\n", writeMs,
                verdict(writeMs, 16.0));
    tabRecomputations();
    sheetPreview(view);
    hostileInputs(view);
    return 0;
}
