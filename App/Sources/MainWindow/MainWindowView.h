// MainWindowView: one main window. It makes its MainWindowModel the first time the model is
// needed (at the latest when the window is first shown) and keeps it for the window's life; two
// windows never share a model. When shown it becomes the target of scripting commands
// (ScriptingBridge), registers its model with the update guard and lists the abandoned
// journals, raising the recovery sheet when there are any. Its content never gets smaller than
// 1080 × 640.
//
// The sidebar, toolbar, grid, inspector and sheets are laid into it by the window's views.
//
// GUI thread only.
#pragma once

#include <QMainWindow>
#include <QSettings>

#include <memory>

#include "MainWindow/MainWindowModel.h"

namespace pelmora {

class MainWindowView : public QMainWindow {
    Q_OBJECT

public:
    // The window's view settings, kept in the application's settings.
    struct ViewSettings {
        static constexpr const char* inspectorVisibleKey = "org.pelmora.Inspector.visible";
        bool inspectorVisible = true;
        bool crawlLogVisible = true;
        double crawlLogHeight = 220;

        static ViewSettings load(QSettings& settings);
    };

    static constexpr int minimumContentWidth = 1080;
    static constexpr int minimumContentHeight = 640;

    explicit MainWindowView(ViewSettings settings, QWidget* parent = nullptr);
    ~MainWindowView() override;

    const ViewSettings& viewSettings() const noexcept { return settings_; }

    // The window's model, made on first use.
    MainWindowModel& model();
    // The model if it was made, else null.
    MainWindowModel* modelIfMade() const noexcept { return model_.get(); }

signals:
    void modelMade(pelmora::MainWindowModel* model);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void firstShow();

    ViewSettings settings_;
    std::unique_ptr<MainWindowModel> model_;
    bool shownBefore_ = false;
};

}  // namespace pelmora
