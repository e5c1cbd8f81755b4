// The bar charts of the overview dashboard, drawn by Qt Charts: the response-time classes and
// the URLs per click depth (`DepthChart`). Both keep one chart and one series for their
// lifetime and take new figures in place, so a live crawl's refreshes never rebuild them.
//
// Qt Charts' own bar labels neither group digits nor sit above the bar, so the depth chart
// gives its value axis headroom and draws the grouped counts itself above each bar.
#pragma once

#include <QChartView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include <Overview/CrawlAnalysis.h>

class QBarCategoryAxis;
class QBarSeries;
class QBarSet;
class QValueAxis;

namespace pelmora {

// One accent-coloured bar per category, with whole-number ticks at the leading edge.
class OverviewBarChart : public QChartView {
    Q_OBJECT

public:
    // `countLabels`: the grouped count above every bar.
    OverviewBarChart(const QString& xName, bool countLabels, QWidget* parent = nullptr);

    // Replaces the bars; the categories are kept when they did not change.
    void setBars(const QStringList& categories, const std::vector<std::int64_t>& counts);

    QStringList categories() const;
    std::vector<std::int64_t> counts() const { return counts_; }
    QBarCategoryAxis* categoryAxis() const noexcept { return xAxis_; }
    QValueAxis* valueAxis() const noexcept { return yAxis_; }

protected:
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    bool countLabels_ = false;
    QBarSeries* series_ = nullptr;
    QBarSet* set_ = nullptr;
    QBarCategoryAxis* xAxis_ = nullptr;
    QValueAxis* yAxis_ = nullptr;
    std::vector<std::int64_t> counts_;
};

// The URLs per click depth: one band per depth (the depth as text), the count above each bar.
class DepthChart : public OverviewBarChart {
    Q_OBJECT

public:
    explicit DepthChart(QWidget* parent = nullptr);
    void setBins(const std::vector<OverviewStats::DepthBin>& bins);
};

// The eight response-time classes.
class ResponseChart : public OverviewBarChart {
    Q_OBJECT

public:
    explicit ResponseChart(QWidget* parent = nullptr);
    void setBins(const std::vector<OverviewStats::ResponseBin>& bins);
};

}  // namespace pelmora
