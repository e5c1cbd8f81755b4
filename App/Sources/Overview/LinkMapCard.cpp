/*
 * Builds the card that shows the site's link map and decides when a map is requested. Showing the
 * card, picking a presentation or a new store generation leads to `ask`, which starts a load
 * through the model; the results come back as signals of the cache and end in `showMap` or
 * `refresh`. `refresh` rereads model and cache each time and keeps no figures of its own, so it
 * may be called at any moment and in any order. Request state is just the last key and the stop
 * source that belongs to it.
 */
#include <Overview/LinkMapCard.h>

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

#include <Common/RoundedPlate.h>
#include <Common/ToneColor.h>
#include <Common/UnavailableContent.h>
#include <LinkMap/LinkMapCache.h>
#include <LinkMap/LinkMapView.h>
#include <Common/ChromeText.h>
#include <Window/MainWindowModel.h>

namespace pelmora {

using Darstellung = OverviewView::LinkMapDarstellung;

namespace {

constexpr int mapHeight = 460;
constexpr int placeholderHeight = 180;

}  // namespace

// Creates all parts first, then connects the signals, and calls `showMap` last, because that call
// goes through `refresh`, which touches nearly every widget and the picker buttons. No map is
// requested here; that waits for `showEvent`.
LinkMapCard::LinkMapCard(MainWindowModel& model, Binding<QString> darstellung, QWidget* parent)
    : overview::Card(QStringLiteral("Verlinkung"), parent), model_(model), darstellung_(std::move(darstellung)) {
    setObjectName(QStringLiteral("linkMapCard"));
    content()->setSpacing(10);

    // ---- without edges: the placeholder ----
    noEdges_ = new UnavailableContent(this);
    noEdges_->setObjectName(QStringLiteral("linkMapKeineKanten"));
    noEdges_->setFixedHeight(placeholderHeight);
    noEdges_->present("point.3.connected.trianglepath.dotted", QStringLiteral("Keine Kanten im Bestand"),
                      QStringLiteral("Der Linkgraph ist ausgeschaltet — er kostet Speicher und läuft deshalb nur auf "
                                     "Wunsch mit. Einstellungen, „Linkgraph aufzeichnen“, dann neu crawlen."));
    content()->addWidget(noEdges_);

    // ---- otherwise: picker, map, explanation ----
    rows_ = new QWidget(this);
    auto* column = new QVBoxLayout(rows_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* picker = new QWidget(rows_);
    picker->setObjectName(QStringLiteral("linkMapDarstellung"));
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(0);
    auto* group = new QButtonGroup(picker);
    // Exclusive, so checking one button in `refresh` unchecks the others.
    group->setExclusive(true);
    for (const Darstellung choice : OverviewView::linkMapDarstellungen) {
        auto* button = new QToolButton(picker);
        button->setObjectName(QStringLiteral("linkMapDarstellung_") + OverviewView::rawValue(choice));
        button->setText(OverviewView::pickerLabel(choice));
        button->setCheckable(true);
        group->addButton(button);
        pickerRow->addWidget(button);
        // `choice` finds a button by its enum value, so `linkMapDarstellungen` must list the
        // presentations in enum order.
        choices_.push_back(button);
        // `clicked` is emitted for the user's clicks but not for `setChecked`, so the check mark
        // set in `refresh` does not lead back into `choose`.
        connect(button, &QToolButton::clicked, this, [this, choice] { choose(choice); });
    }
    pickerRow->addStretch(1);
    column->addWidget(picker);

    // The map's ground: a faint rounded plate the map and its busy indicator lie on.
    mapArea_ = new RoundedPlate(
        [](const QPalette& palette) {
            QColor fill = toneColor(Tone::quaternary, palette);
            // Scales the alpha the colour already has instead of replacing it: 0.5 would become
            // 0.09.
            fill.setAlphaF(fill.alphaF() * 0.18F);
            return fill;
        },
        6, rows_);
    mapArea_->setObjectName(QStringLiteral("linkMapFlaeche"));
    mapArea_->setFixedHeight(mapHeight);
    auto* stack = new QGridLayout(mapArea_);
    stack->setContentsMargins(0, 0, 0, 0);
    mapView_ = new LinkMapView({}, {}, {}, mapArea_);
    // After the click has been handled: leading to the grid replaces this pane.
    mapView_->setOnSelect([this](const tessel::store::LinkMap::Node& node) {
        // The queued calls below use the model as their context and capture only it and copied
        // values. They therefore do not need this card or the node, either of which may be gone by
        // the time they run.
        MainWindowModel* model = &model_;
        // Asks the map in the cache, not the picker: while a newly picked presentation is still
        // loading, the nodes on screen belong to the previous map.
        if (model_.linkMapCache().map().grouping.isPages()) {
            QMetaObject::invokeMethod(
                model, [model, row = node.representative] { model->focus(row); }, Qt::QueuedConnection);
        } else {
            QMetaObject::invokeMethod(
                model, [model, path = chrome::fromUTF8(node.label)] { model->showSearchInGrid(path); },
                Qt::QueuedConnection);
        }
    });
    busy_ = new QProgressBar(mapArea_);
    busy_->setObjectName(QStringLiteral("linkMapLaedt"));
    // A range of 0 to 0 makes Qt show a moving bar without a percentage.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedSize(48, 6);
    // Map and indicator share one grid cell; the indicator was created later and so lies on top.
    stack->addWidget(mapView_, 0, 0);
    stack->addWidget(busy_, 0, 0, Qt::AlignCenter);
    column->addWidget(mapArea_);

    explanation_ = chrome::plainLabel(QString(), Tone::secondary, rows_, "linkMapErklaerung");
    explanation_->setFont(chrome::styledFont(chrome::TextStyle::caption, font()));
    explanation_->setWordWrap(true);
    column->addWidget(explanation_);
    content()->addWidget(rows_);

    // ---- what the card follows ----
    LinkMapCache& cache = model_.linkMapCache();
    // New map data has to be handed to the view, so these two signals go to `showMap`; the
    // following ones change only texts and visibility and need just `refresh`.
    connect(&cache, &LinkMapCache::mapChanged, this, &LinkMapCard::showMap);
    connect(&cache, &LinkMapCache::relativeChanged, this, &LinkMapCard::showMap);
    connect(&cache, &LinkMapCache::isLoadingChanged, this, &LinkMapCard::refresh);
    connect(&cache, &LinkMapCache::lastBuildMSChanged, this, &LinkMapCard::refresh);
    connect(&model_, &MainWindowModel::linkGraphChanged, this, &LinkMapCard::refresh);
    // New stores: a new key.
    connect(&model_, &MainWindowModel::storeGenerationChanged, this, [this] {
        // A hidden card skips the new generation; `showEvent` asks later with whatever generation
        // is current then.
        if (isVisible()) ask();
    });
    // Without a getter the card keeps the choice itself and starts with the sections. This must
    // precede `showMap`, which already reads the presentation.
    if (!darstellung_.get) eigeneDarstellung_ = OverviewView::rawValue(Darstellung::bereiche);
    showMap();
}

// Destroying a stop source does not request a stop, so a request still running has to be told
// here.
LinkMapCard::~LinkMapCard() { cancel(); }

Darstellung LinkMapCard::darstellung() const {
    return OverviewView::linkMapDarstellung(darstellung_.get ? darstellung_.get() : eigeneDarstellung_);
}

QAbstractButton* LinkMapCard::choice(Darstellung darstellung) const {
    return choices_[static_cast<std::size_t>(darstellung)];
}

// Stores the choice, then refreshes before asking, so that check mark and explanation follow the
// click at once and do not wait for the map.
void LinkMapCard::choose(Darstellung darstellung) {
    const QString raw = OverviewView::rawValue(darstellung);
    if (darstellung_.set) {
        darstellung_.set(raw);
    } else {
        eigeneDarstellung_ = raw;
    }
    refresh();
    if (isVisible()) ask();
}

void LinkMapCard::ask() {
    const OverviewView::Kartenauftrag key{darstellung(), model_.storeGeneration()};
    // The same key is asked for again only after a cancel. Hiding the card leaves `auftrag_` in
    // place but stops the task, so showing it again at the same generation passes this test and
    // makes a new request.
    if (auftrag_ == key && !task_.stop_requested()) return;
    cancel();
    auftrag_ = key;
    // A stop source cannot be reset once stopped, so each request gets a fresh one; the token
    // handed out earlier stays stopped.
    task_ = std::stop_source();
    // Also without edges: the cache builds an empty map cheaply and the card stays consistent.
    model_.loadLinkMapIfNeeded(OverviewView::linkMapOptions(key.darstellung), {}, task_.get_token());
}

// Harmless when repeated or when nothing was requested yet. The key stays, and `ask` recognises
// the cancelled state by the stop flag.
void LinkMapCard::cancel() { task_.request_stop(); }

void LinkMapCard::showEvent(QShowEvent* event) {
    overview::Card::showEvent(event);
    ask();
}

void LinkMapCard::hideEvent(QHideEvent* event) {
    overview::Card::hideEvent(event);
    cancel();
}

// Hands map and relative values to the view together, then updates the texts that depend on them.
void LinkMapCard::showMap() {
    const LinkMapCache& cache = model_.linkMapCache();
    mapView_->setMap(cache.map(), cache.relative());
    refresh();
}

// A missing graph counts as zero edges, so exactly one of placeholder and map area is visible.
void LinkMapCard::refresh() {
    const auto& graph = model_.linkGraph();
    const std::int64_t edges = graph ? graph->edgeCount() : 0;
    noEdges_->setVisible(edges == 0);
    rows_->setVisible(edges != 0);
    // Read anew through the binding, so a presentation changed elsewhere shows up at the next
    // refresh.
    const Darstellung chosen = darstellung();
    choice(chosen)->setChecked(true);
    explanation_->setText(OverviewView::linkMapErklaerung(chosen));
    const LinkMapCache& cache = model_.linkMapCache();
    busy_->setVisible(cache.isLoading());
    setSummary(OverviewView::linkMapZusammenfassung(edges, cache.map(), cache.lastBuildMS()));
}

}  // namespace pelmora
