// The layout checks: the squarified treemap and the zoom and pan rules of the map excerpt.
#include <UICheck/UICheck.h>

#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include <LinkMap/LinkMapView.h>
#include <MapView/Kartenausschnitt.h>
#include <UICheck/UICheckIntern.h>

namespace pelmora {

namespace {

using uicheck::abstand;
using uicheck::enthaelt;
using uicheck::formatted;

// ---- treemap fixtures ----

const std::vector<TreemapLayout::Item>& treemapElemente() {
    // A function-local static: the list is built on the first call and every caller gets a
    // reference to the same vector, so the ids and values cannot differ between the layout call
    // and the later comparison.
    static const std::vector<TreemapLayout::Item> elemente{
        {0, 5000}, {1, 1200}, {2, 900}, {3, 400}, {4, 220}, {5, 120}, {6, 60},
        {7, 30},   {8, 15},   {9, 8},   {10, 4},  {11, 2},  {12, 1},
    };
    return elemente;
}
// Sum of the values above, 5000 + 1200 + ... + 1. It is written out by hand and has to be changed
// together with the items, because every expected area is a share of it.
constexpr double treemapSumme = 7960;
// The origin has to stay at 0, 0: pruefeKacheln compares right and bottom edges directly with the
// width and height.
constexpr TreemapLayout::Rect treemapRahmen{0, 0, 800, 500};

// The rectangle in the standardised form the checks measure: a negative extent moves the origin.
QRectF rechteck(const TreemapLayout::Rect& r) { return QRectF(r.x, r.y, r.width, r.height).normalized(); }

// Lists the ids in the order the layout returned them, for example "[0, 2]", and "[]" when there
// are none.
QString idListe(const std::vector<TreemapLayout::Placed>& kacheln) {
    QStringList ids;
    for (const TreemapLayout::Placed& kachel : kacheln) ids << QString::number(kachel.id);
    return QLatin1Char('[') + ids.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Judges a layout in four passes: unique ids, position and sign of the edges, overlap of each
// pair, and area. Tiles are matched to items by id, so the order in which the layout returns them
// does not matter, and all findings are collected instead of stopping at the first.
void pruefeKacheln(const std::vector<TreemapLayout::Placed>& kacheln, UICheck::Failures& failures) {
    QSet<int> ids;
    for (const TreemapLayout::Placed& kachel : kacheln) ids.insert(kachel.id);
    if (ids.size() != static_cast<qsizetype>(kacheln.size())) {
        failures << QStringLiteral("Treemap: eine Kennung kommt mehrfach vor");
    }

    for (const TreemapLayout::Placed& kachel : kacheln) {
        const QRectF r = rechteck(kachel.rect);
        // The 0.01 margin absorbs rounding when tile edges are added up along the frame.
        if (r.left() < -0.01 || r.top() < -0.01 || r.right() > treemapRahmen.width + 0.01 ||
            r.bottom() > treemapRahmen.height + 0.01) {
            failures << QStringLiteral("Treemap: Kachel %1 liegt ausserhalb: ").arg(kachel.id) +
                            UICheck::rechteckText(r);
        }
        // Tests the raw rectangle, because rechteck has already turned a negative extent into a
        // positive one.
        if (kachel.rect.width < 0 || kachel.rect.height < 0) {
            failures << QStringLiteral("Treemap: Kachel %1 hat eine negative Kante").arg(kachel.id);
        }
    }

    for (std::size_t i = 0; i < kacheln.size(); ++i) {
        for (std::size_t j = i + 1; j < kacheln.size(); ++j) {
            const QRectF a = rechteck(kacheln[i].rect);
            const QRectF b = rechteck(kacheln[j].rect);
            // The intersection runs from the larger left and top edge to the smaller right and
            // bottom edge. Tiles that lie apart give a negative extent, and tiles that share an
            // edge give about 0. With spans 0 to 100 and 100 to 200 the width is 100 - 100 = 0,
            // which is no overlap. Both extents must exceed 0.01 to count.
            const double links = std::max(a.left(), b.left());
            const double oben = std::max(a.top(), b.top());
            const QRectF schnitt(links, oben, std::min(a.right(), b.right()) - links,
                                 std::min(a.bottom(), b.bottom()) - oben);
            if (schnitt.width() > 0.01 && schnitt.height() > 0.01) {
                failures
                    << QStringLiteral("Treemap: %1 und %2 überlappen sich um ").arg(kacheln[i].id).arg(kacheln[j].id) +
                           UICheck::rechteckText(schnitt);
            }
        }
    }

    std::map<int, double> werte;
    for (const TreemapLayout::Item& element : treemapElemente()) werte[element.id] = element.value;
    const double rahmenFlaeche = treemapRahmen.width * treemapRahmen.height;
    for (const TreemapLayout::Placed& kachel : kacheln) {
        const auto wert = werte.find(kachel.id);
        // The item's share of the frame's 400000 units of area: value 5000 gives 5000 / 7960 *
        // 400000, about 251256, and value 1 about 50. An id that belongs to no item expects 0, so
        // a tile with a visible area is reported.
        const double erwartet = wert == werte.end() ? 0.0 : wert->second / treemapSumme * rahmenFlaeche;
        const double tatsaechlich = std::abs(kachel.rect.width * kachel.rect.height);
        double abweichung = std::abs(tatsaechlich - erwartet);
        // Above 1 the deviation becomes relative, so the limit below means 2 percent. At or below
        // 1 it stays an absolute area, which also avoids dividing by the 0 of an unknown id.
        if (erwartet > 1) abweichung /= erwartet;
        if (abweichung > 0.02) {
            failures << formatted("Treemap: Kachel %d hat %.0f statt %.0f Fläche (%.1f %% daneben)",
                                  {kachel.id, tatsaechlich, erwartet, abweichung * 100});
        }
    }
}

// ---- map-excerpt fixtures ----

constexpr std::array<QPointF, 5> ausschnittPunkte{{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5, 0.5}}};
// The frame is used for fitting, for projecting and for limiting the pan, so the three steps are
// measured against the same box.
const QRectF ausschnittRahmen(0, 0, 420, 300);
constexpr double ausschnittRand = 46;

}  // namespace

// Runs the given layout on the fixture and then on the edge cases: no items, a frame without area,
// values that are not positive, and a single item.
UICheck::Failures UICheck::pruefeTreemap(const Treemap& layout) {
    Failures failures;
    const std::vector<TreemapLayout::Placed> kacheln = layout(treemapElemente(), treemapRahmen);
    // A wrong count does not end the check, since pruefeKacheln looks tiles up by id and copes
    // with missing or additional ones.
    if (kacheln.size() != treemapElemente().size()) {
        failures
            << QStringLiteral("Treemap: %1 Kacheln für %2 Elemente").arg(kacheln.size()).arg(treemapElemente().size());
    }
    pruefeKacheln(kacheln, failures);
    log(QStringLiteral("Treemap: %1 Kacheln, Flächen stimmen, keine Überlappung").arg(kacheln.size()));

    if (!layout({}, treemapRahmen).empty()) failures << QStringLiteral("Treemap: leere Eingabe liefert Kacheln");
    if (!layout(treemapElemente(), TreemapLayout::Rect{0, 0, 0, 0}).empty()) {
        failures << QStringLiteral("Treemap: ein Rahmen ohne Fläche liefert Kacheln");
    }
    // Of the values 10, 0 and -5 only the first may get a tile. The size is tested before front(),
    // which must not be called on an empty vector.
    const std::vector<TreemapLayout::Placed> positive = layout({{0, 10}, {1, 0}, {2, -5}}, treemapRahmen);
    if (positive.size() != 1 || positive.front().id != 0) {
        failures << QStringLiteral("Treemap: Werte <= 0 werden nicht ausgelassen: ") + idListe(positive);
    }
    const std::vector<TreemapLayout::Placed> einzeln = layout({{7, 1}}, treemapRahmen);
    // A single item has the whole sum, whatever its value, so its tile must equal the frame. This
    // uses the rectangle's own comparison and not the 0.01 margin.
    if (einzeln.empty() || !(einzeln.front().rect == treemapRahmen)) {
        failures << QStringLiteral("Treemap: ein einzelnes Element füllt den Rahmen nicht");
    }
    return failures;
}

// Bundles the three map functions the application uses. The check takes the bundle as a parameter,
// so other functions can be measured by the same rules.
UICheck::Kartenbedienung UICheck::kartenbedienung() {
    return {Kartenausschnitt::eingepasst, LinkMapView::punkte, LinkMapView::begrenzt};
}

UICheck::Failures UICheck::pruefeKartenausschnitt(const Kartenbedienung& bedienung) {
    const std::vector<QPointF> eingepasst = bedienung.einpassen(ausschnittPunkte, ausschnittRahmen, ausschnittRand);
    // Only the number of fitted points is judged here; positions are measured on the projected
    // points below.
    if (eingepasst.size() != ausschnittPunkte.size()) {
        return {QStringLiteral("Ausschnitt: die Einpassung liefert %1 statt %2 Punkte")
                    .arg(eingepasst.size())
                    .arg(ausschnittPunkte.size())};
    }

    // Projects the same five points each time, so that results differ only through zoom and
    // offset.
    const auto aufDemSchirm = [&](double zoom, QPointF versatz) {
        return bedienung.bildschirm(ausschnittPunkte, ausschnittRahmen, zoom, versatz);
    };
    const std::vector<QPointF> zoom1 = aufDemSchirm(1.0, {});
    const std::vector<QPointF> zoom2 = aufDemSchirm(2.0, {});
    // Has to come before the comparisons below, which index points 0, 3 and 4 directly. The
    // message names the smaller of the two counts.
    if (zoom1.size() != ausschnittPunkte.size() || zoom2.size() != ausschnittPunkte.size()) {
        return {QStringLiteral("Ausschnitt: die Karte zeigt %1 statt %2 Punkte")
                    .arg(std::min(zoom1.size(), zoom2.size()))
                    .arg(ausschnittPunkte.size())};
    }

    Failures failures;
    const QRectF mitToleranz = ausschnittRahmen.adjusted(-0.01, -0.01, 0.01, 0.01);
    for (std::size_t i = 0; i < zoom1.size(); ++i) {
        if (!enthaelt(mitToleranz, zoom1[i])) {
            failures << QStringLiteral("Ausschnitt: Punkt %1 liegt ohne Zoom ausserhalb: ").arg(i) +
                            punktText(zoom1[i]);
        }
    }

    // Point 4 is the middle of the unit square, (0.5, 0.5). Without an offset it must stay in
    // place when the zoom changes.
    if (abstand(zoom1[4], zoom2[4]) > 0.01) {
        failures << QStringLiteral("Ausschnitt: die Mitte wandert beim Zoomen von ") + punktText(zoom1[4]) +
                        QStringLiteral(" nach ") + punktText(zoom2[4]);
    }
    // Points 0 and 3 are opposite corners, (0, 0) and (1, 1). If they are 100 apart at zoom 1,
    // they must be 200 apart at zoom 2.
    const double abstand1 = abstand(zoom1[0], zoom1[3]);
    const double abstand2 = abstand(zoom2[0], zoom2[3]);
    if (std::abs(abstand2 - 2 * abstand1) > 0.01) {
        failures << formatted("Ausschnitt: Abstand wächst bei Zoom 2 von %.1f auf %.1f statt auf %.1f",
                              {abstand1, abstand2, 2 * abstand1});
    }

    for (const double zoom : {1.0, 2.0, 8.0}) {
        // As far as a drag to the top right could take the map.
        const QPointF versatz = bedienung.begrenzt(QPointF(100000, -100000), zoom, ausschnittRahmen);
        const std::vector<QPointF> punkte = aufDemSchirm(zoom, versatz);
        // At least one point has to remain inside the frame itself, without the tolerance. An
        // empty projection counts as a failure too, since none_of is true for an empty range.
        if (std::none_of(punkte.begin(), punkte.end(), [](QPointF p) { return enthaelt(ausschnittRahmen, p); })) {
            failures << QStringLiteral("Ausschnitt: bei Zoom ") + zahlText(zoom) +
                            QStringLiteral(" lässt sich die ganze Karte aus dem Kasten schieben");
        }
    }

    if (failures.isEmpty()) {
        log(
            QStringLiteral("Kartenausschnitt: Mitte bleibt liegen, Abstände verdoppeln sich bei Zoom 2, nichts lässt "
                           "sich wegschieben"));
    }
    return failures;
}

// Each pair holds two indices into punkte. They are not range-checked, so the caller must pass
// indices that are not negative and lie below punkte.size().
double UICheck::mittlererAbstand(std::span<const std::pair<int, int>> paare, std::span<const QPointF> punkte) {
    // Without pairs the mean is defined as 0, which avoids dividing by zero. Otherwise distances
    // of 10 and 20 give 15.
    if (paare.empty()) return 0;
    double summe = 0;
    for (const auto& [a, b] : paare)
        summe += abstand(punkte[static_cast<std::size_t>(a)], punkte[static_cast<std::size_t>(b)]);
    return summe / static_cast<double>(paare.size());
}

}  // namespace pelmora
