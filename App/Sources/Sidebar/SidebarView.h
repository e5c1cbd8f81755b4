// SidebarView: the leading column of the main window: the sidebar's sections as
// a tree that is always expanded, one selectable row per area, problem rule and
// comparison category.
//
// The selection belongs to the window: setSelection() shows the window's value
// (nothing when the sidebar has no row for it, as for a slice), and a choice of
// the user — none included — is requested with selectionRequested(); the view
// never changes the window itself. The "Probleme" header carries the
// rule-settings button, which asks for the settings sheet and leaves the
// selection alone.
//
// GUI thread only.
#pragma once

#include <QTreeView>

#include <optional>

#include <Sidebar/SidebarItem.h>
#include <Sidebar/SidebarModel.h>

class QLabel;
class QToolButton;

namespace pelmora {

class ProblemRuleStore;

class SidebarView : public QTreeView {
    Q_OBJECT

public:
    static constexpr int columnMinimumWidth = 220;
    static constexpr int columnIdealWidth = 250;
    static constexpr int columnMaximumWidth = 340;
    static inline const QString ruleSettingsHelp =
        QStringLiteral("Regeleinstellungen: Schweregrad, Ein/Aus und Schwellwerte.");

    explicit SidebarView(const ProblemRuleStore& rules, QWidget* parent = nullptr,
                         const std::vector<ProblemRule>& catalogue = ProblemRule::all());

    SidebarModel& sidebarModel() noexcept { return *model_; }
    void setState(const SidebarState& state) { model_->setState(state); }

    // Shows the window's selection without asking for it again.
    void setSelection(const std::optional<SidebarItem>& selection);
    // The selection the view shows.
    std::optional<SidebarItem> shownSelection() const;

    QToolButton* ruleSettingsButton() const noexcept { return ruleSettingsButton_; }
    // The header widget of a section (title, and for "Probleme" the button and
    // the total).
    QWidget* headerWidget(SidebarModel::Section section) const;

    QSize sizeHint() const override;

signals:
    void selectionRequested(const std::optional<SidebarItem>& selection);
    void ruleSettingsRequested();

private:
    // A section header: the title, a flexible space and, when given, a count
    // label.
    QWidget* header(const QString& title, QLabel** countLabel);
    void installHeaders();
    void refreshHeaderCount();
    void onUserSelectionChanged();

    SidebarModel* model_ = nullptr;
    QToolButton* ruleSettingsButton_ = nullptr;
    QLabel* problemsTotal_ = nullptr;
    std::optional<SidebarItem> shown_;
    bool applying_ = false;
};

}  // namespace pelmora
