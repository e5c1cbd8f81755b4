// The overview dashboard of the centre pane: "Noch kein Crawl" before the first counted rows,
// otherwise one scrolling column of cards: the indexability funnel, the top problems, the
// key-figure tiles, the status distribution, the response-time and click-depth charts, a slot
// for the link-map card and the user's segments.
//
// Every widget is built once; a refresh (four times a second during a crawl) only changes
// texts, bar widths and series values and shows or hides the parts that come and go.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include <Overview/OverviewTexts.h>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace pelmora {

class MainWindowModel;
class UnavailableContent;


class OverviewView : public QWidget {
    Q_OBJECT

public:
    explicit OverviewView(MainWindowModel& model, QWidget* parent = nullptr);
    ~OverviewView() override;

    // The link-map card's place, between the depth chart and the segments.
    QVBoxLayout* linkMapSlot() const noexcept { return linkMapSlot_; }

    // Reads the model again and updates what changed in place.
    void refresh();

private:
    void refreshFunnel(const OverviewStats& stats);
    void refreshProblems();
    void refreshTiles(const OverviewStats& stats);
    void refreshStatus(const OverviewStats& stats);
    void refreshCharts(const OverviewStats& stats);
    void refreshSegments();

    MainWindowModel& model_;
    QStackedLayout* stack_ = nullptr;
    UnavailableContent* empty_ = nullptr;
    QScrollArea* scroll_ = nullptr;

    QVBoxLayout* linkMapSlot_ = nullptr;
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace pelmora
