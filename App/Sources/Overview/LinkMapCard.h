// LinkMapCard: the dashboard's card "Verlinkung". The user picks a presentation (top-level
// sections, sections two deep, or the most strongly linked pages); the card asks the window
// model for that map, shows it in a LinkMapView with a small busy indicator while a build runs
// (the previous map stays visible under it), explains how to read it, and sums it up in the
// card's header. A crawl without link edges shows "Keine Kanten im Bestand" instead.
//
// Loading: one request per reload key (Kartenauftrag: presentation and store generation), made
// when the card is shown and whenever the key changes while it is; a new key cancels the
// earlier request (which stops its build only in the build's pause) and a hidden card cancels
// its own. The cache decides whether anything needs building, and builds a presentation
// chosen during a running build after it.
//
// A second click on a node leads to the grid: a page is focused; for a section the grid shows
// every URL with the section's path in the search field.
//
// GUI thread only; reads the model and its link-map cache, writes only the presentation.
#pragma once

#include <QString>

#include <optional>
#include <stop_token>

#include <Common/Binding.h>
#include <Overview/OverviewView.h>
#include <Overview/OverviewWidgets.h>

class QAbstractButton;
class QLabel;
class QProgressBar;

namespace pelmora {

class LinkMapView;
class MainWindowModel;
class UnavailableContent;

class LinkMapCard : public overview::Card {
    Q_OBJECT

public:
    LinkMapCard(MainWindowModel& model, Binding<QString> darstellung, QWidget* parent = nullptr);
    ~LinkMapCard() override;

    OverviewView::LinkMapDarstellung darstellung() const;
    // The key of the last request, none before the first.
    const std::optional<OverviewView::Kartenauftrag>& auftrag() const noexcept { return auftrag_; }

    // Parts, for tests.
    QAbstractButton* choice(OverviewView::LinkMapDarstellung darstellung) const;
    LinkMapView* mapView() const noexcept { return mapView_; }
    UnavailableContent* noEdges() const noexcept { return noEdges_; }
    QProgressBar* busy() const noexcept { return busy_; }
    QLabel* explanation() const noexcept { return explanation_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void choose(OverviewView::LinkMapDarstellung darstellung);
    // Asks the model for the current key's map unless that request is running already.
    void ask();
    void cancel();
    void showMap();
    void refresh();

    MainWindowModel& model_;
    Binding<QString> darstellung_;
    // The presentation when no binding was given.
    QString eigeneDarstellung_;
    std::optional<OverviewView::Kartenauftrag> auftrag_;
    std::stop_source task_;

    QWidget* rows_ = nullptr;
    std::vector<QAbstractButton*> choices_;
    QWidget* mapArea_ = nullptr;
    LinkMapView* mapView_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QLabel* explanation_ = nullptr;
    UnavailableContent* noEdges_ = nullptr;
};

}  // namespace pelmora
