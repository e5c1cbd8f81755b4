// SemanticClusterPane: the cluster half of the semantic pane. The threshold row (slider over
// 0.3…0.95, its percentage, "Cluster bilden") is always there; below it, by precedence: the note
// that nothing is embedded yet, the hint to cluster, or the cluster map followed by the list of
// clusters, each a collapsed group of its members. Clicking a page on the map or in the list
// shows it in the grid.
//
// Moving the slider only sets the controller's threshold; clustering again is the button's. The
// list builds a group's member rows when the group is first opened, so a clustering of many
// small clusters costs one header each.
//
// GUI thread only.
#pragma once

#include <QWidget>

#include <QColor>
#include <QString>

#include <functional>
#include <vector>

#include <Semantic/SemanticController.h>

class QAbstractButton;
class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace pelmora {

class SemanticClusterGroup;
class SemanticClusterMap;
class UnavailableContent;
namespace semantic {
class ErgebnisZeile;
}

class SemanticClusterPane : public QWidget {
    Q_OBJECT

public:
    // What the pane asks the window to do; each returns at once.
    struct Window {
        std::function<void()> cluster;
        std::function<void(tessel::store::URLID)> focus;
    };

    // The slider's integer scale: position p is the threshold (300 + p) / 1000, so both ends
    // are exact and a step is a tenth of a percent.
    static constexpr int sliderSteps = 650;
    static double sliderThreshold(int position);
    static int sliderPosition(double threshold);
    static constexpr int mapHeight = 380;

    SemanticClusterPane(SemanticController& controller, Window window, QWidget* parent = nullptr);

    QSlider* slider() const noexcept { return slider_; }
    QLabel* thresholdLabel() const noexcept { return thresholdLabel_; }
    QPushButton* clusterButton() const noexcept { return clusterButton_; }
    UnavailableContent* notEmbedded() const noexcept { return notEmbedded_; }
    QLabel* clusterHint() const noexcept { return clusterHint_; }
    QWidget* results() const noexcept { return results_; }
    SemanticClusterMap* map() const noexcept { return map_; }
    QLabel* summary() const noexcept { return summary_; }
    // One group per cluster, in the controller's order.
    const std::vector<SemanticClusterGroup*>& groups() const noexcept { return groups_; }

private:
    QWidget* thresholdRow();
    QWidget* clusterKarte(QWidget* parent);
    void clusterListe();
    void showThreshold();
    void showResultArea();
    void showMap();

    SemanticController& controller_;
    Window window_;
    QSlider* slider_ = nullptr;
    QLabel* thresholdLabel_ = nullptr;
    QPushButton* clusterButton_ = nullptr;
    UnavailableContent* notEmbedded_ = nullptr;
    QLabel* clusterHint_ = nullptr;
    QWidget* results_ = nullptr;
    SemanticClusterMap* map_ = nullptr;
    QLabel* summary_ = nullptr;
    QVBoxLayout* groupLayout_ = nullptr;
    std::vector<SemanticClusterGroup*> groups_;
};

// One cluster of the list: its header (colour dot, representative, member count) opens and
// closes it; opened, it lists the members after the representative.
class SemanticClusterGroup : public QWidget {
    Q_OBJECT

public:
    SemanticClusterGroup(const SemanticController::Cluster& cluster, std::function<void(tessel::store::URLID)> focus,
                         QWidget* parent = nullptr);

    bool isExpanded() const noexcept { return expanded_; }
    void setExpanded(bool expanded);
    QAbstractButton* header() const noexcept { return header_; }
    QString labelText() const;
    QString countText() const;
    QColor dotColor() const;
    // The member rows, built when the group is first opened.
    std::vector<semantic::ErgebnisZeile*> memberRows() const;

private:
    SemanticController::Cluster cluster_;
    std::function<void(tessel::store::URLID)> focus_;
    bool expanded_ = false;
    QAbstractButton* header_ = nullptr;
    QLabel* chevron_ = nullptr;
    QLabel* label_ = nullptr;
    QLabel* count_ = nullptr;
    QWidget* dot_ = nullptr;
    QWidget* members_ = nullptr;
};

}  // namespace pelmora
