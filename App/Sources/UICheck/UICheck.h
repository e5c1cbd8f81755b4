// UICheck: the "--ui-check" mode, the self-check of the user interface. It drives layouts, the
// grid columns, the named reports, the sitemap comparison, the overview statistics, the settings
// migration, the findings counters and the crawl log with fixed or synthetic data, writes one
// line per result to standard error and ends the process with status 0 when nothing failed.
//
// Every check builds its own fixtures and keeps nothing; it returns its failure texts (German
// sentences without the "FEHLGESCHLAGEN: " prefix, which the runner adds) and writes its summary
// through `log`. Everything runs on the GUI thread: the asynchronous checks wait for their
// controllers' `done` callbacks and end through their own `Done`, also on the GUI thread.
//
// Below the entry points the runner calls are the seams the tests use: the same checks over
// collaborators a test can replace (a report catalogue, a sitemap controller, a crawl log, a
// settings codec, a findings counter) and their pure helpers.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <TesselCore/NormalizedURL.h>
#include <TesselEngine/CrawlProgress.h>
#include <TesselEngine/SitemapReconciliation.h>
#include <TesselExport/NamedReport.h>
#include <TesselStore/URLStore.h>
#include <TesselStore/URLStoreSelection.h>

#include <CrawlLog/CrawlLogModel.h>
#include <CrawlSettings/CrawlSettings.h>
#include <Inspector/InspectorFindings.h>

namespace pelmora {

class ReportsController;
class TaskTimer;
struct OverviewStats;

struct UICheck {
    using Failures = QStringList;                // failure texts without prefix
    using Done = std::function<void(Failures)>;  // asynchronous checks end through it, on the GUI thread
    static void run();
    static void log(const QString& text);
    static void pruefeReports(Done done);
    static void pruefeSitemapAbgleich(Done done);
    static Failures pruefeUebersicht();  // also runs pruefeSprungziele and messeUebersichtWennVerlangt
    static Failures pruefeAlteEinstellungenBleibenErhalten();
    static Failures pruefeBefundzaehler();
    static Failures pruefeBefundzusammenfassung();
    static Failures pruefeCrawlLog();

    // ---- reports ----------------------------------------------------------------------------

    // Runs every entry of `katalog`, in its order, through `controller` over the report fixture.
    // The controller is held until `done` has run; it must know the entries to evaluate them.
    static void pruefeReports(std::vector<tessel::exporting::AnyNamedReport> katalog,
                              std::shared_ptr<ReportsController> controller, Done done);
    // The synthetic crawl of the report fixture: 400 records on 3 hosts.
    static tessel::store::URLStore reportBestand();

    // ---- sitemap comparison -----------------------------------------------------------------

    // What the sitemap check drives: a SitemapController or a stand-in for it.
    struct SitemapSubject {
        std::function<void(std::vector<tessel::core::NormalizedURL>)> adopt;
        std::function<void(std::shared_ptr<const tessel::store::URLStore>, std::function<void()> done)>
            evaluateIfNeeded;
        std::function<std::optional<tessel::engine::SitemapReconciliation::Result>()> result;
    };
    // A new SitemapController pausing through `timer`, held by the subject's functions.
    static SitemapSubject sitemapController(std::shared_ptr<TaskTimer> timer);
    static void pruefeSitemapAbgleich(SitemapSubject subject, Done done);

    // ---- overview statistics ----------------------------------------------------------------

    // The 240 rows of the arithmetic overview fixture; throws the normaliser's failure.
    static tessel::store::URLStore uebersichtsBestand();
    // Steps 3 to 15 of the overview check: `stats` of `store`, `antwortzeiten` the fixture's
    // response times (any order).
    static Failures pruefeUebersichtswerte(const tessel::store::URLStore& store, const OverviewStats& stats,
                                           std::vector<std::int64_t> antwortzeiten);
    static Failures pruefeSprungziele(const tessel::store::URLStore& store, const OverviewStats& stats);
    // Reads TESSEL_LARGE_TESTS and times the statistics over 1,000,000 synthetic records when
    // it is exactly "1". Never a failure.
    static Failures messeUebersichtWennVerlangt();
    // The same with the variable's value (nothing: not set) and the record count given.
    static Failures messeUebersichtWennVerlangt(const std::optional<std::string>& wert, std::int64_t records);

    // The k-th smallest of `sortiert` (ascending), k = ⌈p·m⌉ and at least 1; -1 for no times.
    static std::int64_t wahresPerzentil(const std::vector<std::int64_t>& sortiert, double p);
    // The failure of a reported percentile that is not the lower edge of the 10 ms class
    // holding the true value; nothing when reported ≤ true < reported + 10.
    static std::optional<QString> perzentilAbweichung(double p, std::int64_t gemeldet, std::int64_t wahr);

    // The case name, a payload in parentheses: "indexableHTML", "status(200...299)",
    // "depth(3)", "indexabilityLoss(notHTML)".
    static std::string filterText(const tessel::store::URLStore::Filter& filter);

    // ---- settings migration -----------------------------------------------------------------

    // The three ways the settings check reads and writes settings.
    struct SettingsCodec {
        std::function<std::string(const CrawlSettings&)> encode;     // the stored JSON form
        std::function<CrawlSettings(const nlohmann::json&)> strict;  // every key required; throws
        std::function<CrawlSettings(std::string_view)> tolerant;     // missing keys take defaults; throws
    };
    static SettingsCodec crawlSettingsCodec();
    static Failures pruefeAlteEinstellungenBleibenErhalten(const SettingsCodec& codec);

    // ---- findings ---------------------------------------------------------------------------

    using ProblemCount = std::function<std::int64_t(const std::vector<InspectorFindings::RuleMatch>&,
                                                    const std::vector<InspectorFindings::DetailGroup>&)>;
    using Aggregate = std::function<std::vector<InspectorFindings::AggregatedLine>(
        const std::vector<InspectorFindings::DetailGroup::Line>&)>;
    static Failures pruefeBefundzaehler(const ProblemCount& problemCount);
    static Failures pruefeBefundzusammenfassung(const Aggregate& aggregate);

    // ---- crawl log --------------------------------------------------------------------------

    // What the crawl-log check drives: a CrawlLogModel or a stand-in for it.
    struct CrawlLogSubject {
        std::function<CrawlLogModel::Problem(const tessel::engine::CrawlLogEntry&)> classify;
        std::function<void(tessel::engine::CrawlLogEntry)> append;
        std::function<std::vector<std::int64_t>()> keptIDs;  // oldest first
        std::function<int()> problemCount;
    };
    // A new, empty CrawlLogModel held by the subject's functions.
    static CrawlLogSubject crawlLogModel();
    static Failures pruefeCrawlLog(const CrawlLogSubject& subject);
    // "none", "status(404)", "slow(500)", "large(5000000)", "timeout", ...
    static std::string problemText(const CrawlLogModel::Problem& problem);
};

}  // namespace pelmora
