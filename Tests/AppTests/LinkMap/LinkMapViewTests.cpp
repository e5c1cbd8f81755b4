// The link-map view: its pure rules (offset limits, neighbour gap, radii, edge strength, short
// texts, tooltips, label placement), the zoom controls, dragging, pinching and clicking as a
// user does them, and its look, grabbed and saved as PNG: colours by indexable share, edges,
// dashes, and nothing at all when the layout does not fit the nodes.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPalette>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include <Common/ToneColor.h>
#include <LinkMap/LinkMapView.h>
#include <MapView/Linienebene.h>

namespace pelmora {
namespace {

using tessel::store::LinkMap;

// Incoming, outgoing and internal link counts keep their defaults, so a test that needs them sets
// them afterwards. The id also becomes the representative URL, narrowed to 32 bits. The tests pass
// ids equal to the node's place in the list, because edges and highlights refer to nodes by that
// number.
LinkMap::Node section(std::int64_t id, std::string label, std::int64_t urls, std::int64_t indexable) {
    LinkMap::Node node;
    node.id = id;
    node.label = std::move(label);
    node.urlCount = urls;
    node.indexableCount = indexable;
    node.representative = tessel::store::URLID{static_cast<std::uint32_t>(id)};
    return node;
}

// Six sections on a ring, indexable shares 1.0, 0.8, 0.7, 0.6, 0.5 and 0.4, linked round the
// ring (every other connection one way).
struct Sechs {
    LinkMap map;
    // One point per node, in the same order as the nodes. A view given a list of another length
    // draws nothing.
    std::vector<QPointF> relative;
    Sechs() {
        // Counts out of the ten URLs each section gets, so 8 stands for a share of 0.8.
        const std::int64_t indexable[] = {10, 8, 7, 6, 5, 4};
        for (std::int64_t i = 0; i < 6; ++i) {
            map.nodes.push_back(section(i, "/bereich-" + std::to_string(i), 10, indexable[i]));
            const double angle = static_cast<double>(i) * std::numbers::pi / 3;
            // A radius of 0.45 about the centre keeps the ring between 0.05 and 0.95 of the unit
            // square; node 0 lands at (0.95, 0.5).
            relative.emplace_back(0.5 + 0.45 * std::cos(angle), 0.5 + 0.45 * std::sin(angle));
        }
        for (std::int64_t i = 0; i < 6; ++i) {
            // Weights rise from 3 to 8 round the ring. The reverse edges of weight 2 start from
            // the even nodes, so 0–1, 2–3 and 4–5 are linked both ways, while 1→2, 3→4 and 5→0 run
            // one way: nine edges in all.
            map.edges.push_back({i, (i + 1) % 6, 3 + i});
            if (i % 2 == 0) map.edges.push_back({(i + 1) % 6, i, 2});
        }
    }
};

// The map drawn without the overlay, over the window's colour.
QImage drawn(LinkMapView& view) {
    // One image pixel per widget unit, so tests can look up a pixel directly at a point the view
    // reports.
    QImage image(view.size(), QImage::Format_RGB32);
    // The fill has to come first: a new QImage holds undefined pixels, and the render below leaves
    // the window background out.
    image.fill(view.palette().color(QPalette::Window));
    QPainter painter(&image);
    // Empty flags replace the default ones, which would draw the window background and the child
    // widgets, and with them the zoom overlay.
    view.render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Counts the pixels that differ visibly from the background, by adding up the distances of the
// three channels.
int painted(const QImage& image, const QColor& background) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A sum of 12 still counts as background: a pixel off by 4 in each channel is ignored,
            // one off by 5, 4 and 4 is counted.
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue()) >
                12)
                ++count;
        }
    return count;
}

// Which of green, orange and red (at the node opacity over the window) lies nearest.
Tone nearestTone(const QColor& pixel, const QPalette& palette) {
    const QColor window = palette.color(QPalette::Window);
    // Gray is only the starting value. The channels lie between 0 and 1, so the first candidate is
    // always closer than 1e9 and replaces it.
    Tone best = Tone::gray;
    double bestDistance = 1e9;
    for (Tone tone : {Tone::green, Tone::orange, Tone::red}) {
        const QColor c = toneColor(tone, palette);
        // The tone is compared as it looks on screen, 85 % of its own colour and 15 % of the
        // window's, not as the pure tone.
        const auto mix = [&](double a, double b) { return 0.85 * a + 0.15 * b; };
        const double d = std::hypot(pixel.redF() - mix(c.redF(), window.redF()),
                                    pixel.greenF() - mix(c.greenF(), window.greenF()),
                                    pixel.blueF() - mix(c.blueF(), window.blueF()));
        if (d < bestDistance) {
            bestDistance = d;
            best = tone;
        }
    }
    return best;
}

// Delivers the event straight to the widget and returns once it is handled, so a test can check
// the state on the next line and the view need not be shown. The buttons are those held after the
// event, which is why a release passes none.
void send(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// The offset a drag leaves depends on the whole way from press to release; the stop halfway only
// makes it arrive in two moves, as a real one would.
void drag(QWidget& widget, QPointF from, QPointF to) {
    send(widget, QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(widget, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    send(widget, QEvent::MouseMove, to, Qt::LeftButton);
    send(widget, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// No move comes between press and release, so the distance is zero and the view cannot take it for
// a drag.
void click(QWidget& widget, QPointF at) {
    send(widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
    send(widget, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// Each step is the relative change of one zoom event, so the steps multiply: 0.5 and then 1/3 give
// 1.5 × 4/3 = 2. Begin and end events frame them, which makes each call a gesture of its own.
void pinch(QWidget& widget, std::vector<double> steps) {
    const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
    const auto gesture = [&](Qt::NativeGestureType type, double value) {
        // Two fingers at the middle of the view, given in local, scene and global coordinates.
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at, widget.mapToGlobal(at), value,
                                  QPointF());
        QApplication::sendEvent(&widget, &event);
    };
    gesture(Qt::BeginNativeGesture, 0);
    for (double step : steps) gesture(Qt::ZoomNativeGesture, step);
    gesture(Qt::EndNativeGesture, 0);
}

// ---- pure rules ----

TEST(LinkMapView, OffsetsAreKeptSoThatSomeOfTheMapStaysInView) {
    struct Case {
        const char* name;
        QPointF offset;
        double zoom;
        QRectF bounds;
        QPointF expected;
    };
    // 420 × 300: the inner square is 208 wide; zoomed 4× it is 832.
    const QRectF bounds(0, 0, 420, 300);
    // At zoom 1 the 208 wide square has no overhang, so only the margin of 46 is left as the
    // limit. At zoom 4 the limits are 206 + 46 = 252 across and 266 + 46 = 312 down. A width of 93
    // leaves a square of 1, and the offset becomes zero. A coordinate that is not a number turns
    // to 0 without touching the other one.
    const std::vector<Case> cases{
        {"zoom 1 snaps back to the margin", {500, -900}, 1, bounds, {46, -46}},
        {"small offsets stay", {20, -10}, 1, bounds, {20, -10}},
        {"zoomed: half the overhang plus the margin", {1000, -1000}, 4, bounds, {(832 - 420) / 2.0 + 46, -((832 - 300) / 2.0 + 46)}},
        {"no room inside the margin", {30, 30}, 2, QRectF(0, 0, 93, 300), {0, 0}},
        {"an offset that is no number", {std::nan(""), 5}, 1, bounds, {0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF limited = LinkMapView::begrenzt(c.offset, c.zoom, c.bounds);
        EXPECT_DOUBLE_EQ(limited.x(), c.expected.x());
        EXPECT_DOUBLE_EQ(limited.y(), c.expected.y());
    }
}

TEST(LinkMapView, ScreenPointsZoomAboutTheCentreAndMoveByTheOffset) {
    const std::vector<QPointF> relative{{0, 0}, {1, 1}, {0.5, 0.5}};
    const QRectF bounds(0, 0, 420, 300);
    // The square of 208 sits centred at (210, 150), so it runs from 106 to 314 across and from 46
    // to 254 down.
    EXPECT_EQ(LinkMapView::punkte(relative, bounds, 1, {}), (std::vector<QPointF>{{106, 46}, {314, 254}, {210, 150}}));
    // Twice the size is 416 about the same centre, so the corners lie at 2 and 418 across, −58 and
    // 358 down. The offset is added after the zoom and is not scaled with it.
    EXPECT_EQ(LinkMapView::punkte(relative, bounds, 2, {10, -5}),
              (std::vector<QPointF>{{2 + 10, -58 - 5}, {418 + 10, 358 - 5}, {220, 145}}));
    // A width of 93 less 92 for the margins leaves 1, which is too little: the result is an empty
    // list, so callers must not index it by node.
    EXPECT_TRUE(LinkMapView::punkte(relative, QRectF(0, 0, 93, 300), 1, {}).empty());
}

TEST(LinkMapView, TheMedianNeighbourGapIsTheMiddleElement) {
    // Nearest gaps 1, 1, 2 and 3 (sorted): the element at index 2.
    const std::vector<QPointF> points{{0, 0}, {1, 0}, {3, 0}, {6, 0}};
    // With an even count the upper of the two middle values is taken, 2, and not their mean of
    // 1.5.
    EXPECT_DOUBLE_EQ(LinkMapView::medianNachbarabstand(points), 2);
    // One point or none has no neighbour. The gap is then 1, the full side of the unit square, so
    // the radius computed from it stays usable.
    EXPECT_DOUBLE_EQ(LinkMapView::medianNachbarabstand(std::vector<QPointF>{{0.3, 0.3}}), 1);
    EXPECT_DOUBLE_EQ(LinkMapView::medianNachbarabstand({}), 1);
}

TEST(LinkMapView, RadiiAndEdgeStrengthFollowTheirMeasures) {
    // m = 300 − 92 = 208; 208 × 0.1 × 1 × 0.4 = 8.32.
    EXPECT_DOUBLE_EQ(LinkMapView::groessterRadius(QSizeF(420, 300), 0.1, 1), 208 * 0.1 * 0.4);
    // 208 × 1 × 8 × 0.4 would be 665.6; the radius is capped at 26.
    EXPECT_DOUBLE_EQ(LinkMapView::groessterRadius(QSizeF(420, 300), 1, 8), 26);
    // The lower bound: 208 × 0.001 × 0.4 is about 0.08 and is raised to 2.5. The next line reaches
    // the same bound with a height of 92, where the square has no side left.
    EXPECT_DOUBLE_EQ(LinkMapView::groessterRadius(QSizeF(420, 300), 0.001, 1), 2.5);
    EXPECT_DOUBLE_EQ(LinkMapView::groessterRadius(QSizeF(420, 92), 1, 1), 2.5);
    // The radius grows with the square root of the share: 25 of 100 gives 0.5, so 2.5 + 23.5 × 0.5
    // = 14.25.
    EXPECT_DOUBLE_EQ(LinkMapView::knotenRadius(26, 25, 100), 2.5 + 23.5 * 0.5);
    EXPECT_DOUBLE_EQ(LinkMapView::knotenRadius(26, 100, 100), 26);
    // With a largest mass of 0 there is no share to compute, and the node gets the smallest radius
    // instead of a result that is no number.
    EXPECT_DOUBLE_EQ(LinkMapView::knotenRadius(26, 0, 0), 2.5);
    // A largest radius under 2.5 does not shrink the nodes below that minimum.
    EXPECT_DOUBLE_EQ(LinkMapView::knotenRadius(2, 5, 5), 2.5);

    // Strength is log₂(w + 1) over the same measure of the heaviest edge, so 1 against 3 gives 1 /
    // 2. The heaviest counts as at least 2 here: a map whose edges all weigh 1 divides by log₂(3)
    // and draws them at about 0.63, not at full strength.
    EXPECT_NEAR(LinkMapView::kantenStaerke(1, 1), 1 / std::log2(3.0), 1e-12);
    EXPECT_DOUBLE_EQ(LinkMapView::kantenStaerke(7, 7), 1);
    EXPECT_DOUBLE_EQ(LinkMapView::kantenStaerke(1, 3), 0.5);

    LinkMap::Node lonely = section(0, "/x", 3, 0);
    lonely.incoming = 0;
    // A page without incoming links still weighs 1, and its three URLs do not count. As a section
    // the same node weighs those 3 URLs.
    EXPECT_EQ(LinkMapView::mass(lonely, LinkMap::Grouping::pages()), 1);
    EXPECT_EQ(LinkMapView::mass(lonely, LinkMap::Grouping::sections(1)), 3);
    // No URLs at all counts as a share of zero and gives red, without a division by zero.
    EXPECT_EQ(LinkMapView::knotenTon(section(0, "/", 0, 0)), Tone::red);
    EXPECT_EQ(LinkMapView::knotenTon(section(0, "/", 10, 9)), Tone::green);
    EXPECT_EQ(LinkMapView::knotenTon(section(0, "/", 10, 5)), Tone::orange);
}

TEST(LinkMapView, ShortTextsTakeAPagesLastComponentAndCutLongOnes) {
    const auto pages = LinkMap::Grouping::pages();
    const auto sections = LinkMap::Grouping::sections(1);
    // 39 plain ASCII characters, so cutting the expected text by bytes below is the same as
    // cutting it by characters.
    const std::string longSection = "/ein-sehr-langer-bereichsname-ohne-ende";
    struct Case {
        std::string label;
        LinkMap::Grouping grouping;
        QString expected;
    };
    // The limit is 28 characters including the ellipsis: 28 stay whole, 29 become 27 and the
    // ellipsis. A page drops its trailing slash before the last component is taken, while a
    // section keeps its whole path. In the last case 26 letters, the accented one, b and c make
    // 29, so the cut falls right behind the combining mark.
    const std::vector<Case> cases{
        {"/produkte/damen/schuhe/", pages, QStringLiteral("schuhe")},
        {"/produkte/damen/schuhe/", sections, QStringLiteral("/produkte/damen/schuhe/")},
        {"/", pages, QStringLiteral("/")},
        {"", pages, QString()},
        {"/a/" + std::string(28, 'x'), pages, QString(28, QLatin1Char('x'))},
        {"/a/" + std::string(29, 'x'), pages, QString(27, QLatin1Char('x')) + QStringLiteral("…")},
        {longSection, sections, QString::fromStdString(longSection.substr(0, 27)) + QStringLiteral("…")},
        // A letter with its combining mark counts once and is never split.
        {std::string(26, 'a') + "e\xCC\x81" + "bc", sections,
         QString::fromUtf8((std::string(26, 'a') + "e\xCC\x81").c_str()) + QStringLiteral("…")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(LinkMapView::kurz(c.label, c.grouping), c.expected);
    }
}

TEST(LinkMapView, TooltipsNameCountsGroupedAndTheShareTruncated) {
    LinkMap::Node node = section(0, "/shop", 12345, 8299);  // 67.22 %
    node.incoming = 1500;
    node.outgoing = 7;
    node.internalLinks = 20000;
    // Thousands are grouped with a point, the German way, for the URL count and for the link
    // counts alike.
    EXPECT_EQ(LinkMapView::hilfe(node, LinkMap::Grouping::sections(1), false),
              QStringLiteral("/shop\n12.345 URLs, 67 % indexierbar\n1.500 Links von aussen, 7 nach aussen, 20.000 im "
                             "Bereich\nKlicken: Verbindungen hervorheben"));
    // For a page the URL and internal counts are left out. The last argument says that the node is
    // already highlighted, so the hint now announces what the second click does.
    EXPECT_EQ(LinkMapView::hilfe(node, LinkMap::Grouping::pages(), true),
              QStringLiteral("/shop\n1.500 eingehende, 7 ausgehende Links\nNochmal klicken: im Grid zeigen"));
    // A section without URLs shows 0 % and does not divide by its count.
    EXPECT_EQ(LinkMapView::hilfe(section(0, "/leer", 0, 0), LinkMap::Grouping::sections(1), false),
              QStringLiteral("/leer\n0 URLs, 0 % indexierbar\n0 Links von aussen, 0 nach aussen, 0 im Bereich\n"
                             "Klicken: Verbindungen hervorheben"));
}

TEST(LinkMapView, LabelsGoToTheBiggerOrHighlightedNodeWhenTheyWouldOverlap) {
    // Nodes 0 and 1 side by side, 2 far away; 1 is the biggest.
    const std::vector<QString> texts{QStringLiteral("links"), QStringLiteral("rechts"), QStringLiteral("fern")};
    // The measures decide who gets a label first; the radii only set how far below its node the
    // label hangs.
    const std::vector<double> measures{5, 9, 1};
    const std::vector<QPointF> points{{100, 100}, {120, 100}, {300, 300}};
    const std::vector<double> radii{4, 6, 3};
    const auto nodes = [](const std::vector<LinkMapView::Beschriftung>& labels) {
        std::vector<std::size_t> ids;
        for (const auto& label : labels) ids.push_back(label.knoten);
        return ids;
    };
    const auto plain = LinkMapView::beschriftete(texts, measures, points, radii, std::nullopt);
    // Node 1 with measure 9 is placed first, from 99.2 to 140.8 across. "links" would be 5 × 5.6 +
    // 8 = 36 wide, from 82 to 118, and would overlap it, so node 0 goes without. Node 2 is far
    // enough away to keep its label.
    EXPECT_EQ(nodes(plain), (std::vector<std::size_t>{1, 2}));
    // "rechts": 6 × 5.6 + 8 = 41.6 wide, 14 high, 2 below the circle.
    EXPECT_EQ(plain[0].rahmen, QRectF(120 - 20.8, 108, 41.6, 14));
    // The highlighted node is placed before all bigger ones, and now node 1 is the one left
    // without a label. The result keeps the order of placing.
    EXPECT_EQ(nodes(LinkMapView::beschriftete(texts, measures, points, radii, 0)), (std::vector<std::size_t>{0, 2}));
}

TEST(LinkMapView, ZoomTextIsGerman) {
    // One decimal is shown even for whole numbers, with a comma as the decimal sign.
    EXPECT_EQ(LinkMapView::zoomText(7.59375), QStringLiteral("7,6×"));
    EXPECT_EQ(LinkMapView::zoomText(8), QStringLiteral("8,0×"));
}

// ---- driven as a user does ----

TEST(LinkMapView, ZoomButtonsStepByOneAndAHalfUpToEight) {
    Sechs data;
    LinkMapView view(data.map, data.relative);
    view.resize(420, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // At zoom 1: no zoom text, no reset, zoom-out disabled.
    EXPECT_TRUE(view.zoomAnzeige()->isHidden());
    // isHidden reports what was set on the button itself, whether or not its parents are on
    // screen.
    EXPECT_TRUE(view.ganzeKarteKnopf()->isHidden());
    EXPECT_FALSE(view.verkleinernKnopf()->isEnabled());
    EXPECT_TRUE(view.vergroessernKnopf()->isEnabled());
    // The overlay sits 6 pt from the top trailing corner.
    EXPECT_EQ(view.bedienung()->geometry().right(), 420 - 6 - 1);
    EXPECT_EQ(view.bedienung()->geometry().top(), 6);

    // 1.5, 2.25, 3.375, 5.0625, 7.59375: five steps stay below the limit of 8.
    for (int i = 0; i < 5; ++i) view.vergroessernKnopf()->click();
    EXPECT_DOUBLE_EQ(view.zoom(), 7.59375);
    EXPECT_EQ(view.zoomAnzeige()->text(), QStringLiteral("7,6×"));
    EXPECT_FALSE(view.zoomAnzeige()->isHidden());
    EXPECT_FALSE(view.ganzeKarteKnopf()->isHidden());
    EXPECT_EQ(view.ganzeKarteKnopf()->toolTip(), QStringLiteral("Wieder die ganze Karte zeigen"));
    EXPECT_TRUE(view.vergroessernKnopf()->isEnabled());
    // A sixth full step would reach about 11.4; it stops at 8, and only there is the button
    // disabled.
    view.vergroessernKnopf()->click();
    EXPECT_DOUBLE_EQ(view.zoom(), 8);
    EXPECT_FALSE(view.vergroessernKnopf()->isEnabled());

    view.verkleinernKnopf()->click();
    // Zooming out divides the limited value, so after the shortened step it gives 5.33 and not the
    // earlier 7.59.
    EXPECT_NEAR(view.zoom(), 8 / 1.5, 1e-12);
    drag(view, {200, 150}, {150, 100});
    // At this zoom about 390 across and 450 down are allowed, so the drag is taken over in full.
    EXPECT_EQ(view.versatz(), QPointF(-50, -50));
    view.ganzeKarteKnopf()->click();
    EXPECT_EQ(view.zoom(), 1);
    // The reset clears the offset together with the zoom; a remaining offset would leave the whole
    // map shifted.
    EXPECT_EQ(view.versatz(), QPointF());
    EXPECT_TRUE(view.ganzeKarteKnopf()->isHidden());
}

TEST(LinkMapView, AtZoomOneADragSnapsBackToTheMargin) {
    Sechs data;
    LinkMapView view(data.map, data.relative);
    view.resize(420, 300);
    drag(view, {10, 10}, {400, 290});
    // The drag covers 390 by 280, but at zoom 1 only the margin of 46 is allowed in each
    // direction.
    EXPECT_EQ(view.versatz(), QPointF(46, 46));
    drag(view, {400, 290}, {0, 0});
    EXPECT_EQ(view.versatz(), QPointF(-46, -46));
    // Below the 3-pt threshold a press and release is a click, not a drag.
    drag(view, {30, 30}, {31, 31});
    // The pointer moved only about 1.4, so the offset of the previous drag stays as it was.
    EXPECT_EQ(view.versatz(), QPointF(-46, -46));
}

// The largest difference of one pixel's three channels, summed, between two pictures.
int largestDifference(const QImage& a, const QImage& b) {
    // The loops run over the size of the first picture, so the second has to be at least as large.
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            most = std::max(most, std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                                      std::abs(p.blue() - q.blue()));
        }
    }
    return most;
}

// A drag moves the connections as they were drawn while the layer's margin covers the view:
// the layer is drawn once when the drag starts and again only after the drag has gone past the
// margin. A moved layer shows exactly what a view at rest at that offset paints; a layer drawn
// with its margin cuts lines at other places than the view's edge, which changes a few edge
// pixels of antialiasing by a level or so.
TEST(LinkMapView, ADragRedrawsTheConnectionsOnlyWhenItLeavesTheLayersMargin) {
    Sechs data;
    LinkMapView view(data.map, data.relative);
    view.resize(420, 300);
    // Zoom 4 allows offsets of 252 across and 312 down. All steps below stay inside that, so no
    // limit interferes with the counts.
    view.setzeZoom(4);
    (void)drawn(view);
    ASSERT_EQ(view.kantenZeichnungen(), 1);
    const QPointF from(200, 150);
    send(view, QEvent::MouseButtonPress, from, Qt::LeftButton);
    struct Step {
        QPointF by;
        std::int64_t drawings;
        int largestDifference;  // from the view at rest
    };
    // Each offset is measured from the press and not from the step before, and the drawing count
    // is the running total, including the first paint at rest.
    const Step steps[] = {
        {{10, 0}, 2, 3},    // the drag begins: drawn with its margin
        {{40, 20}, 2, 0},   // within the margin: moved
        {{-30, 60}, 2, 0},  // still within
        {{200, 0}, 3, 3},   // beyond: drawn again
        {{190, 5}, 3, 3},   // moved: the layer drawn at 200
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.by.x());
        send(view, QEvent::MouseMove, from + step.by, Qt::LeftButton);
        // The layer is renewed while painting, so the count may only be read after this call.
        const QImage dragged = drawn(view);
        EXPECT_EQ(view.kantenZeichnungen(), step.drawings);
        // The comparison view is new for each step and is painted only after its drag has ended,
        // so its layer is drawn for the resting state and never moved.
        LinkMapView atRest(data.map, data.relative);
        atRest.resize(420, 300);
        atRest.setzeZoom(4);
        drag(atRest, from, from + step.by);
        // Had the offset been limited, the two pictures would show different places and the
        // comparison below would mean nothing.
        ASSERT_EQ(atRest.versatz(), step.by);
        EXPECT_LE(largestDifference(dragged, drawn(atRest)), step.largestDifference);
    }
    // The release comes at the point of the last move, so it ends the drag without changing the
    // offset.
    send(view, QEvent::MouseButtonRelease, from + steps[4].by, Qt::NoButton);
    // At rest where the drag ended: the layer still covers the view.
    (void)drawn(view);
    EXPECT_EQ(view.kantenZeichnungen(), 3);
}

TEST(LinkMapView, APinchZoomsOnceItPassesItsThreshold) {
    Sechs data;
    LinkMapView view(data.map, data.relative);
    view.resize(420, 300);
    // 1.004 × 1.004 is about 1.008. Below the threshold the zoom stays exactly 1, so small finger
    // movements do not shift the map.
    pinch(view, {0.004, 0.004});  // 1.008: not yet a pinch
    EXPECT_EQ(view.zoom(), 1);
    pinch(view, {0.5, 1.0 / 3});  // 1.5 × 4/3 = 2
    // The unused 1.008 of the gesture before is not carried over; otherwise this would be about
    // 2.016.
    EXPECT_NEAR(view.zoom(), 2, 1e-12);
    pinch(view, {9});
    // 2 × 10 would be 20 and stops at 8; the next pinch, 8 × 0.01, stops at 1.
    EXPECT_EQ(view.zoom(), 8);
    pinch(view, {-0.99});
    EXPECT_EQ(view.zoom(), 1);
}

TEST(LinkMapView, ClicksHighlightSelectAndClear) {
    Sechs data;
    std::vector<std::int64_t> selected;
    // The callback collects ids, so the test sees both which node was chosen and how often.
    LinkMapView view(data.map, data.relative, [&](const LinkMap::Node& node) { selected.push_back(node.id); });
    view.resize(420, 300);
    const std::vector<QPointF> points = view.bildpunkte();
    ASSERT_EQ(points.size(), 6u);

    // The first click on a node only highlights it. Only another click on the node already
    // highlighted calls the callback, and the highlight stays.
    click(view, points[2]);
    EXPECT_EQ(view.hervorgehoben(), 2);
    EXPECT_TRUE(selected.empty());
    click(view, points[2]);
    EXPECT_EQ(selected, std::vector<std::int64_t>{2});
    EXPECT_EQ(view.hervorgehoben(), 2);
    // A click on a different node moves the highlight and selects nothing: the count of two clicks
    // starts anew with each node.
    click(view, points[4]);
    EXPECT_EQ(view.hervorgehoben(), 4);
    EXPECT_EQ(selected.size(), 1u);
    // The nodes sit 0.45 × 208 = 93.6 away from the centre and their radius is at most 26, so this
    // click hits none of them.
    click(view, {210, 150});  // the empty middle of the ring
    EXPECT_EQ(view.hervorgehoben(), std::nullopt);
    // The highlighted node's label comes first.
    click(view, points[5]);
    ASSERT_FALSE(view.beschriftungen().empty());
    EXPECT_EQ(view.beschriftungen()[0].knoten, 5u);
}

TEST(LinkMapView, ASelectionThatClosesTheViewEndsTheClickSafely) {
    // Leading to the grid may replace the pane that holds the view while its click runs.
    Sechs data;
    std::int64_t selected = -1;
    // On the heap because the callback deletes the view; a view on the stack would be destroyed a
    // second time at the end of the test.
    auto* view = new LinkMapView(data.map, data.relative);
    view->setOnSelect([&](const LinkMap::Node& node) {
        // The assignment after the delete still uses the closure and the node. The click handler
        // therefore has to keep both alive outside the view while the callback runs, and must not
        // touch the view once it returns.
        delete view;
        selected = node.id;
    });
    view->resize(420, 300);
    // Taken as a copy before the clicks, since the view no longer exists after the second one.
    const QPointF at = view->bildpunkte()[1];
    click(*view, at);
    click(*view, at);
    // The starting value of −1 would remain if the second click had not reached the callback.
    EXPECT_EQ(selected, 1);
}

TEST(LinkMapView, TooltipsAreHitTestedAndShowCrawledTextAsText) {
    Sechs data;
    // The label looks like markup. Qt tooltips interpret rich text, so it has to be escaped to
    // appear letter by letter.
    data.map.nodes[3].label = "/<b>fett</b>";
    LinkMapView view(data.map, data.relative);
    view.resize(420, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QPointF at = view.bildpunkte()[3];
    // Sending the help event directly skips the wait for a resting pointer; the position decides
    // which node the tooltip describes.
    QHelpEvent help(QEvent::ToolTip, at.toPoint(), view.mapToGlobal(at.toPoint()));
    QApplication::sendEvent(&view, &help);
    ASSERT_TRUE(testing::waitUntil([] { return QToolTip::isVisible(); }, 2000));
    // QToolTip returns the source text and not the rendered one, so the escaped characters are
    // visible here.
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("/&lt;b&gt;fett&lt;/b&gt;")));
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("Klicken: Verbindungen hervorheben")));
    // The tooltip is shared by the whole application; left open it could still be visible in the
    // next test.
    QToolTip::hideText();
}

// ---- the look ----

TEST(LinkMapLook, NodesShowTheirShareInColourAndEdgesAddToThePicture) {
    Sechs data;
    LinkMapView view(data.map, data.relative);
    view.resize(420, 300);
    const QImage image = drawn(view);
    ASSERT_TRUE(image.save(testing::lookFile(QStringLiteral("linkmap-sechs.png")), "PNG"));
    const std::vector<QPointF> points = view.bildpunkte();
    ASSERT_EQ(points.size(), 6u);
    // The shares fall from 1.0 to 0.4 round the ring: 0.8 is already orange, 0.5 still is, and 0.4
    // is red.
    const Tone expected[] = {Tone::green, Tone::orange, Tone::orange, Tone::orange, Tone::orange, Tone::red};
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // The centre of a circle is read, where its label, hanging below the circle, does not
        // cover the colour.
        EXPECT_EQ(nearestTone(image.pixelColor(points[i].toPoint()), view.palette()), expected[i]);
    }

    // The same nodes in the same places, so any surplus of painted pixels comes from the edges.
    LinkMap withoutEdges = data.map;
    withoutEdges.edges.clear();
    LinkMapView bare(withoutEdges, data.relative);
    bare.resize(420, 300);
    const QColor window = view.palette().color(QPalette::Window);
    EXPECT_GT(painted(image, window), painted(drawn(bare), window));
}

TEST(LinkMapLook, AOneWayEdgeIsDashedAndATwoWayEdgeSolid) {
    // 0 ↔ 1 heavy along the top, 2 → 3 light along the bottom.
    LinkMap map;
    // One URL each gives four circles of equal size and colour, so the two rows differ only in
    // their edges.
    for (std::int64_t i = 0; i < 4; ++i) map.nodes.push_back(section(i, "/" + std::to_string(i), 1, 1));
    map.edges = {{0, 1, 50}, {1, 0, 50}, {2, 3, 1}};
    // Both ends of each edge have the same height, so a single pixel row follows the whole line.
    const std::vector<QPointF> relative{{0.1, 0.3}, {0.9, 0.3}, {0.1, 0.7}, {0.9, 0.7}};
    LinkMapView view(map, relative);
    view.resize(420, 300);
    const QImage image = drawn(view);
    ASSERT_TRUE(image.save(testing::lookFile(QStringLiteral("linkmap-striche.png")), "PNG"));
    const std::vector<QPointF> points = view.bildpunkte();
    const std::vector<double> radii = view.radien();
    const QColor window = view.palette().color(QPalette::Window);
    // Walks along the row between two nodes and counts background and ink. It starts and ends 3
    // pixels outside the circles, whose colour would otherwise count as ink of the line.
    const auto gaps = [&](std::size_t from, std::size_t to) {
        const int y = static_cast<int>(std::lround(points[from].y()));
        int background = 0, ink = 0;
        for (int x = static_cast<int>(points[from].x() + radii[from] + 3); x < points[to].x() - radii[to] - 3; ++x) {
            // A picture of one pixel lets the counting helper apply its usual threshold here too.
            QImage pixel = image.copy(x, y, 1, 1);
            (painted(pixel, window) == 0 ? background : ink)++;
        }
        return std::pair{background, ink};
    };
    const auto [solidGaps, solidInk] = gaps(0, 1);
    // Not a single gap is allowed in the solid line, whereas the dashed one must show a good
    // number of both.
    EXPECT_EQ(solidGaps, 0);
    EXPECT_GT(solidInk, 50);
    const auto [dashGaps, dashInk] = gaps(2, 3);
    EXPECT_GT(dashGaps, 10);
    EXPECT_GT(dashInk, 10);
}

// The connections are kept between paints: after every change a view painted before shows
// exactly what a view painted first in the same state shows.
TEST(LinkMapLook, KeptConnectionsFollowEveryChangeOfTheView) {
    Sechs data;
    LinkMap heavier = data.map;
    // Strength follows the logarithm, so the same factor on all weights still changes how they
    // compare with each other; the additional edge 0→3 crosses the ring.
    for (LinkMap::Edge& edge : heavier.edges) edge.weight *= 7;
    heavier.edges.push_back({0, 3, 40});
    struct Change {
        const char* name;
        std::function<void(LinkMapView&)> apply;
    };
    const std::vector<Change> changes{
        {"zoom", [](LinkMapView& v) { v.setzeZoom(2.25); }},
        {"pan",
         [](LinkMapView& v) {
             // At 2.25 the offset may reach 70 across and 130 down, so the drag by (−30, −40) is
             // kept in full.
             v.setzeZoom(2.25);
             drag(v, {200, 150}, {170, 110});
         }},
        {"highlight",
         [&data](LinkMapView& v) { click(v, LinkMapView::punkte(data.relative, QRectF(v.rect()), 1, {})[2]); }},
        {"new map", [&](LinkMapView& v) { v.setMap(heavier, data.relative); }},
        {"resize", [](LinkMapView& v) { v.resize(380, 280); }},
        {"colour",
         [](LinkMapView& v) {
             QPalette palette = v.palette();
             palette.setColor(QPalette::Active, QPalette::PlaceholderText, QColor(200, 30, 30));
             v.setPalette(palette);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // This view hides the counting helper of the same name for the rest of the loop.
        LinkMapView painted(data.map, data.relative);
        painted.resize(420, 300);
        const QImage before = drawn(painted);
        // A second paint without a change has to match to the pixel, whether or not it uses what
        // was kept.
        EXPECT_EQ(drawn(painted), before);  // painted again unchanged
        change.apply(painted);
        // This view is not painted before the change, so it holds no connections from the earlier
        // state.
        LinkMapView fresh(data.map, data.relative);
        fresh.resize(420, 300);
        change.apply(fresh);
        const QImage after = drawn(painted);
        // Guards the next check: a change with no visible effect would pass it even if old
        // connections were still shown.
        EXPECT_NE(after, before);
        EXPECT_EQ(after, drawn(fresh));
    }
}

// 400 lines of every width and slope, a third solid, the rest dashed; some reach beyond the
// layer, one has no length and one no coordinates (it is left out).
std::vector<Linienebene::Strich> vieleStriche() {
    std::vector<Linienebene::Strich> striche;
    // A fixed seed gives the same lines on every run. The unsigned arithmetic wraps at 32 bits,
    // which is well defined.
    std::uint32_t state = 12345;
    const auto next = [&state](int below) {
        state = state * 1664525U + 1013904223U;
        // The lowest eight bits are dropped because they repeat quickly in this kind of generator.
        // The result is a whole number from 0 to below − 1.
        return static_cast<double>((state >> 8) % static_cast<std::uint32_t>(below));
    };
    for (int i = 0; i < 400; ++i) {
        Linienebene::Strich strich;
        // Coordinates run from −5 to 324 and from −5 to 244, so on a layer of 320 × 241 some ends
        // lie outside on every side.
        strich.linie = QLineF(next(330) - 5, next(250) - 5, next(330) - 5, next(250) - 5);
        strich.breite = 0.6 + next(40) / 10.0;
        // The opacity runs from 20 to 219, so crossing lines blend and the order of drawing shows.
        // The colour is premultiplied, as the target's pixel format is.
        strich.farbe = qPremultiply(qRgba(40, 60, 200, 20 + static_cast<int>(next(200))));
        if (i % 3 != 0) {
            strich.an = 5;
            strich.aus = 3;
        }
        striche.push_back(strich);
    }
    // Dashed, but with no length and so no direction for its dashes to follow.
    striche.push_back({QLineF(100, 100, 100, 100), 3, qRgba(0, 0, 0, 255), 5, 3});
    striche.push_back({QLineF(std::nan(""), 10, 200, 10), 3, qRgba(0, 0, 0, 255), 0, 0});
    return striche;
}

// The layer drawn by several threads at once, each taking rows as it gets to them, shows what
// one thread drawing the whole layer shows, at whole and fractional pixel ratios.
TEST(Linienebene, BandsOnSeveralThreadsDrawWhatOneThreadDraws) {
    const std::vector<Linienebene::Strich> striche = vieleStriche();
    // At 1.5 the height of 241 gives 361.5 pixel rows, rounded to 362, so the last row is only
    // partly inside the layer.
    for (const double ratio : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        const auto draw = [&](int threads) {
            QImage target((QSizeF(320, 241) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            // Set before the painter starts, so that it works in logical units and the layer's
            // size is the same for every ratio.
            target.setDevicePixelRatio(ratio);
            target.fill(Qt::white);
            QPainter painter(&target);
            // A new layer for each call, so no picture kept from another thread count can be
            // shown.
            Linienebene layer;
            layer.zeichneStriche(painter, QSizeF(320, 241), 1.0, [&striche] { return striche; }, threads);
            // Ended before the return, so the image is handed on with no painter still active on
            // it.
            painter.end();
            return target;
        };
        const QImage whole = draw(1);
        // Which thread gets which rows can vary from run to run, so equality requires that no row
        // depends on who draws it or when. Neither 4 nor 7 divides the 241 rows evenly.
        EXPECT_EQ(draw(4), whole);
        EXPECT_EQ(draw(7), whole);
        QImage blank = whole;
        blank.fill(Qt::white);
        // Without this check, pictures that were all left blank would also count as equal.
        EXPECT_NE(whole, blank);
    }
}

// The layer's own lines cover what Qt's antialiased square-capped pen covers: the same ink in
// all, and no pixel far off, for lines of every slope and width; a dashed line as Qt draws its
// dashes one by one, each with square caps.
TEST(Linienebene, LinesCoverWhatQtsAntialiasedPenCovers) {
    struct Fall {
        const char* name;
        QLineF linie;
        double breite;
        bool gestrichelt;
    };
    const Fall faelle[] = {
        {"horizontal, thin", QLineF(20.3, 40.5, 180.7, 40.5), 0.6, false},
        {"horizontal, wide", QLineF(20, 40.25, 180, 40.25), 4, false},
        {"vertical", QLineF(60.6, 10, 60.6, 110), 2.5, false},
        {"diagonal", QLineF(10, 10, 150, 110), 1.1, false},
        {"steep", QLineF(100, 5, 120, 115), 3.2, false},
        {"shallow, backwards", QLineF(190, 80, 15, 60), 2, false},
        {"very wide", QLineF(30, 90, 170, 30), 11, false},
        {"dashed, horizontal", QLineF(10.5, 60, 190, 60), 1.1, true},
        {"dashed, diagonal", QLineF(15, 110, 180, 15), 2, true},
    };
    // Fully opaque, so the alpha of a pixel directly measures how much of it a line covers.
    const QRgb farbe = qRgba(20, 20, 20, 255);
    // Adds up the alpha of all pixels, the total ink of a picture.
    const auto zaehle = [](const QImage& image) {
        double ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) ink += qAlpha(image.pixel(x, y));
        return ink;
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        QImage eigene(200, 120, QImage::Format_ARGB32_Premultiplied);
        eigene.fill(Qt::transparent);
        {
            QPainter painter(&eigene);
            // Source mode writes the layer's pixels into the target as they are, without blending
            // them with what is there.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            Linienebene layer;
            layer.zeichneStriche(
                painter, QSizeF(200, 120), 1.0,
                [&] {
                    return std::vector<Linienebene::Strich>{
                        {fall.linie, fall.breite, farbe, fall.gestrichelt ? 5.0 : 0.0, fall.gestrichelt ? 3.0 : 0.0}};
                },
                1);
        }
        QImage qt(200, 120, QImage::Format_ARGB32_Premultiplied);
        qt.fill(Qt::transparent);
        {
            QPainter painter(&qt);
            painter.setRenderHint(QPainter::Antialiasing);
            // A square cap extends each end by half the width, which adds visible ink on the wide
            // lines.
            painter.setPen(QPen(QColor::fromRgba(farbe), fall.breite, Qt::SolidLine, Qt::SquareCap));
            if (fall.gestrichelt) {
                // The direction with length 1, so positions along the line can be given in pixels.
                const QPointF richtung = (fall.linie.p2() - fall.linie.p1()) / fall.linie.length();
                // One period is 5 drawn and 3 left out. The last dash is cut at the end of the
                // line: with a length of 179.5 it starts at 176 and is 3.5 long, not 5.
                for (double von = 0; von < fall.linie.length(); von += 8) {
                    painter.drawLine(QLineF(fall.linie.p1() + richtung * von,
                                            fall.linie.p1() + richtung * std::min(von + 5, fall.linie.length())));
                }
            } else {
                painter.drawLine(fall.linie);
            }
        }
        const double ink = zaehle(qt);
        // Also keeps the division below from dividing by zero.
        ASSERT_GT(ink, 0);
        // The total may differ by 2 %. The check after it allows single pixels to be 40 of 255
        // off, since two ways of antialiasing spread an edge differently.
        EXPECT_NEAR(zaehle(eigene) / ink, 1.0, 0.02);
        int most = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 200; ++x)
                most = std::max(most, std::abs(qAlpha(eigene.pixel(x, y)) - qAlpha(qt.pixel(x, y))));
        EXPECT_LE(most, 40);
    }
}

TEST(LinkMapLook, NothingIsDrawnWhenTheLayoutDoesNotFitTheNodes) {
    Sechs data;
    std::vector<QPointF> shorter = data.relative;
    // Five points for six nodes: the view draws nothing at all, not even the five nodes that have
    // a point.
    shorter.pop_back();
    LinkMapView view(data.map, shorter);
    view.resize(420, 300);
    const QColor window = view.palette().color(QPalette::Window);
    EXPECT_EQ(painted(drawn(view), window), 0);
    // Too small a view: no points at all.
    LinkMapView tiny(data.map, data.relative);
    // A width of 90 is less than the two margins of 46 together, so no square is left for the map.
    tiny.resize(90, 300);
    EXPECT_EQ(painted(drawn(tiny), window), 0);
    EXPECT_TRUE(tiny.beschriftungen().empty());
    // Even the middle of the view hits no node: the hit test has to cope with an empty list of
    // points while the map still has six nodes.
    EXPECT_EQ(tiny.knotenBei({45, 150}), std::nullopt);
}

}  // namespace
}  // namespace pelmora
