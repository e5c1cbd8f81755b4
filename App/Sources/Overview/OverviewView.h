// The overview dashboard of the centre pane: "Noch kein Crawl" before the first counted rows,
// otherwise one scrolling column of cards: the indexability funnel, the top problems, the
// key-figure tiles, the status distribution, the response-time and click-depth charts, the
// link-map card "Verlinkung" (LinkMapCard, in its slot) and the user's segments.
//
// Every widget is built once; a refresh (four times a second during a crawl) only changes
// texts, bar widths and series values and shows or hides the parts that come and go.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <TesselStore/LinkMap.h>

#include <Common/Binding.h>
#include <Overview/OverviewTexts.h>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace pelmora {

class LinkMapCard;
class MainWindowModel;
class UnavailableContent;


class OverviewView : public QWidget {
    Q_OBJECT

public:
    // The link map's presentation, stored by its raw value ("bereiche", "unterbereiche",
    // "seiten"); an unknown stored value reads as bereiche.
    enum class LinkMapDarstellung { bereiche, unterbereiche, seiten };
    static constexpr LinkMapDarstellung linkMapDarstellungen[] = {
        LinkMapDarstellung::bereiche, LinkMapDarstellung::unterbereiche, LinkMapDarstellung::seiten};
    static QString rawValue(LinkMapDarstellung darstellung);
    static LinkMapDarstellung linkMapDarstellung(const QString& rawValue);
    // "Bereiche", "Unterbereiche", "Seiten".
    static QString pickerLabel(LinkMapDarstellung darstellung);
    // Sections one deep (60 nodes), two deep (120), or pages (120).
    static tessel::store::LinkMap::Options linkMapOptions(LinkMapDarstellung darstellung);
    // How to read the map, below it.
    static QString linkMapErklaerung(LinkMapDarstellung darstellung);

    // The link-map card's reload key: a new presentation or a new data set asks again.
    struct Kartenauftrag {
        LinkMapDarstellung darstellung = LinkMapDarstellung::bereiche;
        std::int64_t bestand = 0;  // the window's store generation
        friend bool operator==(const Kartenauftrag&, const Kartenauftrag&) = default;
    };

    // "42 Knoten · 97 Verbindungen · 153 ms · 18 weitere nicht gezeigt": none without link
    // edges or without nodes; the omitted part only when nodes were left out.
    static std::optional<QString> linkMapZusammenfassung(std::int64_t edgeCount, const tessel::store::LinkMap& map,
                                                         double lastBuildMS);

    // `linkMapDarstellung` reads and stores the card's presentation; without one the card
    // keeps it for this view only.
    explicit OverviewView(MainWindowModel& model, Binding<QString> linkMapDarstellung = {}, QWidget* parent = nullptr);
    ~OverviewView() override;

    // The link-map card's place, between the depth chart and the segments.
    QVBoxLayout* linkMapSlot() const noexcept { return linkMapSlot_; }
    LinkMapCard* linkMap() const noexcept { return linkMap_; }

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
    LinkMapCard* linkMap_ = nullptr;
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace pelmora
