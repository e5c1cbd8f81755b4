// The link-map checks: the force layout on two linked groups and on the synthetic crawl, the
// drawn map and the map the window's cache loads.
#include <UICheck/UICheck.h>

#include <cmath>

#include <TesselFixtures/SyntheticCrawl.h>
#include <TesselStore/RowIndex.h>

#include <UICheck/UICheckIntern.h>

namespace pelmora {

namespace {

using tessel::store::LinkGraph;
using tessel::store::LinkMap;
using tessel::store::URLID;
using uicheck::formatted;

// Two groups of five nodes, every pair inside a group linked, one bridge between them.
constexpr int gruppenGroesse = 5;
const QRectF layoutRahmen(0, 0, 640, 400);
const ForceLayout::Options layoutOptionen{300, 0.12, 24};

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

// Inside as a rectangle holds a point: the right and bottom edges do not belong to it.
bool enthaelt(const QRectF& rahmen, QPointF p) {
    return p.x() >= rahmen.left() && p.x() < rahmen.right() && p.y() >= rahmen.top() && p.y() < rahmen.bottom();
}

bool gleich(const std::vector<QPointF>& a, const std::vector<QPointF>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].x() != b[i].x() || a[i].y() != b[i].y()) return false;  // exactly, not within Qt's fuzz
    }
    return true;
}

void pruefeGruppen(const std::vector<QPointF>& punkte, UICheck::Failures& failures) {
    for (std::size_t k = 0; k < punkte.size(); ++k) {
        if (!enthaelt(layoutRahmen.adjusted(-0.01, -0.01, 0.01, 0.01), punkte[k])) {
            failures << QStringLiteral("Karte: Knoten %1 liegt ausserhalb des Rahmens: ").arg(k) +
                            UICheck::punktText(punkte[k]);
        }
    }
    for (std::size_t a = 0; a < punkte.size(); ++a) {
        for (std::size_t b = a + 1; b < punkte.size(); ++b) {
            if (std::hypot(punkte[a].x() - punkte[b].x(), punkte[a].y() - punkte[b].y()) < 1.0) {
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
    std::vector<std::pair<int, int>> dazwischen;
    for (int a = 0; a < gruppenGroesse; ++a) {
        for (int b = gruppenGroesse; b < 2 * gruppenGroesse; ++b) dazwischen.emplace_back(a, b);
    }
    const double nah = UICheck::mittlererAbstand(innerhalb, punkte);
    const double fern = UICheck::mittlererAbstand(dazwischen, punkte);
    if (!(nah < fern)) {
        failures << formatted("Karte: verbundene Knoten liegen nicht näher beieinander (innerhalb %.0f, dazwischen %.0f)",
                              {nah, fern});
    } else {
        UICheck::log(formatted("Verlinkungskarte: 10 Knoten, innerhalb %.0f px, dazwischen %.0f px, deterministisch",
                               {nah, fern}));
    }
}

void pruefeRaender(const UICheck::Kraftlayout& layout, UICheck::Failures& failures) {
    if (!layout(3, {}, QRectF(0, 0, 0, 0), layoutOptionen).empty()) {
        failures << QStringLiteral("Karte: ein Rahmen ohne Fläche liefert Positionen");
    }
    if (!gleich(layout(1, {}, layoutRahmen, layoutOptionen), {layoutRahmen.center()})) {
        failures << QStringLiteral("Karte: ein einzelner Knoten steht nicht in der Mitte");
    }
    const std::vector<ForceLayout::Link> insLeere{{0, 99, 1.0}, {1, 1, 1.0}};
    if (layout(3, insLeere, layoutRahmen, layoutOptionen).size() != 3) {
        failures << QStringLiteral("Karte: eine Kante ins Leere kostet Knoten");
    }
}

void pruefeBestand(const UICheck::Kraftlayout& layout, UICheck::Failures& failures) {
    const UICheck::Pruefbestand bestand = UICheck::pruefbestand();
    const LinkMap map = LinkMap::build(*bestand.store, tessel::store::RowIndex::identityUpTo(bestand.store->count()),
                                       *bestand.graph, {LinkMap::Grouping::sections(1), 40});
    if (map.nodes.empty() || map.edges.empty()) {
        failures << QStringLiteral("Karte: der Prüfbestand ergibt %1 Knoten und %2 Kanten — nichts zu prüfen")
                        .arg(map.nodes.size())
                        .arg(map.edges.size());
    }
    const std::vector<ForceLayout::Link> links = UICheck::kartenLinks(map);
    const auto knoten = static_cast<std::int64_t>(map.nodes.size());
    const std::vector<QPointF> punkte = layout(knoten, links, layoutRahmen, layoutOptionen);
    if (static_cast<std::int64_t>(punkte.size()) != knoten) {
        failures << QStringLiteral("Karte: %1 Positionen für %2 Knoten des Prüfbestands").arg(punkte.size()).arg(knoten);
    }
    for (const LinkMap::Node& node : map.nodes) {
        if (node.label.empty()) {
            failures << QStringLiteral("Karte: ein Knoten des Prüfbestands hat keine Beschriftung");
            return;
        }
    }
}

}  // namespace

UICheck::Pruefbestand UICheck::pruefbestand() {
    using tessel::fixtures::SyntheticCrawl;
    auto store = std::make_shared<const tessel::store::URLStore>(
        SyntheticCrawl::build({.recordCount = 300, .hostCount = 3, .brandSuffix = " | Vezurodevura"},
                              SyntheticCrawl::standardSeed));
    auto graph = std::make_shared<LinkGraph>(LinkGraph::Mode::full);
    const std::int64_t zeilen = store->count();
    for (std::int64_t r = 0; r + 1 < zeilen; ++r) {
        const URLID von{static_cast<std::uint32_t>(r)};
        const URLID nach{static_cast<std::uint32_t>(r + 1)};
        graph->addEdge(von, nach, "weiter", LinkGraph::Kind::anchor, {});
        graph->addEdge(URLID{0}, nach, "Start", LinkGraph::Kind::anchor, {});
    }
    graph->finalizeIndex(zeilen);
    return {std::move(store), std::move(graph)};
}

std::vector<ForceLayout::Link> UICheck::kartenLinks(const LinkMap& map) {
    std::vector<ForceLayout::Link> links;
    for (const LinkMap::UndirectedEdge& edge : map.undirected()) {
        links.push_back({edge.a, edge.b, std::log2(static_cast<double>(edge.weight) + 1)});
    }
    return links;
}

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

UICheck::Failures UICheck::pruefeVerlinkungskarteZeichnet() {
    return {QStringLiteral("pruefeVerlinkungskarteZeichnet: noch nicht eingebaut")};
}

void UICheck::pruefeVerlinkungskarteNachDemLaden(Done done) {
    done({QStringLiteral("pruefeVerlinkungskarteNachDemLaden: noch nicht eingebaut")});
}

}  // namespace pelmora
