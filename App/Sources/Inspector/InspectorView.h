// InspectorView: the inspector column of a main window (280 to 680 wide, ideally 360), made
// once per window with the window's model; it follows the model's signals.
//
// Without a selected row of the store it shows only "Keine Zeile ausgewählt" / "Eine Zeile im
// Grid auswählen.". With one: a 3-wide edge in the row's status colour along the leading side
// (clicks pass through it), the pinned header block (InspectorHeader and the tab picker on the
// window colour, a divider below) and the scrolling content of the chosen tab; the findings
// tab is InspectorFindingsSection, the other three are InspectorTabContents. The finding sheet
// opens window-modal over the window.
//
// The tab is read and written through the binding the window gives (one choice for every
// window, kept in the preferences); a stored text that names no tab shows "Übersicht" and
// stays stored until the user picks one.
//
// Per selected row two loads run in one window task: the pagination findings and the link
// scores. A new selection cancels the task and starts one for the new row; hiding the inspector
// cancels it, showing it starts it again. A request that a cache dropped because the previous
// row's cancelled load was still in its pause is made again once that load has ended.
//
// Redraws are coalesced to the next turn of the event loop, so the several signals of one
// change (new stores, findings, selection) redraw once, over the complete new state. GUI
// thread only; the model outlives the view.
#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <vector>

#include <TesselStore/URLTypes.h>

#include <Common/Binding.h>
#include <Inspector/InspectorFindingSheet.h>
#include <Inspector/InspectorFindings.h>
#include <Inspector/InspectorTab.h>
#include <Common/WindowTask.h>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace pelmora {

class InspectorFindingSheetView;
class InspectorFindingsSection;
class InspectorHeader;
class InspectorScreenshot;
class SerpPreviewSection;
class InspectorTabPicker;
class MainWindowModel;

class InspectorView : public QWidget {
    Q_OBJECT

public:
    static constexpr int columnMinimumWidth = 280;
    static constexpr int columnIdealWidth = 360;
    // Wide enough for a whole desktop result in the SERP preview: its 600 px line, the card's
    // padding, the content's margins and a scroll bar.
    static constexpr int columnMaximumWidth = 680;
    static constexpr int statusEdgeWidth = 3;

    InspectorView(MainWindowModel& model, Binding<QString> tabKey, QWidget* parent = nullptr);
    ~InspectorView() override;

    // The stored tab, or Übersicht for a text that names none.
    InspectorTab tab() const;
    // Stores the tab; the redraw follows on the next turn of the event loop.
    void setTab(InspectorTab tab);

    // The selected row when it lies within the store.
    std::optional<tessel::store::URLID> shownRow() const;
    // Redraws now (a pending redraw is dropped).
    void rebuild();

    QSize sizeHint() const override;

    // The parts, for tests and the benchmark (null while not shown).
    QWidget* emptyState() const noexcept { return emptyState_; }
    QWidget* rowPage() const noexcept { return rowPage_; }
    QWidget* statusEdge() const noexcept { return statusEdge_; }
    InspectorHeader* header() const noexcept { return header_; }
    InspectorTabPicker* picker() const noexcept { return picker_; }
    InspectorFindingsSection* findingsSection() const noexcept { return findings_; }
    // The sections of the tabs Übersicht, Inhalt and Technik (null on Befunde).
    QWidget* tabContent() const noexcept { return tabContent_; }
    SerpPreviewSection* serpPreview() const noexcept { return serp_; }
    // Only while the window has a screenshot folder.
    InspectorScreenshot* screenshot() const noexcept { return screenshot_; }
    QScrollArea* scrollArea() const noexcept { return scroll_; }
    InspectorFindingSheetView* findingSheet() const;
    const WindowTaskHandle& rowTask() const noexcept { return rowTask_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRebuild();
    void selectionChanged();
    void restartRowTask();
    void resumeRowTask();
    void stopRowTask();
    void openSheet(InspectorFindingSheet sheet);
    void buildEmptyState();
    void buildRowPage();
    void buildTab(InspectorTab shown, tessel::store::URLID row,
                  const std::vector<InspectorFindings::DetailGroup>& groups);

    MainWindowModel& model_;
    Binding<QString> tabKey_;
    QTimer rebuildTimer_;
    WindowTaskHandle rowTask_;
    std::optional<tessel::store::URLID> drawnRow_;

    QVBoxLayout* root_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QWidget* rowPage_ = nullptr;
    QWidget* headerBlock_ = nullptr;
    QVBoxLayout* headerLayout_ = nullptr;
    InspectorHeader* header_ = nullptr;
    InspectorTabPicker* picker_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    InspectorFindingsSection* findings_ = nullptr;
    QVBoxLayout* tabSections_ = nullptr;
    QWidget* tabContent_ = nullptr;
    SerpPreviewSection* serp_ = nullptr;
    InspectorScreenshot* screenshot_ = nullptr;
    QString screenshotDirectory_;
    QWidget* statusEdge_ = nullptr;
    QPointer<InspectorFindingSheetView> sheet_;
};

}  // namespace pelmora
