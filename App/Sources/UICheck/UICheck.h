// UICheck: the "--ui-check" mode, the self-check of the user interface. It drives the layout
// algorithms, the grid's columns, the load indicator, chart and map drawing and the data checks
// with fixed or synthetic data inside the running application, writes one line per result to
// standard error and ends the process: status 0 after "OK", else 1 after one "FEHLGESCHLAGEN: "
// line per failure. The summary lines of the checks always come first, the verdict last.
//
// Every check builds its fixtures, views, stores and caches itself and drops them when it
// returns: nothing is read from or written to the user's settings, files or secrets, and no
// hosted view is ever put into a window. A failed expectation becomes one German text in the
// returned list; no check throws or stops the run.
//
// Each check takes the component it exercises (layout, view, cache, clamp) as a parameter that
// defaults to the real one, so the tests can hand it faulty doubles.
//
// GUI thread only: the checks build widgets, and the asynchronous ones end through their `Done`
// on the GUI thread.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <TesselCore/NormalizedURL.h>
#include <TesselEngine/CrawlProgress.h>
#include <TesselEngine/SitemapReconciliation.h>
#include <TesselExport/NamedReport.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/LinkMap.h>
#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>
#include <TesselStore/URLStoreSelection.h>

#include <CrawlLog/CrawlLogModel.h>
#include <CrawlSettings/CrawlSettings.h>
#include <Inspector/InspectorFindings.h>
#include <LinkMap/ForceLayout.h>
#include <Overview/CrawlAnalysis.h>
#include <Structure/TreemapLayout.h>
#include <System/QuickLookController.h>

namespace pelmora {

class ReportsController;
class TaskTimer;
struct OverviewStats;

struct UICheck {
    using Failures = QStringList;                // failure texts without prefix
    using Done = std::function<void(Failures)>;  // asynchronous checks end through it, on the GUI thread
    static void run();
    static void log(const QString& text);
    // data checks (UICheckData.cpp)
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

    // ---- the runner ----

    // One check of a run: it reports its failures through `done`, at once or later.
    using Check = std::function<void(Done done)>;
    // The sixteen checks of the mode, in run order.
    static std::vector<Check> checks();
    // Runs `checks` one after another, each awaited before the next starts, then writes the
    // verdict and calls `end` with the status (0 or 1). A second call of a check's `done` is
    // ignored.
    static void runChecks(std::vector<Check> checks, std::function<void(int status)> end);
    // Writes "OK", or one "FEHLGESCHLAGEN: " line per failure in order; returns the status.
    static int verdict(const Failures& failures);

    // ---- grid columns, Quick Look and value widths ----

    using Endung = std::function<std::string(const std::optional<std::string>& contentType)>;
    struct Spalte {
        std::string kennung;  // the identifier of the saved table layout
        bool sortierbar = false;
        bool sichtbar = false;  // visible in a new table
    };
    // The measured fitting width of a value display for a label, value and placeholder.
    using Breite = std::function<double(const QString& beschriftung, const QString& wert, const QString& platzhalter)>;

    static Failures pruefeQuickLookEndungen(const Endung& endung = QuickLookController::endung);
    // The grid's 52 columns in declaration order.
    static std::vector<Spalte> gridSpalten();
    static Failures pruefeSpalten(const std::vector<Spalte>& spalten = gridSpalten());
    // The fitting width of a freshly built, offscreen `Lastwert`.
    static double lastwertBreite(const QString& beschriftung, const QString& wert, const QString& platzhalter);
    static Failures pruefeGleicheBreite(const QString& beschriftung, const QStringList& werte,
                                        const QString& platzhalter, const Breite& messen = lastwertBreite);
    // The RAM texts (deduplicated, sorted) and the CPU texts of the load indicator.
    static QStringList ramTexte();
    static QStringList cpuTexte();
    static Failures pruefeLastanzeige(const Breite& messen = lastwertBreite);

    // ---- layout checks ----

    using Treemap =
        std::function<std::vector<TreemapLayout::Placed>(const std::vector<TreemapLayout::Item>&, TreemapLayout::Rect)>;
    static Failures pruefeTreemap(const Treemap& layout = TreemapLayout::layout);

    // Placing points as a zoomable, pannable map does: the fit of unit-square points into a
    // frame with a margin, their screen positions (fitted with the map's margin of 46, zoomed
    // about the frame's centre, then moved by the pan offset), and the clamp of a requested pan
    // offset.
    struct Kartenbedienung {
        std::function<std::vector<QPointF>(std::span<const QPointF> punkte, const QRectF& rahmen, double rand)>
            einpassen;
        std::function<std::vector<QPointF>(std::span<const QPointF> relative, const QRectF& rahmen, double zoom,
                                           QPointF versatz)>
            bildschirm;
        std::function<QPointF(QPointF versatz, double zoom, const QRectF& rahmen)> begrenzt;
    };
    // The fit of the map views and the link-map view's own rules.
    static Kartenbedienung kartenbedienung();
    static Failures pruefeKartenausschnitt(const Kartenbedienung& bedienung = kartenbedienung());

    using Kraftlayout =
        std::function<std::vector<QPointF>(std::int64_t nodeCount, std::span<const ForceLayout::Link> links,
                                           const QRectF& rect, const ForceLayout::Options& options)>;
    static Failures pruefeVerlinkungskarte(const Kraftlayout& layout = ForceLayout::compute);

    // The synthetic crawl of 300 records on 3 hosts with the standard seed, and its links: every
    // row to the next ("weiter") and the first row to every other ("Start"), indexed.
    struct Pruefbestand {
        std::shared_ptr<const tessel::store::URLStore> store;
        std::shared_ptr<const tessel::store::LinkGraph> graph;
    };
    static Pruefbestand pruefbestand();

    // The mean distance between the two points of each pair; 0 for no pairs.
    static double mittlererAbstand(std::span<const std::pair<int, int>> paare, std::span<const QPointF> punkte);

    // ---- drawing checks ----

    // A view to draw, made fresh for each drawing.
    using Ansicht = std::function<std::unique_ptr<QWidget>()>;
    struct Pixelzahl {
        int gefaerbt = 0;  // samples with a red, green or blue component below 0.9
        int geprueft = 0;
        friend bool operator==(const Pixelzahl&, const Pixelzahl&) = default;
    };
    // `ansicht` hosted offscreen in a white frame of `groesse` with a fixed light palette and
    // the DejaVu fonts, drawn into an ARGB32 image filled white first; a null image when none
    // could be made.
    static QImage zeichne(std::unique_ptr<QWidget> ansicht, QSize groesse);
    // Samples the rows from `ersteZeile` in steps of `zeilenschritt` and in each the even columns.
    static Pixelzahl zaehle(const QImage& bild, int ersteZeile, int zeilenschritt);

    static std::vector<OverviewStats::DepthBin> tiefenFaecher();
    static std::unique_ptr<QWidget> tiefendiagramm();
    static Failures pruefeTiefendiagrammZeichnet(const Ansicht& ansicht = tiefendiagramm);

    // A link map's view for its map and unit-square node positions; by default the window's
    // LinkMapView with a selection that does nothing.
    using Kartenansicht = std::function<std::unique_ptr<QWidget>(const tessel::store::LinkMap& map,
                                                                 const std::vector<QPointF>& relative)>;
    static Kartenansicht kartenansicht();
    // The map drawn by `ansicht` in a frame of the rectangle's size, every even row and column
    // sampled; none when no image could be made.
    static std::optional<Pixelzahl> gefaerbtePixel(const tessel::store::LinkMap& map,
                                                   const std::vector<QPointF>& relative, const QRectF& rect,
                                                   const Kartenansicht& ansicht = kartenansicht());
    // Six sections, each linked to the first, more strongly outwards than back.
    static tessel::store::LinkMap gezeichneteKarte();
    static Failures pruefeVerlinkungskarteZeichnet(const Kartenansicht& ansicht = kartenansicht());

    // What the check needs of the window's link-map cache.
    class Kartenspeicher {
    public:
        virtual ~Kartenspeicher() = default;
        virtual void ensureLoaded(std::shared_ptr<const tessel::store::URLStore> store, tessel::store::RowIndex index,
                                  std::shared_ptr<const tessel::store::LinkGraph> graph,
                                  tessel::store::LinkMap::Options options, std::function<void()> done) = 0;
        virtual void reset() = 0;
        virtual const tessel::store::LinkMap& map() const = 0;
        virtual const std::vector<QPointF>& relative() const = 0;
    };
    // A new, empty cache of the kind the window holds.
    static std::unique_ptr<Kartenspeicher> linkMapCache();
    using NeuerKartenspeicher = std::function<std::unique_ptr<Kartenspeicher>()>;
    static void pruefeVerlinkungskarteNachDemLaden(Done done, const NeuerKartenspeicher& neu = linkMapCache,
                                                   const Kartenansicht& ansicht = kartenansicht());

    // ---- texts of numbers and geometry values ----

    // The shortest text that reads back exactly, with ".0" when it would show no fraction.
    static QString zahlText(double value);
    static QString punktText(QPointF point);   // "(106.0, 46.0)"
    static QString rechteckText(QRectF rect);  // "(0.0, 0.0, 800.0, 500.0)"
};

}  // namespace pelmora
