/*
 * Shows the controller's clustering as a threshold row above one of three areas: a notice that
 * nothing is embedded yet, a hint to form clusters, or the results with map and group list. Data
 * flows one way: the controller's signals call the show methods, which read its state afresh,
 * while user actions go back as a new threshold or through the callbacks in window_. Each group in
 * the list is a clickable header that builds its member rows on first opening.
 */
#include <Semantic/SemanticClusterPane.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <Common/ElidedLabel.h>
#include <Common/RowButton.h>
#include <Common/SymbolIcon.h>
#include <Common/ToneColor.h>
#include <Common/UnavailableContent.h>
#include <Semantic/SemanticClusterMap.h>
#include <Semantic/SemanticRows.h>
#include <Common/ChromeText.h>

namespace pelmora {

using semantic::columnLayout;

namespace {

// The map's ground: the faintest colour, lightly, in a rounded rectangle.
class MapGround final : public QWidget {
public:
    explicit MapGround(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor ground = toneColor(Tone::quaternary, palette());
        // Scales the alpha the colour already has instead of replacing it: a tone at 0.5 ends up
        // at 0.09.
        ground.setAlphaF(0.18F * ground.alphaF());
        painter.setBrush(ground);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

// The 9-point dot of a cluster's colour.
class ColourDot final : public QWidget {
public:
    ColourDot(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) { setFixedSize(9, 9); }
    const QColor& colour() const noexcept { return colour_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor colour_;
};

}  // namespace

// Slider steps are thousandths starting at 0.3: position 250 gives 0.55. Positions outside the
// slider's range are clamped to its ends.
double SemanticClusterPane::sliderThreshold(int position) {
    return static_cast<double>(300 + std::clamp(position, 0, sliderSteps)) / 1000.0;
}

int SemanticClusterPane::sliderPosition(double threshold) {
    // NaN has to be caught first, because lround() has no defined result for it.
    if (std::isnan(threshold)) return 0;
    // Rounding rather than truncating lets a position survive the trip through a double: 0.55
    // gives 550, then 250. A threshold below the range, such as 0.2, gives -100 and is clamped to
    // 0. The bounds are long because std::clamp needs one common type and lround() returns long.
    return static_cast<int>(std::clamp(std::lround(threshold * 1000) - 300, 0L, static_cast<long>(sliderSteps)));
}

SemanticClusterPane::SemanticClusterPane(SemanticController& controller, Window window, QWidget* parent)
    : QWidget(parent), controller_(controller), window_(std::move(window)) {
    setObjectName(QStringLiteral("cluster"));
    auto* column = columnLayout(this, 12);
    column->addWidget(thresholdRow());

    notEmbedded_ = new UnavailableContent(this);
    notEmbedded_->setObjectName(QStringLiteral("nochNichtVektorisiert"));
    notEmbedded_->present("waveform.path.ecg", QStringLiteral("Noch nicht vektorisiert"),
                          QStringLiteral("Erst „Vektorisieren“ drücken — danach lassen sich Cluster bilden."));
    column->addWidget(notEmbedded_);
    clusterHint_ = chrome::plainLabel(QStringLiteral("„Cluster bilden“ drücken, um die Stichprobe zu gruppieren."),
                                      Tone::secondary, this, "clusterHinweis");
    clusterHint_->setFont(chrome::styledFont(chrome::TextStyle::callout, font()));
    column->addWidget(clusterHint_);

    results_ = new QWidget(this);
    auto* results = columnLayout(results_, 12);
    results->addWidget(clusterKarte(results_));
    auto* list = new QWidget(results_);
    // The summary is the first entry of this layout; clusterListe() appends the groups after it.
    groupLayout_ = columnLayout(list, 6);
    summary_ = chrome::plainLabel(QString(), Tone::primary, list, "zusammenfassung");
    summary_->setFont(chrome::styledFont(chrome::TextStyle::subheadline, font(), QFont::DemiBold));
    groupLayout_->addWidget(summary_);
    results->addWidget(list);
    column->addWidget(results_);

    connect(&controller_, &SemanticController::clusterThresholdChanged, this, &SemanticClusterPane::showThreshold);
    connect(&controller_, &SemanticController::isBusyChanged, this, &SemanticClusterPane::showResultArea);
    connect(&controller_, &SemanticController::embeddedPagesChanged, this, &SemanticClusterPane::showResultArea);
    connect(&controller_, &SemanticController::clustersChanged, this, &SemanticClusterPane::clusterListe);
    // Each of the three signals makes the map read all three lists again, so it does not matter
    // which of them changed.
    for (auto signal : {&SemanticController::mapNodesChanged, &SemanticController::mapRelativeChanged,
                        &SemanticController::mapLinksChanged}) {
        connect(&controller_, signal, this, &SemanticClusterPane::showMap);
    }
    // The signals report only later changes, so the present state is fetched once here. All
    // widgets must exist by now, as these methods use them unchecked. clusterListe() ends in
    // showResultArea(), which therefore needs no call of its own.
    showThreshold();
    showMap();
    clusterListe();
}

QWidget* SemanticClusterPane::thresholdRow() {
    auto* line = new QWidget(this);
    QHBoxLayout* row = semantic::rowLayout(line, 12);
    row->addWidget(chrome::plainLabel(QStringLiteral("Ähnlichkeit ab"), Tone::secondary, line));
    slider_ = new QSlider(Qt::Horizontal, line);
    slider_->setObjectName(QStringLiteral("schwelle"));
    slider_->setRange(0, sliderSteps);
    slider_->setFixedWidth(220);
    // Moving it only sets the threshold; the button clusters again.
    connect(slider_, &QSlider::valueChanged, this,
            [this](int position) { controller_.setClusterThreshold(sliderThreshold(position)); });
    row->addWidget(slider_);
    thresholdLabel_ = chrome::plainLabel(QString(), Tone::primary, line, "schwellwert");
    // The fixed width keeps the button beside it from shifting as the number changes.
    thresholdLabel_->setFixedWidth(52);
    thresholdLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(thresholdLabel_);
    clusterButton_ = chrome::textButton(QStringLiteral("Cluster bilden"), line);
    clusterButton_->setToolTip(
        QStringLiteral("Gruppiert die vektorisierten Seiten nach Kosinus-Ähnlichkeit über dem Schwellwert."));
    connect(clusterButton_, &QPushButton::clicked, this, [this] {
        // An empty callback makes the click do nothing.
        if (window_.cluster) window_.cluster();
    });
    row->addWidget(clusterButton_);
    row->addStretch(1);
    return line;
}

QWidget* SemanticClusterPane::clusterKarte(QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* column = columnLayout(block, 6);
    auto* ground = new MapGround(block);
    // The height is set on the ground and the map fills it through the layout, so the map's
    // drawing area changes only in width.
    ground->setFixedHeight(mapHeight);
    QVBoxLayout* fill = semantic::columnLayout(ground, 0);
    map_ = new SemanticClusterMap(
        [this](tessel::store::URLID id) {
            if (window_.focus) window_.focus(id);
        },
        ground);
    fill->addWidget(map_);
    column->addWidget(ground);
    QLabel* caption = chrome::plainLabel(
        QStringLiteral("Jeder Punkt ist eine Seite, gleiche Farbe ist ein Cluster. Grössere Punkte sind "
                       "Repräsentanten. Klick zeigt die Seite im Grid."),
        Tone::secondary, block, "kartenLegende");
    caption->setFont(chrome::styledFont(chrome::TextStyle::caption, font()));
    caption->setWordWrap(true);
    column->addWidget(caption);
    return block;
}

void SemanticClusterPane::showThreshold() {
    // Without the blocker, setValue() would send the rounded slider value back to the controller:
    // 0.7342 sits at position 434 and would be overwritten with 0.734, and 0.2 would become 0.3.
    const QSignalBlocker quiet(slider_);
    slider_->setValue(sliderPosition(controller_.clusterThreshold()));
    // The label shows the controller's own value, not the one rounded or clamped for the slider.
    thresholdLabel_->setText(semantic::prozent(controller_.clusterThreshold()));
}

void SemanticClusterPane::showMap() {
    map_->setData(controller_.mapNodes(), controller_.mapRelative(), controller_.mapLinks());
}

void SemanticClusterPane::clusterListe() {
    // Deleting a group also takes it out of the layout. The summary is not in groups_ and stays.
    // Groups are built anew on each change, so they all start collapsed again.
    for (SemanticClusterGroup* group : groups_) delete group;
    groups_.clear();
    std::size_t members = 0;
    for (const SemanticController::Cluster& cluster : controller_.clusters()) {
        // The representative counts as a member here: clusters of 3 and 2 give "2 Cluster, 5
        // Seiten".
        members += cluster.members.size();
        // The parent is the list widget that groupLayout_ manages, reached through the summary
        // that lives in it.
        auto* group = new SemanticClusterGroup(cluster, window_.focus, summary_->parentWidget());
        groupLayout_->addWidget(group);
        groups_.push_back(group);
    }
    summary_->setText(QString::number(controller_.clusters().size()) + QStringLiteral(" Cluster, ") +
                      QString::number(members) + QStringLiteral(" Seiten"));
    // The new list may be empty or no longer empty, which decides between hint and results.
    showResultArea();
}

// The three conditions exclude each other and cover each case, so exactly one area is visible.
// With no embedded pages and the controller idle it is the notice, even if clusters are still
// held. While the controller is busy the notice gives way to the hint or to the results, depending
// on whether there are clusters.
void SemanticClusterPane::showResultArea() {
    clusterButton_->setEnabled(!controller_.isBusy());
    const bool notYet = controller_.embeddedPages().empty() && !controller_.isBusy();
    const bool noClusters = controller_.clusters().empty();
    notEmbedded_->setVisible(notYet);
    clusterHint_->setVisible(!notYet && noClusters);
    results_->setVisible(!notYet && !noClusters);
}

// ---- one cluster ----

SemanticClusterGroup::SemanticClusterGroup(const SemanticController::Cluster& cluster,
                                           std::function<void(tessel::store::URLID)> focus, QWidget* parent)
    : QWidget(parent), cluster_(cluster), focus_(std::move(focus)) {
    setObjectName(QStringLiteral("clusterGruppe"));
    auto* column = columnLayout(this, 0);

    auto* header = new RowButton(this);
    header_ = header;
    header_->setObjectName(QStringLiteral("clusterKopf"));
    QHBoxLayout* row = semantic::rowLayout(header_, 12);
    row->setContentsMargins(0, 2, 0, 2);
    chevron_ = new QLabel(header_);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    // The same colour function as the map's points, so dot and points of a cluster match.
    dot_ = new ColourDot(SemanticClusterMap::clusterColor(cluster_.id), header_);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    // The first member stands for the cluster. Its URL replaces an empty title, and a cluster
    // without members gets an empty label.
    const SemanticController::Match* first = cluster_.members.empty() ? nullptr : &cluster_.members.front();
    const QString label = first == nullptr ? QString()
                          : first->title.empty() ? chrome::fromUTF8(first->url)
                                                 : chrome::fromUTF8(first->title);
    auto* elided = new ElidedLabel(label, Qt::ElideRight, header_);
    label_ = elided;
    label_->setObjectName(QStringLiteral("repraesentant"));
    chrome::setTextStyle(label_, chrome::TextStyle::callout, Tone::primary);
    row->addWidget(label_, 1);
    count_ = chrome::plainLabel(QString::number(cluster_.members.size()) + QStringLiteral(" Seiten"), Tone::secondary,
                                header_, "anzahl");
    count_->setFont(chrome::styledFont(chrome::TextStyle::caption, font()));
    row->addWidget(count_);
    // These children cover most of the header, and a click on them has to reach the button, whose
    // clicked signal toggles the group.
    for (QWidget* child : {static_cast<QWidget*>(chevron_), dot_, static_cast<QWidget*>(label_),
                           static_cast<QWidget*>(count_)}) {
        RowButton::passMouseThrough(child);
    }
    column->addWidget(header_);
    connect(header_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
    // Draws the arrow for the first time; no member rows are built yet.
    setExpanded(false);
}

void SemanticClusterGroup::setExpanded(bool expanded) {
    expanded_ = expanded;
    const QColor ink = palette().color(QPalette::Disabled, QPalette::Text);
    QPixmap arrow = symbolPixmap("chevron.right", 10, ink, style());
    // One picture serves both states: turned by 90 degrees, the right-pointing arrow points down.
    if (expanded_) arrow = arrow.transformed(QTransform().rotate(90));
    chevron_->setPixmap(arrow);
    // Rows are built on the first opening only, so a long list of collapsed groups stays cheap.
    // Collapsing hides them and the next opening shows the same widgets again.
    if (expanded_ && members_ == nullptr) {
        members_ = new QWidget(this);
        QVBoxLayout* rows = semantic::columnLayout(members_, 0);
        rows->setContentsMargins(21, 0, 0, 0);
        // The representative is the group's label; its members follow.
        for (std::size_t i = 1; i < cluster_.members.size(); ++i) {
            auto* member = new semantic::ErgebnisZeile(cluster_.members[i], semantic::mitgliedMass, members_);
            // The id is copied into the handler, which runs long after the loop variable is gone.
            const tessel::store::URLID id = cluster_.members[i].id;
            connect(member, &QAbstractButton::clicked, this, [this, id] {
                if (focus_) focus_(id);
            });
            rows->addWidget(member);
        }
        layout()->addWidget(members_);
    }
    // Still null when the group has never been opened, as in the call from the constructor.
    if (members_ != nullptr) members_->setVisible(expanded_);
}

// The cast relies on the constructor, which sets label_ to an ElidedLabel; dotColor() relies in
// the same way on dot_ being a ColourDot.
QString SemanticClusterGroup::labelText() const { return static_cast<ElidedLabel*>(label_)->fullText(); }
QString SemanticClusterGroup::countText() const { return count_->text(); }
QColor SemanticClusterGroup::dotColor() const { return static_cast<ColourDot*>(dot_)->colour(); }

// Empty until the group is first opened, and still filled after it is collapsed. A cluster of 4
// yields 3 rows, one fewer than the header's count, because the representative has no row.
std::vector<semantic::ErgebnisZeile*> SemanticClusterGroup::memberRows() const {
    if (members_ == nullptr) return {};
    std::vector<semantic::ErgebnisZeile*> rows;
    for (auto* row : members_->findChildren<semantic::ErgebnisZeile*>(Qt::FindDirectChildrenOnly)) rows.push_back(row);
    return rows;
}

}  // namespace pelmora
