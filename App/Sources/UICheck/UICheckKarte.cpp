// The link-map checks: the force layout on two linked groups and on the synthetic crawl, the
// drawn map and the map the window's cache loads.
#include <UICheck/UICheck.h>

#include <QTimer>

#include <cmath>
#include <optional>
#include <string>

#include <TesselFixtures/SyntheticCrawl.h>
#include <TesselStore/RowIndex.h>

#include <LinkMap/LinkMapCache.h>
#include <LinkMap/LinkMapView.h>
#include <UICheck/UICheckIntern.h>

namespace pelmora {

namespace {

using tessel::store::LinkGraph;
using tessel::store::LinkMap;
using tessel::store::URLID;
using uicheck::abstand;
using uicheck::enthaelt;
using uicheck::formatted;

// Two groups of five nodes, every pair inside a group linked, one bridge between them.
constexpr int gruppenGroesse = 5;
// The layout checks in this file share this frame, whose centre is (320, 200).
const QRectF layoutRahmen(0, 0, 640, 400);
const ForceLayout::Options layoutOptionen{300, 0.12, 24};

// Each group of five gives 10 pairs, so there are 20 links plus the bridge between nodes 0 and 5.
// Starting b at a + 1 names each pair once and leaves out links of a node to itself.
std::vector<ForceLayout::Link> gruppenLinks() {
    std::vector<ForceLayout::Link> links;
    for (const int start : {0, gruppenGroesse}) {
        for (int a = start; a < start + gruppenGroesse; ++a) {
            for (int b = a + 1; b < start + gruppenGroesse; ++b) links.push_back({a, b, 1.0});
        }
    }
    links.push_back({0, gruppenGroesse, 1.0});
    return links;
}

// The comparison is exact because the layout has to be repeatable down to the last bit; QPointF's
// own operator allows small differences. A coordinate that is not a number makes the lists
// unequal.
bool gleich(const std::vector<QPointF>& a, const std::vector<QPointF>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].x() != b[i].x() || a[i].y() != b[i].y()) return false;  // exactly, not within Qt's fuzz
    }
    return true;
}

// Expects exactly ten positions, since the pairs below index 0 to 9 without a test.
// pruefeVerlinkungskarte makes sure of that before calling.
void pruefeGruppen(const std::vector<QPointF>& punkte, UICheck::Failures& failures) {
    for (std::size_t k = 0; k < punkte.size(); ++k) {
        // enthaelt leaves out the right and bottom edges, so a node pushed exactly onto x = 640
        // would count as outside. The frame grown by 0.01 on each side lets it in and absorbs
        // rounding.
        if (!enthaelt(layoutRahmen.adjusted(-0.01, -0.01, 0.01, 0.01), punkte[k])) {
            failures << QStringLiteral("Karte: Knoten %1 liegt ausserhalb des Rahmens: ").arg(k) +
                            UICheck::punktText(punkte[k]);
        }
    }
    for (std::size_t a = 0; a < punkte.size(); ++a) {
        for (std::size_t b = a + 1; b < punkte.size(); ++b) {
            // Goes through all 45 pairs of the ten nodes. Less than one pixel apart, two nodes
            // would be drawn as one.
            if (abstand(punkte[a], punkte[b]) < 1.0) {
                failures << QStringLiteral("Karte: Knoten %1 und %2 liegen aufeinander").arg(a).arg(b);
            }
        }
    }

    std::vector<std::pair<int, int>> innerhalb;
    for (const int start : {0, gruppenGroesse}) {
        for (int a = start; a < start + gruppenGroesse; ++a) {
            for (int b = a + 1; b < start + gruppenGroesse; ++b) innerhalb.emplace_back(a, b);
        }
    }
    // All 5 × 5 = 25 pairs across the groups, including the bridged pair 0 and 5. That one link
    // cannot do much to the mean, which is why means are compared and not single distances.
    std::vector<std::pair<int, int>> dazwischen;
    for (int a = 0; a < gruppenGroesse; ++a) {
        for (int b = gruppenGroesse; b < 2 * gruppenGroesse; ++b) dazwischen.emplace_back(a, b);
    }
    const double nah = UICheck::mittlererAbstand(innerhalb, punkte);
    const double fern = UICheck::mittlererAbstand(dazwischen, punkte);
    // Written as a negation so that a mean that is not a number also lands in the failure branch;
    // nah >= fern would be false for it.
    if (!(nah < fern)) {
        failures << formatted(
            "Karte: verbundene Knoten liegen nicht näher beieinander (innerhalb %.0f, dazwischen %.0f)", {nah, fern});
    } else {
        UICheck::log(formatted("Verlinkungskarte: 10 Knoten, innerhalb %.0f px, dazwischen %.0f px, deterministisch",
                               {nah, fern}));
    }
}

// Three inputs at the edge of what the layout accepts, each with a result that is known beforehand
// and needs no simulated forces.
void pruefeRaender(const UICheck::Kraftlayout& layout, UICheck::Failures& failures) {
    if (!layout(3, {}, QRectF(0, 0, 0, 0), layoutOptionen).empty()) {
        failures << QStringLiteral("Karte: ein Rahmen ohne Fläche liefert Positionen");
    }
    // A single node has nothing to attract or repel it, so it must stand exactly at (320, 200).
    if (!gleich(layout(1, {}, layoutRahmen, layoutOptionen), {layoutRahmen.center()})) {
        failures << QStringLiteral("Karte: ein einzelner Knoten steht nicht in der Mitte");
    }
    // One link points to node 99 of three, the other from node 1 to itself. The layout must cope
    // with both and still return a position for each of the three nodes.
    const std::vector<ForceLayout::Link> insLeere{{0, 99, 1.0}, {1, 1, 1.0}};
    if (layout(3, insLeere, layoutRahmen, layoutOptionen).size() != 3) {
        failures << QStringLiteral("Karte: eine Kante ins Leere kostet Knoten");
    }
}

// Runs the layout on a map built from crawl data instead of hand-made links, so the conversion in
// LinkMapCache::layoutLinks is exercised too.
void pruefeBestand(const UICheck::Kraftlayout& layout, UICheck::Failures& failures) {
    const UICheck::Pruefbestand bestand = UICheck::pruefbestand();
    const LinkMap map = LinkMap::build(*bestand.store, tessel::store::RowIndex::identityUpTo(bestand.store->count()),
                                       *bestand.graph, {LinkMap::Grouping::sections(1), 40});
    if (map.nodes.empty() || map.edges.empty()) {
        failures << QStringLiteral("Karte: der Prüfbestand ergibt %1 Knoten und %2 Kanten — nichts zu prüfen")
                        .arg(map.nodes.size())
                        .arg(map.edges.size());
    }
    const std::vector<ForceLayout::Link> links = LinkMapCache::layoutLinks(map);
    const auto knoten = static_cast<std::int64_t>(map.nodes.size());
    const std::vector<QPointF> punkte = layout(knoten, links, layoutRahmen, layoutOptionen);
    if (static_cast<std::int64_t>(punkte.size()) != knoten) {
        failures
            << QStringLiteral("Karte: %1 Positionen für %2 Knoten des Prüfbestands").arg(punkte.size()).arg(knoten);
    }
    // Stops at the first node without a label, so a general labelling fault gives one message
    // instead of one per node.
    for (const LinkMap::Node& node : map.nodes) {
        if (node.label.empty()) {
            failures << QStringLiteral("Karte: ein Knoten des Prüfbestands hat keine Beschriftung");
            return;
        }
    }
}

}  // namespace

// Builds the same small crawl on each call, because the seed is fixed. Each row links to the next
// and row 0 links to all the others, so n rows get 2 × (n - 1) edges.
UICheck::Pruefbestand UICheck::pruefbestand() {
    using tessel::fixtures::SyntheticCrawl;
    auto store = std::make_shared<const tessel::store::URLStore>(SyntheticCrawl::build(
        {.recordCount = 300, .hostCount = 3, .brandSuffix = " | Vezurodevura"}, SyntheticCrawl::standardSeed));
    auto graph = std::make_shared<LinkGraph>(LinkGraph::Mode::full);
    const std::int64_t zeilen = store->count();
    // The condition r + 1 < zeilen keeps the target row valid and adds no edge for an empty or
    // single-row store. In the first round both calls join row 0 to row 1, told apart just by the
    // link text.
    for (std::int64_t r = 0; r + 1 < zeilen; ++r) {
        const URLID von{static_cast<std::uint32_t>(r)};
        const URLID nach{static_cast<std::uint32_t>(r + 1)};
        graph->addEdge(von, nach, "weiter", LinkGraph::Kind::anchor, {});
        graph->addEdge(URLID{0}, nach, "Start", LinkGraph::Kind::anchor, {});
    }
    // Comes after the last addEdge and is given the number of rows, so the index covers the
    // finished graph.
    graph->finalizeIndex(zeilen);
    return {std::move(store), std::move(graph)};
}

// Lays the same input out twice and then passes the first result on to the geometric checks. A
// wrong number of positions ends the check at once, because pruefeGruppen would read past the end.
// The second result needs no such test, since gleich compares the sizes first.
UICheck::Failures UICheck::pruefeVerlinkungskarte(const Kraftlayout& layout) {
    const std::vector<ForceLayout::Link> links = gruppenLinks();
    const std::vector<QPointF> erster = layout(2 * gruppenGroesse, links, layoutRahmen, layoutOptionen);
    const std::vector<QPointF> zweiter = layout(2 * gruppenGroesse, links, layoutRahmen, layoutOptionen);
    if (erster.size() != 2 * gruppenGroesse) {
        return {QStringLiteral("Karte: %1 Positionen für 10 Knoten").arg(erster.size())};
    }
    Failures failures;
    if (!gleich(erster, zweiter)) failures << QStringLiteral("Karte: zwei Läufe liefern verschiedene Anordnungen");
    pruefeGruppen(erster, failures);
    pruefeRaender(layout, failures);
    pruefeBestand(layout, failures);
    return failures;
}

// The view gets a node callback that does nothing, as the checks just look at what it paints.
UICheck::Kartenansicht UICheck::kartenansicht() {
    return [](const LinkMap& map, const std::vector<QPointF>& relative) -> std::unique_ptr<QWidget> {
        return std::make_unique<LinkMapView>(map, relative, [](const LinkMap::Node&) {});
    };
}

// An empty result means that no picture came about, which callers must keep apart from a picture
// with zero coloured pixels.
std::optional<UICheck::Pixelzahl> UICheck::gefaerbtePixel(const LinkMap& map, const std::vector<QPointF>& relative,
                                                          const QRectF& rect, const Kartenansicht& ansicht) {
    const QImage bild = zeichne(ansicht(map, relative), rect.size().toSize());
    if (bild.isNull()) return std::nullopt;
    return zaehle(bild, 0, 2);
}

// A star: node 0 links to the five others with counts 4, 8, 12, 16 and 20, and each links back
// once. The URL counts fall from 100 to 40 in steps of 12, so both nodes and lines differ in
// weight.
LinkMap UICheck::gezeichneteKarte() {
    LinkMap map;
    for (std::int64_t k = 0; k < 6; ++k) {
        map.nodes.push_back({.id = k,
                             .label = "/bereich-" + std::to_string(k),
                             .urlCount = 100 - 12 * k,
                             .indexableCount = 100 - 12 * k,
                             .incoming = 5,
                             .outgoing = 5,
                             .internalLinks = 3,
                             .representative = URLID{static_cast<std::uint32_t>(k)}});
    }
    for (std::int64_t e = 1; e <= 5; ++e) {
        map.edges.push_back({0, e, 4 * e});
        map.edges.push_back({e, 0, 1});
    }
    map.grouping = LinkMap::Grouping::sections(1);
    return map;
}

// Draws the map with and without its edges at the same positions. The difference in coloured
// pixels is then down to the lines alone, which a single picture could not show.
UICheck::Failures UICheck::pruefeVerlinkungskarteZeichnet(const Kartenansicht& ansicht) {
    const LinkMap map = gezeichneteKarte();
    LinkMap ohneKanten = map;
    ohneKanten.edges.clear();

    // Laid out as the window's cache lays out, in the unit square.
    std::vector<QPointF> relative = ForceLayout::compute(
        static_cast<std::int64_t>(map.nodes.size()), LinkMapCache::layoutLinks(map),
        QRectF(0, 0, LinkMapCache::layoutSide, LinkMapCache::layoutSide), LinkMapCache::layoutOptions);
    // The layout ran in a square of side layoutSide, so dividing by it brings the positions into
    // the range 0 to 1, whatever size the view is drawn at.
    for (QPointF& punkt : relative) punkt /= LinkMapCache::layoutSide;

    const QRectF rahmen(0, 0, 420, 300);
    const std::optional<Pixelzahl> mit = gefaerbtePixel(map, relative, rahmen, ansicht);
    const std::optional<Pixelzahl> ohne = gefaerbtePixel(ohneKanten, relative, rahmen, ansicht);
    if (!mit || !ohne) return {QStringLiteral("Verlinkungskarte: kein Bitmap-Kontext — der Lauf kann nichts sagen")};

    const int c1 = mit->gefaerbt;
    const int s1 = mit->geprueft;
    const int c2 = ohne->gefaerbt;
    // At least one percent of the samples must be coloured, compared in whole numbers: of 10000
    // samples, 99 fail and 100 pass.
    if (c1 * 100 < s1) {
        return {
            QStringLiteral("Verlinkungskarte: nur %1 von %2 geprüften Pixeln sind gefärbt — Knoten und Linien fehlen")
                .arg(c1)
                .arg(s1)};
    }
    // The lines must add more than half a percent of the samples.
    if (c2 + s1 / 200 < c1) {
        // With 10000 samples the margin is 10000 / 200 = 50, so the lines have to add at least 51
        // coloured pixels to get here.
        log(QStringLiteral("Verlinkungskarte: %1 von %2 Pixeln gefärbt, davon %3 durch die Linien")
                .arg(c1)
                .arg(s1)
                .arg(c1 - c2));
        return {};
    }
    // Also reached when the picture without edges has as many coloured pixels as the one with
    // them, or more.
    return {QStringLiteral("Verlinkungskarte: mit Kanten %1 gefärbte Pixel, ohne %2 — die Linien kommen nicht an")
                .arg(c1)
                .arg(c2)};
}

namespace {

// Puts the window's real cache behind the interface the check works with, so the check can be run
// with another cache in its place. It adds no behaviour of its own.
class EchterKartenspeicher : public UICheck::Kartenspeicher {
public:
    void ensureLoaded(std::shared_ptr<const tessel::store::URLStore> store, tessel::store::RowIndex index,
                      std::shared_ptr<const LinkGraph> graph, LinkMap::Options options,
                      std::function<void()> done) override {
        cache_.ensureLoaded(std::move(store), std::move(index), std::move(graph), options, std::move(done));
    }
    void reset() override { cache_.reset(); }
    const LinkMap& map() const override { return cache_.map(); }
    const std::vector<QPointF>& relative() const override { return cache_.relative(); }

private:
    LinkMapCache cache_;
};

// The state of one run, passed along by shared pointer: nachDemLaden resets the cache and loads
// again, nachDemZuruecksetzen checks the new result, zeichneGeladen draws it and beende reports.
// Each callback holds its own copy of the pointer, so the state lasts until the last of them is
// gone.
struct Ladung {
    std::unique_ptr<UICheck::Kartenspeicher> speicher;
    UICheck::Pruefbestand bestand;
    UICheck::Kartenansicht ansicht;
    UICheck::Done done;
    UICheck::Failures failures;
};

// Used for both loads, so the second asks for exactly what the first did. With other options a new
// calculation could come from the change instead of the reset.
const LinkMap::Options ladeOptionen{LinkMap::Grouping::sections(2), 40};

// Ends the check. The cache goes on a later turn of the event loop: this runs inside its own
// `done`, which must not outlive it.
void beende(const std::shared_ptr<Ladung>& ladung) {
    // Leaves ladung without cache and callback, so it must be the last step of a run and happen
    // once.
    UICheck::Done done = std::move(ladung->done);
    // The lambda is empty; its captured pointer releases the cache when the timer drops it. It is
    // converted to a shared pointer because a captured unique_ptr would make the lambda impossible
    // to copy.
    QTimer::singleShot(0, [speicher = std::shared_ptr<UICheck::Kartenspeicher>(std::move(ladung->speicher))] {});
    done(std::move(ladung->failures));
}

// Draws even when earlier steps have noted failures, and ends the run in every case. The success
// line is logged just when the list is still empty, so it never stands beside a failure.
void zeichneGeladen(const std::shared_ptr<Ladung>& ladung) {
    UICheck::Kartenspeicher& speicher = *ladung->speicher;
    const std::optional<UICheck::Pixelzahl> zahl =
        UICheck::gefaerbtePixel(speicher.map(), speicher.relative(), QRectF(0, 0, 420, 300), ladung->ansicht);
    if (!zahl) {
        ladung->failures << QStringLiteral("Verlinkungskarte: kein Bitmap-Kontext");
    } else if (zahl->gefaerbt * 100 < zahl->geprueft) {
        ladung->failures << QStringLiteral(
                                "Verlinkungskarte: nach dem Laden kommen nur %1 von %2 Pixeln an — im "
                                "Dashboard bliebe der Kasten leer")
                                .arg(zahl->gefaerbt)
                                .arg(zahl->geprueft);
    } else if (ladung->failures.isEmpty()) {
        UICheck::log(QStringLiteral("Verlinkungskarte: %1 Knoten aus dem Bestand, %2 Pixel gezeichnet — ohne zweites "
                                    "Erscheinen")
                         .arg(speicher.map().nodes.size())
                         .arg(zahl->gefaerbt));
    }
    beende(ladung);
}

// A failure here does not end the run: it goes on to the drawing, which may add its own message
// and then reports them all.
void nachDemZuruecksetzen(const std::shared_ptr<Ladung>& ladung) {
    const UICheck::Kartenspeicher& speicher = *ladung->speicher;
    if (speicher.map().nodes.empty() || speicher.relative().size() != speicher.map().nodes.size()) {
        ladung->failures << QStringLiteral(
            "Verlinkungskarte: nach dem Zurücksetzen wird nicht neu gerechnet — nach "
            "einem zweiten Crawl bliebe der Kasten leer");
    }
    zeichneGeladen(ladung);
}

void nachDemLaden(const std::shared_ptr<Ladung>& ladung) {
    UICheck::Kartenspeicher& speicher = *ladung->speicher;
    const std::size_t knoten = speicher.map().nodes.size();
    // Without nodes there is nothing to measure, reset or draw, so the run ends here with this
    // message as its whole result.
    if (knoten == 0) {
        ladung->failures = {QStringLiteral("Verlinkungskarte: der Zwischenspeicher liefert keine Knoten")};
        return beende(ladung);
    }
    // Everything read through this reference comes before the reset below, since the cache is
    // filled anew after it.
    const std::vector<QPointF>& relative = speicher.relative();
    if (relative.size() != knoten) {
        ladung->failures << QStringLiteral("Verlinkungskarte: %1 Positionen für %2 Knoten — die Anordnung fehlt")
                                .arg(relative.size())
                                .arg(knoten);
    }
    for (std::size_t i = 0; i < relative.size(); ++i) {
        const QPointF p = relative[i];
        // The margin of 0.01 allows for rounding at the edges of the square. One position outside
        // is enough, so the loop stops instead of listing them all.
        if (p.x() > 1.01 || p.x() < -0.01 || p.y() > 1.01 || p.y() < -0.01) {
            ladung->failures
                << QStringLiteral("Verlinkungskarte: Position %1 liegt ausserhalb des Einheitsquadrats: ").arg(i) +
                       UICheck::punktText(p);
            break;
        }
    }

    // As after a second crawl: the window resets its cache and asks for the same presentation.
    speicher.reset();
    const UICheck::Pruefbestand& bestand = ladung->bestand;
    // Called from within the callback of the first load, so the cache has to accept a new request
    // at that point. The lambda's copy of ladung keeps the state alive until the second result is
    // there.
    speicher.ensureLoaded(bestand.store, tessel::store::RowIndex::identityUpTo(bestand.store->count()), bestand.graph,
                          ladeOptionen, [ladung] { nachDemZuruecksetzen(ladung); });
}

}  // namespace

std::unique_ptr<UICheck::Kartenspeicher> UICheck::linkMapCache() { return std::make_unique<EchterKartenspeicher>(); }

// The result goes to done and not back to the caller, possibly after this method has returned, and
// needs a running event loop for the clean-up in beende.
void UICheck::pruefeVerlinkungskarteNachDemLaden(Done done, const NeuerKartenspeicher& neu,
                                                 const Kartenansicht& ansicht) {
    // The view factory is copied into the state, because the caller's object may be gone when the
    // callbacks run.
    auto ladung = std::make_shared<Ladung>(Ladung{neu(), pruefbestand(), ansicht, std::move(done), {}});
    const Pruefbestand& bestand = ladung->bestand;
    // While the cache holds this callback, it and ladung own each other. beende breaks the circle
    // by moving the cache out.
    ladung->speicher->ensureLoaded(bestand.store, tessel::store::RowIndex::identityUpTo(bestand.store->count()),
                                   bestand.graph, ladeOptionen, [ladung] { nachDemLaden(ladung); });
}

}  // namespace pelmora
