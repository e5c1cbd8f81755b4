/*
 * Builds the crawl dashboard once and then refills the same widgets whenever the model changes.
 * The constructor lays out a stack with an empty page and a scrolled column of cards, keeps the
 * changeable widgets in Parts, connects the model and both settings stores to refresh(), and ends
 * with a first refresh(). That picks the page and hands the statistics to one helper per section;
 * each helper writes to its own widgets alone. Texts, rankings and widths mostly come from the
 * functions in OverviewTexts.h, while clicks go back to the model as select(). Rows are reused, so
 * a helper must reset whatever an earlier refresh may have left on them.
 */
#include <Overview/OverviewView.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstdio>

#include <Common/AdaptiveGridLayout.h>
#include <Common/SymbolIcon.h>
#include <Common/ToneColor.h>
#include <Common/UnavailableContent.h>
#include <CrawlSettings/CrawlSettingsStore.h>
#include <Overview/LinkMapCard.h>
#include <Overview/OverviewCharts.h>
#include <Overview/OverviewWidgets.h>
#include <ProblemRules/ProblemRuleStore.h>
#include <Common/ChromeText.h>
#include <Window/MainWindowModel.h>

namespace pelmora {

using overview::Bars;
using overview::Card;
using overview::ClickableRow;

namespace {

// The column's cap, in pixels. The constructor sets it as the maximum width and Column reports it
// as its preferred width, so both follow this value.
constexpr int columnMaximum = 1080;
constexpr int margin = 20;
constexpr int dashboardMinimumWidth = 520;
// The number of problem rows built up front. topProblemRules has its own limit of five; entries
// beyond the rows built here would not be drawn, yet their counts would still stretch the bar
// scale.
constexpr std::size_t maximumProblems = 5;
constexpr std::size_t statusClasses = 5;

// The switch has no default, so a compiler can warn about a new severity. Notice leaves through
// the break and shares the secondary tone with a value outside the enum.
QColor severityColor(ProblemRule::Severity severity, const QPalette& palette) {
    switch (severity) {
    case ProblemRule::Severity::critical: return toneColor(Tone::red, palette);
    case ProblemRule::Severity::warning: return toneColor(Tone::orange, palette);
    case ProblemRule::Severity::notice: break;
    }
    return toneColor(Tone::secondary, palette);
}

// Replaces the alpha rather than multiplying it, so a colour that is already translucent ends up
// at exactly `opacity`. The colour is taken by value and the caller's stays as it was.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// Makes an empty label for a number, in a monospaced font so digits line up from row to row. A
// width of 0 leaves the label at its natural width; a positive one fixes it. The font is derived
// from the parent's, so the parent needs its font beforehand.
QLabel* figureLabel(QWidget* parent, chrome::TextStyle style, Tone tone, int width, Qt::Alignment alignment,
                    const char* name) {
    QLabel* label = chrome::plainLabel(QString(), tone, parent, name);
    label->setFont(chrome::monospacedFont(style, parent->font()));
    if (width > 0) label->setFixedWidth(width);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

// The dashboard column: at most `columnMaximum` wide, centred in a wider pane.
class Column : public QWidget {
public:
    explicit Column(QWidget* parent) : QWidget(parent) {}
    // Only the width is replaced; the height still comes from the layout inside. The hint is a
    // wish, and the limit itself is the maximum width set in the constructor.
    QSize sizeHint() const override { return {columnMaximum, QWidget::sizeHint().height()}; }
};

}  // namespace

// Plain pointers into the widget tree. Qt's parents own the widgets, so Parts deletes nothing and
// is valid just as long as the view's children are.
struct OverviewView::Parts {
    struct FunnelRow {
        ClickableRow* row = nullptr;
        QLabel* label = nullptr;
        Bars* bar = nullptr;
        QLabel* count = nullptr;
        QLabel* loss = nullptr;
    };
    struct ProblemRow {
        ClickableRow* row = nullptr;
        Bars* dot = nullptr;
        QLabel* title = nullptr;
        Bars* bar = nullptr;
        QLabel* count = nullptr;
        QLabel* share = nullptr;
    };
    struct LegendRow {
        ClickableRow* row = nullptr;
        Bars* swatch = nullptr;
        QLabel* label = nullptr;
        QLabel* count = nullptr;
        QLabel* share = nullptr;
    };

    Card* funnel = nullptr;
    std::vector<FunnelRow> funnelRows;
    Card* problems = nullptr;
    QLabel* noProblems = nullptr;
    std::vector<ProblemRow> problemRows;
    QWidget* tileGrid = nullptr;
    std::vector<overview::Tile*> tiles;
    Card* status = nullptr;
    Bars* statusBar = nullptr;
    std::vector<LegendRow> legendRows;
    Card* response = nullptr;
    ResponseChart* responseChart = nullptr;
    QLabel* clampedCaption = nullptr;
    Card* depth = nullptr;
    DepthChart* depthChart = nullptr;
    Card* segments = nullptr;
    QGridLayout* segmentGrid = nullptr;
    // Entry i holds the five labels of grid row i + 1, because row 0 carries the headers. The list
    // grows and never shrinks; surplus rows are hidden.
    std::vector<std::array<QLabel*, 5>> segmentLabels;
};

// ---- the link map's presentations ----

QString OverviewView::rawValue(LinkMapDarstellung darstellung) {
    // These strings are what linkMapDarstellung() compares against, so they must stay distinct:
    // with two alike, the earlier presentation would win. The return after the switch covers a
    // value outside the enum.
    switch (darstellung) {
    case LinkMapDarstellung::bereiche: return QStringLiteral("bereiche");
    case LinkMapDarstellung::unterbereiche: return QStringLiteral("unterbereiche");
    case LinkMapDarstellung::seiten: return QStringLiteral("seiten");
    }
    return QStringLiteral("bereiche");
}

// Inverts rawValue() by trying each presentation in turn, so there is no second table to keep in
// step. The comparison is case-sensitive: "seiten" is found, while "Seiten" or an empty string
// falls back to bereiche.
OverviewView::LinkMapDarstellung OverviewView::linkMapDarstellung(const QString& raw) {
    for (const LinkMapDarstellung darstellung : linkMapDarstellungen) {
        if (rawValue(darstellung) == raw) return darstellung;
    }
    return LinkMapDarstellung::bereiche;
}

// Captions for display. They differ from the raw values in their capital letter, so they cannot be
// fed back into linkMapDarstellung().
QString OverviewView::pickerLabel(LinkMapDarstellung darstellung) {
    switch (darstellung) {
    case LinkMapDarstellung::bereiche: return QStringLiteral("Bereiche");
    case LinkMapDarstellung::unterbereiche: return QStringLiteral("Unterbereiche");
    case LinkMapDarstellung::seiten: return QStringLiteral("Seiten");
    }
    return QStringLiteral("Bereiche");
}

tessel::store::LinkMap::Options OverviewView::linkMapOptions(LinkMapDarstellung darstellung) {
    using tessel::store::LinkMap;
    switch (darstellung) {
    case LinkMapDarstellung::bereiche: return {LinkMap::Grouping::sections(1), 60};
    case LinkMapDarstellung::unterbereiche: return {LinkMap::Grouping::sections(2), 120};
    case LinkMapDarstellung::seiten: return {LinkMap::Grouping::pages(), 120};
    }
    // Repeats the bereiche options for a value outside the enum; change both together.
    return {LinkMap::Grouping::sections(1), 60};
}

QString OverviewView::linkMapErklaerung(LinkMapDarstellung darstellung) {
    // Starts with a space because it is appended directly to the full stop of either opening
    // sentence.
    const QString legend = QStringLiteral(
        " Fläche: Umfang · Farbe: Anteil indexierbar · Linienstärke: Zahl der Links · gestrichelt: nur eine Richtung. "
        "Klick hebt hervor, zweiter Klick zeigt im Grid. Ziehen verschiebt, Aufziehen oder die Lupen vergrössern — je "
        "näher, desto mehr Beschriftungen.");
    if (darstellung == LinkMapDarstellung::seiten) return QStringLiteral("Die am stärksten verlinkten Einzelseiten.") + legend;
    return QStringLiteral("Ein Knoten je Pfad-Bereich.") + legend;
}

// Gives the line below the map, such as "12 Knoten · 30 Verbindungen · 13 ms" for 12 nodes, 30
// undirected links and 12.6 ms. `edgeCount` serves only as the test for an empty map; the number
// shown is the size of undirected().
std::optional<QString> OverviewView::linkMapZusammenfassung(std::int64_t edgeCount, const tessel::store::LinkMap& map,
                                                            double lastBuildMS) {
    if (edgeCount == 0 || map.nodes.empty()) return std::nullopt;
    // printf's rounding of whole milliseconds; no decimal point, so no locale.
    char ms[64];
    // snprintf is bounded by the buffer, so an absurdly large value is cut short and still
    // terminated. The result is ASCII, which is why fromLatin1 is enough below.
    std::snprintf(ms, sizeof ms, "%.0f", lastBuildMS);
    QString text = chrome::groupedCount(static_cast<std::int64_t>(map.nodes.size())) + QStringLiteral(" Knoten · ") +
                   chrome::groupedCount(static_cast<std::int64_t>(map.undirected().size())) +
                   QStringLiteral(" Verbindungen · ") +
                   QString::fromLatin1(ms) + QStringLiteral(" ms");
    // The last part appears only when nodes were left out, so a complete map does not end in a "0
    // weitere".
    if (map.omittedNodes > 0) {
        text += QStringLiteral(" · ") + chrome::groupedCount(map.omittedNodes) + QStringLiteral(" weitere nicht gezeigt");
    }
    return text;
}

// ---- the dashboard ----

OverviewView::OverviewView(MainWindowModel& model, Binding<QString> linkMapDarstellung, QWidget* parent)
    : QWidget(parent), model_(model), parts_(std::make_unique<Parts>()) {
    setObjectName(QStringLiteral("OverviewView"));
    setMinimumWidth(dashboardMinimumWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Holds the empty page and the dashboard, of which one is visible at a time. refresh() chooses
    // between them.
    stack_ = new QStackedLayout;
    outer->addLayout(stack_, 1);
    empty_ = new UnavailableContent(this);
    empty_->present("safari", QStringLiteral("Noch kein Crawl"),
                    QStringLiteral("Start-URL eingeben und \u201ECrawlen\u201C drücken."));
    stack_->addWidget(empty_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("overviewScroll"));
    // Lets the page follow the viewport's width. Without it the page would keep its own size, and
    // the column could neither shrink nor be centred.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // A permanent bar keeps the viewport equally wide whether or not the content overflows, so
    // cards that appear or vanish do not shift the column sideways.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* page = new QWidget;
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(margin, margin, margin, margin);
    auto* column = new Column(page);
    column->setObjectName(QStringLiteral("overviewColumn"));
    column->setMaximumWidth(columnMaximum);
    // 520 − 2 × 20 = 480: together with the page margins the column comes to the minimum width of
    // the view.
    column->setMinimumWidth(dashboardMinimumWidth - 2 * margin);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The column has the only stretch factor and takes the extra width first. Once it reaches its
    // maximum, the rest goes to the two spacers: a page of 1320 leaves 1280 inside the margins,
    // 200 more than the column takes, so 100 on each side.
    centring->addStretch(0);
    centring->addWidget(column, 1);
    centring->addStretch(0);
    auto* sections = new QVBoxLayout(column);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(16);
    Parts& p = *parts_;

    // 1. Indexability funnel: the five stages of the statistics, one row each.
    p.funnel = new Card(QStringLiteral("Indexierbarkeit"), column);
    p.funnel->content()->setSpacing(7);
    // The rows are created blank and filled by refreshFunnel, which hides those without a stage. A
    // sixth stage would need a sixth row here.
    for (int i = 0; i < 5; ++i) {
        Parts::FunnelRow row;
        row.row = new ClickableRow(p.funnel);
        row.row->setObjectName(QStringLiteral("funnelRow"));
        auto* line = new QHBoxLayout(row.row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        row.label = chrome::plainLabel(QString(), Tone::secondary, row.row, "funnelLabel");
        row.label->setFont(chrome::styledFont(chrome::TextStyle::callout, font()));
        // Label, count and loss have fixed widths and the bar alone stretches. That gives the bars
        // of all rows the same start and length, without which their pieces could not be compared
        // by eye.
        row.label->setFixedWidth(92);
        row.bar = new Bars(16, 1, 2, false, row.row);
        row.bar->setObjectName(QStringLiteral("funnelBar"));
        row.count = figureLabel(row.row, chrome::TextStyle::callout, Tone::primary, 68, Qt::AlignRight, "funnelCount");
        row.loss = figureLabel(row.row, chrome::TextStyle::caption, Tone::secondary, 190, Qt::AlignLeft, "funnelLoss");
        line->addWidget(row.label);
        line->addWidget(row.bar, 1);
        line->addWidget(row.count);
        line->addWidget(row.loss);
        p.funnel->content()->addWidget(row.row);
        p.funnelRows.push_back(row);
    }
    sections->addWidget(p.funnel);

    // 2. Top problems.
    p.problems = new Card(QStringLiteral("Top-Probleme"), column);
    p.problems->content()->setSpacing(2);
    p.noProblems = chrome::plainLabel(QStringLiteral("Keine aktive Regel greift."), Tone::secondary, p.problems,
                                      "noProblems");
    p.noProblems->setFont(chrome::styledFont(chrome::TextStyle::callout, font()));
    p.problems->content()->addWidget(p.noProblems);
    for (std::size_t i = 0; i < maximumProblems; ++i) {
        Parts::ProblemRow row;
        row.row = new ClickableRow(p.problems);
        row.row->setObjectName(QStringLiteral("problemRow"));
        auto* line = new QHBoxLayout(row.row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(10);
        row.dot = new Bars(7, 0, 3.5, false, row.row);
        row.dot->setFixedWidth(7);
        row.dot->setMinimumWidth(7);
        row.title = chrome::plainLabel(QString(), Tone::primary, row.row, "problemTitle");
        row.title->setFont(chrome::styledFont(chrome::TextStyle::callout, font()));
        // Fixed for the same reason as in the funnel: a longer title must not shorten the bar of
        // its own row.
        row.title->setFixedWidth(250);
        row.bar = new Bars(12, 0, 2, false, row.row);
        row.bar->setObjectName(QStringLiteral("problemBar"));
        row.count = figureLabel(row.row, chrome::TextStyle::callout, Tone::primary, 60, Qt::AlignRight, "problemCount");
        row.share = figureLabel(row.row, chrome::TextStyle::caption, Tone::secondary, 58, Qt::AlignRight, "problemShare");
        // Not kept in ProblemRow, since no refresh changes it; it is shown and hidden along with
        // its row.
        auto* chevron = new QLabel(row.row);
        chevron->setPixmap(symbolIcon("chevron.right", style()).pixmap(10, 10));
        line->addWidget(row.dot);
        line->addWidget(row.title);
        line->addWidget(row.bar, 1);
        line->addWidget(row.count);
        line->addWidget(row.share);
        line->addWidget(chevron);
        p.problems->content()->addWidget(row.row);
        p.problemRows.push_back(row);
    }
    sections->addWidget(p.problems);

    // 3. Key-figure tiles: nine at most, the ninth only for rendered rows.
    p.tileGrid = new QWidget(column);
    p.tileGrid->setObjectName(QStringLiteral("overviewTiles"));
    auto* grid = new AdaptiveGridLayout(190, 10, p.tileGrid);
    grid->setContentsMargins(0, 0, 0, 0);
    // Tiles are filled by position, so a widget has no fixed meaning. The count must cover the
    // longest list that tiles() returns.
    for (int i = 0; i < 9; ++i) {
        auto* tile = new overview::Tile(p.tileGrid);
        grid->addWidget(tile);
        p.tiles.push_back(tile);
    }
    sections->addWidget(p.tileGrid);

    // 4. Status distribution: the stacked bar, then the legend.
    p.status = new Card(QStringLiteral("Status-Verteilung"), column);
    p.statusBar = new Bars(22, 1, 4, true, p.status);
    p.statusBar->setObjectName(QStringLiteral("statusBar"));
    p.status->content()->addWidget(p.statusBar);
    auto* legend = new QWidget(p.status);
    legend->setObjectName(QStringLiteral("statusLegend"));
    auto* legendGrid = new AdaptiveGridLayout(180, 8, legend);
    legendGrid->setContentsMargins(0, 4, 0, 0);
    for (std::size_t i = 0; i < statusClasses; ++i) {
        Parts::LegendRow row;
        row.row = new ClickableRow(legend);
        row.row->setObjectName(QStringLiteral("legendRow"));
        auto* line = new QHBoxLayout(row.row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        row.swatch = new Bars(9, 0, 2, false, row.row);
        row.swatch->setFixedWidth(9);
        row.swatch->setMinimumWidth(9);
        row.label = chrome::captionLabel(QString(), Tone::primary, row.row, "legendLabel");
        row.count = figureLabel(row.row, chrome::TextStyle::caption, Tone::primary, 0, Qt::AlignRight, "legendCount");
        row.share = figureLabel(row.row, chrome::TextStyle::caption, Tone::secondary, 52, Qt::AlignRight, "legendShare");
        line->addWidget(row.swatch);
        line->addWidget(row.label);
        // The fixed gap survives when the row gets tight, while the stretch after it pushes count
        // and share to the right edge.
        line->addSpacing(6);
        line->addStretch(1);
        line->addWidget(row.count);
        line->addWidget(row.share);
        legendGrid->addWidget(row.row);
        p.legendRows.push_back(row);
    }
    p.status->content()->addWidget(legend);
    sections->addWidget(p.status);

    // 5. Response times.
    p.response = new Card(QStringLiteral("Antwortzeit"), column);
    p.responseChart = new ResponseChart(p.response);
    p.response->content()->addWidget(p.responseChart);
    p.clampedCaption = chrome::captionLabel(QString(), Tone::secondary, p.response, "clampedCaption");
    // Lets the sentence break into lines; otherwise its full length would count towards the card's
    // minimum width.
    p.clampedCaption->setWordWrap(true);
    p.response->content()->addWidget(p.clampedCaption);
    sections->addWidget(p.response);

    // 6. Click depth.
    p.depth = new Card(QStringLiteral("Klicktiefe"), column);
    p.depthChart = new DepthChart(p.depth);
    p.depth->content()->addWidget(p.depthChart);
    sections->addWidget(p.depth);

    // 7. The link map.
    linkMapSlot_ = new QVBoxLayout;
    linkMapSlot_->setContentsMargins(0, 0, 0, 0);
    sections->addLayout(linkMapSlot_);
    // The binding is moved into the card, so the parameter must not be used after this line.
    // Within the constructor it also hides the static function of the same name.
    linkMap_ = new LinkMapCard(model_, std::move(linkMapDarstellung), column);
    linkMapSlot_->addWidget(linkMap_);

    // 8. Segments.
    p.segments = new Card(QStringLiteral("Segmente"), column);
    auto* segmentTable = new QWidget(p.segments);
    segmentTable->setObjectName(QStringLiteral("segmentTable"));
    p.segmentGrid = new QGridLayout(segmentTable);
    p.segmentGrid->setContentsMargins(0, 0, 0, 0);
    p.segmentGrid->setHorizontalSpacing(18);
    p.segmentGrid->setVerticalSpacing(6);
    const std::array<QString, 5> headers{QStringLiteral("Segment"), QStringLiteral("URLs"), QStringLiteral("Fehler"),
                                         QStringLiteral("Anteil"), QStringLiteral("Ø ms")};
    for (int c = 0; c < 5; ++c) {
        QLabel* header = chrome::plainLabel(headers[static_cast<std::size_t>(c)], Tone::secondary, segmentTable,
                                            "segmentHeader");
        header->setFont(chrome::styledFont(chrome::TextStyle::caption, font(), QFont::DemiBold));
        p.segmentGrid->addWidget(header, 0, c, c == 0 ? Qt::AlignLeft : Qt::AlignRight);
    }
    // Column 5 holds nothing and takes all spare width, which keeps the five real columns together
    // at the left.
    p.segmentGrid->setColumnStretch(5, 1);
    p.segments->content()->addWidget(segmentTable);
    sections->addWidget(p.segments);
    // Takes up the height left over when cards are hidden, so the remaining ones stay at the top
    // instead of being spread out.
    sections->addStretch(1);

    scroll_->setWidget(page);
    stack_->addWidget(scroll_);

    // The window's status stays readable: the dashboard is what a new window shows first, and
    // the outcome of opening a document must not be hidden behind it.
    QLabel* status = chrome::plainLabel(QString(), Tone::secondary, this, "lastOperation");
    status->setAlignment(Qt::AlignCenter);
    status->setWordWrap(true);
    status->setContentsMargins(8, 4, 8, 6);
    // Added to the outer layout and not to a page of the stack, so it shows below the empty page
    // as well as the dashboard.
    outer->addWidget(status);
    // Captures the label and the model, not the view. The label is also the connection's context
    // object, so the connection ends when either the label or the model is destroyed. An empty
    // text hides the label, which then takes no height.
    const auto showStatus = [status, &model] {
        status->setText(model.lastOperation());
        status->setVisible(!model.lastOperation().isEmpty());
    };
    // The signal reports later changes only; this call picks up a text that was set before the
    // view existed.
    showStatus();
    connect(&model_, &MainWindowModel::lastOperationChanged, status, showStatus);

    // All six signals lead to the same full refresh, so their order does not matter. Several in a
    // row repeat the work, which is why refresh() has to stay cheap and must not itself change the
    // model.
    connect(&model_, &MainWindowModel::overviewChanged, this, &OverviewView::refresh);
    connect(&model_, &MainWindowModel::countsChanged, this, &OverviewView::refresh);
    connect(&model_, &MainWindowModel::indexChanged, this, &OverviewView::refresh);
    connect(&model_, &MainWindowModel::storeChanged, this, &OverviewView::refresh);
    // The crawl settings supply the segment rules read by refreshSegments, and the rule settings
    // below supply the severities and switches behind the top problems.
    connect(&model_.crawlSettingsStore(), &CrawlSettingsStore::settingsChanged, this, &OverviewView::refresh);
    connect(&model_.problemRuleStore(), &ProblemRuleStore::settingsChanged, this, &OverviewView::refresh);
    // Must come last, because the helpers use the widgets in Parts without checking for null.
    refresh();
}

// Defined here because unique_ptr needs the complete Parts to delete it, and Parts is only
// complete in this source file.
OverviewView::~OverviewView() = default;

void OverviewView::refresh() {
    const OverviewStats& stats = model_.overview();
    // With no rows the helpers are skipped. The dashboard keeps its previous content out of sight
    // until the next refresh with rows overwrites it.
    if (stats.total == 0) {
        stack_->setCurrentWidget(empty_);
        return;
    }
    stack_->setCurrentWidget(scroll_);
    refreshFunnel(stats);
    refreshProblems();
    refreshTiles(stats);
    refreshStatus(stats);
    refreshCharts(stats);
    refreshSegments();
}

void OverviewView::refreshFunnel(const OverviewStats& stats) {
    Parts& p = *parts_;
    const std::vector<OverviewStats::FunnelStage> stages = stats.funnel();
    const std::optional<QString> summary = overview::funnelSummary(stages);
    p.funnel->setVisible(summary.has_value());
    // funnelSummary gives nothing without a stage or with an empty first one. Past this return,
    // front() is valid and the base of the bar widths is not zero.
    if (!summary) return;
    p.funnel->setSummary(summary);
    const std::int64_t base = stages.front().count;
    const QColor tint = toneColor(Tone::accent, palette());
    const QColor red = withOpacity(toneColor(Tone::red, palette()), 0.55);
    for (std::size_t i = 0; i < p.funnelRows.size(); ++i) {
        Parts::FunnelRow& row = p.funnelRows[i];
        row.row->setVisible(i < stages.size());
        if (i >= stages.size()) continue;
        const OverviewStats::FunnelStage& stage = stages[i];
        row.label->setText(chrome::fromUTF8(stage.label));
        row.count->setText(chrome::groupedCount(stage.count));
        row.loss->setText(overview::lossText(stage));
        // The counts are copied because `stage` refers into the local vector `stages`. The layout
        // function captures values only and so stays usable after this method returns.
        const std::int64_t count = stage.count;
        const std::int64_t lost = stage.lost;
        row.bar->setLayout([count, lost, base, tint, red](double width) {
            std::vector<Bars::Piece> pieces{{overview::funnelCountWidth(count, base, width), tint}};
            // A loss of 0 must add no piece: funnelLostWidth returns at least 1 and would draw a
            // red sliver for a stage that lost nothing.
            if (lost >= 1) pieces.push_back({overview::funnelLostWidth(lost, base, width), red});
            return pieces;
        });
        QString accessible = chrome::fromUTF8(stage.label) + QStringLiteral(": ") + displayURLCount(stage.count);
        if (stage.lost >= 1) {
            accessible += QStringLiteral(", ") + QString::number(stage.lost) +
                          QStringLiteral(" weniger als auf der Stufe davor, ") + chrome::fromUTF8(stage.lostReason);
        }
        row.row->setAccessibleName(accessible);
        // A row is clickable only if it has both a filter and lost rows; otherwise the click would
        // lead to an empty or undefined slice. The filter is copied into the action, as the stage
        // does not outlive this call.
        if (stage.lossFilter && stage.lost > 0) {
            MainWindowModel& model = model_;
            row.row->setAction([&model, filter = *stage.lossFilter] { model.select(SidebarItem::slice(filter)); },
                               QStringLiteral("Zeigt die ") + chrome::groupedCount(stage.lost) +
                                   QStringLiteral(" Zeilen im Grid, die hier wegfallen."));
        } else {
            // Clears the action of an earlier refresh, which would otherwise still open the old
            // filter.
            row.row->setAction({}, QString());
        }
    }
}

void OverviewView::refreshProblems() {
    Parts& p = *parts_;
    const SidebarCounts& counts = model_.counts();
    const std::vector<overview::TopProblem> top =
        overview::topProblemRules(counts.problems, model_.problemRuleStore().settings());
    p.noProblems->setVisible(top.empty());
    // Starts at 1 so the bar width never divides by zero. The maximum has to be searched for,
    // because the list is ordered by severity first and the largest count may stand further down.
    std::int64_t scale = 1;
    for (const auto& entry : top) scale = std::max(scale, entry.count);
    for (std::size_t i = 0; i < p.problemRows.size(); ++i) {
        Parts::ProblemRow& row = p.problemRows[i];
        row.row->setVisible(i < top.size());
        if (i >= top.size()) continue;
        const overview::TopProblem& entry = top[i];
        const QColor color = severityColor(entry.severity, palette());
        row.dot->setLayout([color](double) { return std::vector<Bars::Piece>{{7, color}}; });
        row.title->setText(chrome::fromUTF8(entry.rule->title));
        const std::int64_t count = entry.count;
        const QColor fill = withOpacity(color, 0.45);
        row.bar->setLayout([count, scale, fill](double width) {
            // Scales to the largest listed count: with counts 200 and 50 in a width of 300 the
            // bars are 300 and 75 wide. A count of 1 would give 1.5 and is raised to 2 so it stays
            // visible.
            return std::vector<Bars::Piece>{
                {std::max(2.0, static_cast<double>(count) * width / static_cast<double>(std::max<std::int64_t>(scale, 1))),
                 fill}};
        });
        row.count->setText(chrome::groupedCount(entry.count));
        // The share refers to all rows, not to the bar's scale. With 50 hits in 1000 rows it reads
        // "5,0 %" even where the bar is full because no other rule has more.
        row.share->setText(overview::share(entry.count, counts.total));
        row.row->setProperty("ruleID", QString::fromStdString(entry.rule->id));
        MainWindowModel& model = model_;
        // The id is copied, so the action does not depend on `entry`, which belongs to the local
        // list.
        row.row->setAction([&model, id = entry.rule->id] { model.select(SidebarItem::problem(id)); },
                           QStringLiteral("Zeigt die betroffenen Zeilen im Grid."));
    }
}

void OverviewView::refreshTiles(const OverviewStats& stats) {
    Parts& p = *parts_;
    const std::vector<overview::TileSpec> specs = overview::tiles(stats);
    MainWindowModel& model = model_;
    const auto select = [&model](const SidebarItem& item) { model.select(item); };
    for (std::size_t i = 0; i < p.tiles.size(); ++i) {
        p.tiles[i]->setVisible(i < specs.size());
        // The same loop hides the surplus, so the ninth tile disappears again when a later crawl
        // has no rendered rows.
        if (i < specs.size()) p.tiles[i]->setTile(specs[i], select);
    }
}

void OverviewView::refreshStatus(const OverviewStats& stats) {
    Parts& p = *parts_;
    const std::vector<OverviewStats::StatusBucket>& buckets = stats.statusBuckets;
    std::int64_t total = 0;
    // The sum of the buckets, not stats.total, is the base for the bar and the legend's shares, so
    // both describe the same set of rows.
    for (const auto& bucket : buckets) total += bucket.count;
    p.status->setVisible(total > 0);
    if (total <= 0) return;
    std::vector<std::pair<std::int64_t, QColor>> segments;
    // Colours are resolved from the palette here and captured as values; the layout function does
    // not look them up again when it is called.
    for (const auto& bucket : buckets) segments.emplace_back(bucket.count, toneColor(bucket.color, palette()));
    p.statusBar->setLayout([segments, total](double width) {
        std::vector<Bars::Piece> pieces;
        // 640 of 1000 in a width of 500 gives 640 × 500 ÷ 1000 = 320. One of 1000 gives 0.5 and is
        // raised to 1, so the pieces can add up to slightly more than the width.
        for (const auto& [count, color] : segments) pieces.push_back({overview::statusSegmentWidth(count, total, width), color});
        return pieces;
    });
    p.statusBar->setAccessibleName(overview::statusAccessibleText(buckets));
    // The bar draws every bucket, the legend only as many as there are rows; a new status class
    // therefore also needs a higher statusClasses.
    for (std::size_t i = 0; i < p.legendRows.size(); ++i) {
        Parts::LegendRow& row = p.legendRows[i];
        row.row->setVisible(i < buckets.size());
        if (i >= buckets.size()) continue;
        const OverviewStats::StatusBucket& bucket = buckets[i];
        const QColor color = toneColor(bucket.color, palette());
        row.swatch->setLayout([color](double) { return std::vector<Bars::Piece>{{9, color}}; });
        row.label->setText(chrome::fromUTF8(bucket.label));
        row.count->setText(chrome::groupedCount(bucket.count));
        row.share->setText(overview::share(bucket.count, total));
        if (const std::optional<SidebarItem> target = overview::statusTarget(bucket.label)) {
            MainWindowModel& model = model_;
            row.row->setAction([&model, item = *target] { model.select(item); },
                               QStringLiteral("Zeigt diese Statusklasse im Grid."));
        } else {
            // Rows are assigned by position, so a bucket without a target may land on a row that
            // had one. Its old action has to go.
            row.row->setAction({}, QString());
        }
    }
}

void OverviewView::refreshCharts(const OverviewStats& stats) {
    Parts& p = *parts_;
    p.response->setSummary(overview::responseSummary(stats));
    p.responseChart->setBins(stats.responseHistogram);
    p.responseChart->setToolTip(overview::responseToolTip(stats));
    const std::optional<QString> caption = overview::responseClampedCaption(stats);
    p.clampedCaption->setText(caption.value_or(QString()));
    // Hidden rather than left blank, so the caption's line takes no space below the chart.
    p.clampedCaption->setVisible(caption.has_value());
    p.depth->setSummary(overview::tiefenZusammenfassung(stats.depthHistogram));
    p.depthChart->setBins(stats.depthHistogram);
}

void OverviewView::refreshSegments() {
    Parts& p = *parts_;
    const std::vector<tessel::store::Segmentation::Rule> rules = model_.crawlSettingsStore().settings().segmentationRules();
    const auto store = model_.store();
    // The card depends on the rules alone. With rules but no store it stays visible with just its
    // header line, as `rows` remains empty.
    p.segments->setVisible(!rules.empty());
    if (rules.empty()) return;
    std::vector<overview::SegmentRow> rows;
    if (store) rows = overview::segmentRows(tessel::store::Segmentation::metrics(*store, model_.index(), rules));
    // Rows of labels are made when more segments hold rows than ever before, and only hidden
    // otherwise, so a live refresh sets texts.
    while (p.segmentLabels.size() < rows.size()) {
        // The next free grid row, counted after the header. With three rows of labels present and
        // five needed, the loop adds grid rows 4 and 5 and leaves the first three alone.
        const int r = static_cast<int>(p.segmentLabels.size()) + 1;
        QWidget* table = p.segmentGrid->parentWidget();
        std::array<QLabel*, 5> labels{};
        labels[0] = chrome::plainLabel(QString(), Tone::primary, table, "segmentName");
        labels[0]->setFont(chrome::styledFont(chrome::TextStyle::callout, font()));
        p.segmentGrid->addWidget(labels[0], r, 0, Qt::AlignLeft);
        for (int c = 1; c < 5; ++c) {
            labels[static_cast<std::size_t>(c)] =
                figureLabel(table, chrome::TextStyle::callout, Tone::primary, 0, Qt::AlignRight, "segmentFigure");
            p.segmentGrid->addWidget(labels[static_cast<std::size_t>(c)], r, c, Qt::AlignRight);
        }
        p.segmentLabels.push_back(labels);
    }
    // Runs over the labels, not the rows, so that leftovers from a longer list are hidden. The
    // loop above guarantees at least as many labels as rows, so no row is missed.
    for (std::size_t i = 0; i < p.segmentLabels.size(); ++i) {
        std::array<QLabel*, 5>& labels = p.segmentLabels[i];
        const bool shown = i < rows.size();
        for (QLabel* label : labels) label->setVisible(shown);
        if (!shown) continue;
        const overview::SegmentRow& row = rows[i];
        labels[0]->setText(row.name);
        // Qt treats tool tips that look like markup as rich text, so the segment name goes through
        // plainToolTip instead of being set directly.
        labels[0]->setToolTip(chrome::plainToolTip(row.name));
        labels[1]->setText(row.urls);
        labels[2]->setText(row.errors);
        labels[3]->setText(row.share);
        // The label is reused and may still be orange from an earlier refresh. Starting again from
        // the table's palette removes that before the tone is set, for example when a share falls
        // from 6 % to 3 %.
        labels[3]->setPalette(labels[0]->parentWidget()->palette());
        chrome::setTextTone(labels[3], row.shareOrange ? Tone::orange : Tone::primary);
        labels[4]->setText(row.meanMS);
    }
}

}  // namespace pelmora
