/*
 * Draws the dashboard's bar charts on one shared Qt Charts base. The two subclasses only translate
 * their bins into category texts and counts and pass them to `setBars`, which updates the existing
 * bar set, fits the value axis and keeps a copy of the counts. That copy is what `drawForeground`
 * later reads to paint the numbers above the bars. Colours and fonts are set apart from the data,
 * at construction and again whenever the palette changes.
 */
#include <Overview/OverviewCharts.h>

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QEvent>
#include <QPainter>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

#include <Common/ToneColor.h>
#include <Common/ChromeText.h>

namespace pelmora {

namespace {

constexpr int chartHeight = 150;

// A tick step of 1, 2 or 5 times a power of ten, so the axis shows whole numbers only, and a
// top with room above the highest bar for its label.
std::pair<double, int> axisRange(std::int64_t highest) {
    // The factor 1.2 leaves the room for the labels, and the lower limit of 1 keeps the axis from
    // collapsing when all counts are 0. For a highest bar of 100, top is 120 and rough is 30.
    const double top = std::max<double>(1.0, static_cast<double>(highest) * 1.2);
    const double rough = top / 4.0;
    // Limiting `rough` to at least 1 keeps the power at 1 or more, so a step is never a fraction.
    const double power = std::pow(10.0, std::floor(std::log10(std::max(rough, 1.0))));
    double step = power;
    // Takes the first factor that reaches `rough`. With 30 and a power of 10 it tries 10, 20 and
    // stops at 50; factor 10 always suffices because `rough` is below ten times the power.
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        step = factor * power;
        if (step >= rough) break;
    }
    step = std::max(step, 1.0);
    // Rounded up to a whole number of steps so that the last tick sits exactly on the axis end:
    // 120 with step 50 gives 150.
    const double end = std::ceil(top / step) * step;
    // One more than the number of steps, as both ends carry a tick: 150 in steps of 50 gives 4. A
    // highest count of 0 gives the range 0 to 1 with 2 ticks.
    return {end, static_cast<int>(std::lround(end / step)) + 1};
}

}  // namespace

OverviewBarChart::OverviewBarChart(const QString& xName, bool countLabels, QWidget* parent)
    // The chart goes in with the view: a view made without one makes its own, which a later
    // setChart would leave behind.
    : QChartView(new QChart, parent), countLabels_(countLabels) {
    QChart* chart = this->chart();
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 4, 0, 0));
    series_ = new QBarSeries(chart);
    set_ = new QBarSet(QStringLiteral("URLs"), series_);
    series_->append(set_);
    series_->setBarWidth(0.7);
    // The series has to be in the chart before `attachAxis` is called on it below; Qt refuses to
    // attach an axis to a series without a chart.
    chart->addSeries(series_);
    xAxis_ = new QBarCategoryAxis(chart);
    xAxis_->setTitleText(QString());
    xAxis_->setObjectName(xName);
    yAxis_ = new QValueAxis(chart);
    yAxis_->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(xAxis_, Qt::AlignBottom);
    chart->addAxis(yAxis_, Qt::AlignLeft);
    series_->attachAxis(xAxis_);
    series_->attachAxis(yAxis_);
    setRenderHint(QPainter::Antialiasing);
    setFixedHeight(chartHeight);
    setMinimumWidth(120);
    setFrameShape(QFrame::NoFrame);
    applyColors();
    // Gives the empty chart a valid axis from 0 to 1 until the first figures arrive.
    setBars({}, {});
}

// Both lists are expected to have the same length and order, since bar i stands over category i.
void OverviewBarChart::setBars(const QStringList& categories, const std::vector<std::int64_t>& counts) {
    if (xAxis_->categories() != categories) {
        xAxis_->setCategories(categories);
    }
    QList<qreal> values;
    values.reserve(static_cast<qsizetype>(counts.size()));
    for (const std::int64_t value : counts) values.append(static_cast<qreal>(value));
    // A different number of bars replaces all values; with the same number only those that differ
    // are touched, so an unchanged refresh leaves the bar set alone.
    if (set_->count() != values.size()) {
        set_->remove(0, set_->count());
        set_->append(values);
    } else {
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (set_->at(i) != values[i]) set_->replace(i, values[i]);
        }
    }
    counts_ = counts;
    // `max_element` on an empty list returns its end, which must not be dereferenced.
    const std::int64_t highest = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    const auto [end, ticks] = axisRange(highest);
    yAxis_->setRange(0, end);
    yAxis_->setTickCount(ticks);
    // The counts above the bars are painted by this class and not by the series, so the view is
    // told to repaint itself.
    viewport()->update();
}

QStringList OverviewBarChart::categories() const { return xAxis_->categories(); }

// Paints over the finished chart. Each bar's top is mapped from axis values to chart coordinates
// and from there to the scene, in which this painter works, so the labels follow resizing and a
// changed axis range.
void OverviewBarChart::drawForeground(QPainter* painter, const QRectF& rect) {
    QChartView::drawForeground(painter, rect);
    if (!countLabels_ || counts_.empty()) return;
    painter->save();
    QFont font = chrome::monospacedFont(chrome::TextStyle::caption2, this->font());
    painter->setFont(font);
    painter->setPen(toneColor(Tone::secondary, palette()));
    const QFontMetrics metrics(font);
    for (std::size_t i = 0; i < counts_.size(); ++i) {
        // On a category axis bar i is centred at x = i, so index and count together name the
        // middle of its top edge.
        const QPointF top = chart()->mapToPosition(QPointF(static_cast<qreal>(i), static_cast<qreal>(counts_[i])), series_);
        const QPointF scenePoint = chart()->mapToScene(top);
        const QString text = chrome::groupedCount(counts_[i]);
        const int width = metrics.horizontalAdvance(text);
        // Shifted left by half the text width to centre it and raised by 3, as y grows downwards:
        // a label 30 wide starts 15 left of the bar's centre.
        painter->drawText(QPointF(scenePoint.x() - width / 2.0, scenePoint.y() - 3), text);
    }
    painter->restore();
}

void OverviewBarChart::changeEvent(QEvent* event) {
    QChartView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColors();
}

// Needs the bar set and both axes, so the constructor calls it only after creating them. Chart
// elements do not take colours from the widget's palette by themselves, hence the explicit setting
// of each one.
void OverviewBarChart::applyColors() {
    const QColor accent = toneColor(Tone::accent, palette());
    set_->setColor(accent);
    set_->setBorderColor(accent);
    const QColor text = toneColor(Tone::secondary, palette());
    xAxis_->setLabelsColor(text);
    yAxis_->setLabelsColor(text);
    QFont axisFont = chrome::styledFont(chrome::TextStyle::caption2, font());
    xAxis_->setLabelsFont(axisFont);
    yAxis_->setLabelsFont(axisFont);
    xAxis_->setGridLineVisible(false);
    yAxis_->setGridLineColor(toneColor(Tone::quaternary, palette()));
}

DepthChart::DepthChart(QWidget* parent) : OverviewBarChart(QStringLiteral("Tiefe"), true, parent) {
    setObjectName(QStringLiteral("DepthChart"));
}

// Takes the bins in the order given; `compute` supplies every depth without gaps, so the bars
// stand at even distances that match the depths.
void DepthChart::setBins(const std::vector<OverviewStats::DepthBin>& bins) {
    QStringList categories;
    std::vector<std::int64_t> counts;
    for (const auto& bin : bins) {
        categories << QString::number(bin.depth);
        counts.push_back(bin.count);
    }
    setBars(categories, counts);
}

// No counts above these bars: `drawForeground` returns early when the flag is false.
ResponseChart::ResponseChart(QWidget* parent) : OverviewBarChart(QStringLiteral("Klasse"), false, parent) {
    setObjectName(QStringLiteral("ResponseChart"));
}

void ResponseChart::setBins(const std::vector<OverviewStats::ResponseBin>& bins) {
    QStringList categories;
    std::vector<std::int64_t> counts;
    for (const auto& bin : bins) {
        // The labels are UTF-8 and contain en dashes, so they must be decoded as such.
        categories << chrome::fromUTF8(bin.label);
        counts.push_back(bin.count);
    }
    setBars(categories, counts);
}

}  // namespace pelmora
