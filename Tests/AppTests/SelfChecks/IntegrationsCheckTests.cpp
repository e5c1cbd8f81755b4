// The integrations check in this process: its lines and verdict with the product's coordinators,
// the four failures a coordinator that no longer folds www and the trailing slash must cause,
// and that the stored integration settings stay as they were.
#include <gtest/gtest.h>

#include <QSettings>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <TesselCore/SipHash13.h>

#include "AppTestSupport.h"
#include <Common/Preferences.h>
#include <SelfChecks/IntegrationsCheck.h>

namespace pelmora {
namespace {

// An empty status means the check never called end, which keeps a timeout apart from any exit
// status it can report.
struct CheckRun {
    std::vector<std::string> lines;
    std::optional<int> status;
};

// Runs one check to its end and hands back what it reported. Both callbacks write into the local
// run by reference, so run is declared before the check and outlives it.
CheckRun runCheck(std::function<void(IntegrationsCoordinator::Setup&)> adjust = {}) {
    CheckRun run;
    IntegrationsCheck::Options options;
    options.log = [&run](std::string_view line) { run.lines.emplace_back(line); };
    options.end = [&run](int status) { run.status = status; };
    options.adjustSetup = std::move(adjust);
    IntegrationsCheck check(std::move(options));
    check.start();
    // The check ends through a callback, so the result has to be waited for. EXPECT is used
    // because ASSERT cannot return from a function with a value; after a timeout the empty status
    // fails the caller's comparison too.
    EXPECT_TRUE(testing::waitUntil([&run] { return run.status.has_value(); }));
    return run;
}

// Returns the rest of each matching line in printed order, so comparing the whole vector also
// fixes how often the prefix occurs.
std::vector<std::string> withPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
    }
    return out;
}

TEST(IntegrationsCheck, TheProductsCoordinatorsPassWithTheLinesInOrder) {
    QSettings stored;
    // The comparison at the end is byte for byte, so even a rewrite with the same meaning but
    // other spacing or key order would be noticed.
    const QByteArray settings = R"({"analyticsPropertyID":"","clientID":"1-alt.apps.example","endDate":"2026-01-28",)"
                                R"("searchConsoleProperty":"https://alt.example/","startDate":"2026-01-01"})";
    stored.setValue(Preferences::integrationsSettingsKey, settings);
    stored.sync();

    const CheckRun run = runCheck();

    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 6u);
    EXPECT_TRUE(run.lines[0].starts_with("Anmelde-URL: https://"));
    EXPECT_TRUE(run.lines[0].ends_with("…"));
    // size() counts bytes, and the ellipsis takes three in UTF-8: 13 for the label, 120 of the URL
    // and 3 make 136.
    EXPECT_EQ(run.lines[0].size(), std::string("Anmelde-URL: ").size() + 120 + std::string("…").size());
    EXPECT_TRUE(run.lines[1].starts_with("Loopback: http://localhost:"));
    EXPECT_TRUE(run.lines[1].ends_with("/callback"));
    EXPECT_EQ(run.lines[2], "Status: Search Console: 1 zugeordnet, 1 ohne Zeile");
    EXPECT_EQ(run.lines[3], "Zugeordnet: 1, ohne Zeile: 1");
    EXPECT_TRUE(run.lines[4].starts_with("Abgelaufen: Search Console: "));
    EXPECT_TRUE(run.lines[4].ends_with(" Neu anmelden hilft.")) << run.lines[4];
    EXPECT_EQ(run.lines[5], "OK");
    // The in-memory coordinators read the stored settings and never write them.
    QSettings after;
    EXPECT_EQ(after.value(Preferences::integrationsSettingsKey).toByteArray(), settings);
    after.remove(Preferences::integrationsSettingsKey);
}

// The check goes on after its first failure, so one wrong match shows up in every result that
// depends on it: instead of one URL with a row and one without, both are left without.
TEST(IntegrationsCheck, AMatchingThatKeepsWwwAndTheTrailingSlashApartFailsFourTimes) {
    const CheckRun run = runCheck(
        [](IntegrationsCoordinator::Setup& setup) { setup.matching = tessel::core::NormalizationPolicy::crawl(); });

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(withPrefix(run.lines, "Zugeordnet: "), std::vector<std::string>{"0, ohne Zeile: 2"});
    EXPECT_EQ(withPrefix(run.lines, "FEHLGESCHLAGEN: "),
              (std::vector<std::string>{
                  "Die 412 Klicks landeten nicht auf /produkte, sondern: []",
                  "Genau eine URL sollte keiner Zeile zuzuordnen sein, es waren 2",
                  "clicks(_:) — die Naht für die Review-Sortierung — liefert nicht denselben Wert",
                  "Der CSV-Export passt nicht zum Ergebnis: []",
              }));
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "OK"), 0);
}

TEST(IntegrationsCheck, TheCrawlStoreKeysRowsByTheHashOfTheirPath) {
    const auto store = IntegrationsCheck::store();
    ASSERT_EQ(store->count(), 3);
    const char* paths[] = {"/", "/produkte", "/kontakt"};
    for (std::uint32_t row = 0; row < 3; ++row) {
        const tessel::store::URLID id{row};
        EXPECT_EQ(store->path(id), paths[row]);
        // The key is the hash of the path alone: row 1 hashes "/produkte", although its absolute
        // string also carries the scheme and host.
        EXPECT_EQ(store->urlHash()[row], tessel::core::SipHash13::hash(paths[row]));
        EXPECT_EQ(store->statusCode()[row], 200);
    }
    EXPECT_EQ(store->absoluteString(tessel::store::URLID{1}), "https://example.com/produkte");
}

}  // namespace
}  // namespace pelmora
