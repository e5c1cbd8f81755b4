// The crawl settings sheet: header, profile bar, six tabs and footer over one window's stores.
// Every edit is written through at once (CrawlSettingsEditor); there is no apply and no
// cancel, and closing discards nothing. Fixed at 720×660, window-modal over its window.
//
// Each presentation starts fresh: the first tab, the prompt closed, no typed passwords. The
// window either builds a new sheet per presentation or shows the same one again; both work.
//
// GUI thread only. Everything shown is re-read from the stores' change signals.
#pragma once

#include <QDialog>

#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace pelmora {

class CrawlSettingsEditor;
class CrawlSettingsHost;
class FileDialogs;

class CrawlSettingsView : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 720;
    static constexpr int sheetHeight = 660;

    // `dialogs` answers the tabs' own file choices (certificate, screenshot folder, WARC).
    CrawlSettingsView(CrawlSettingsHost& model, FileDialogs& dialogs, QWidget* parent = nullptr);
    ~CrawlSettingsView() override;

    CrawlSettingsEditor& editor() const { return *editor_; }
    QTabWidget* tabs() const { return tabs_; }
    QComboBox* profilePicker() const { return picker_; }
    QMenu* profileMenu() const { return menu_; }
    QLabel* statusLabel() const { return status_; }
    // The save-profile prompt ("Profil sichern"), window-modal, never blocking.
    QDialog* saveProfilePrompt() const { return prompt_; }
    QLineEdit* saveProfileNameField() const { return promptName_; }

    // "Sichern als…": the prompt with the active profile's name, or empty.
    void openSaveProfilePrompt();
    // "Auf Vorgaben zurücksetzen": defaults, persisted, the reset message; profiles, rules and
    // passwords untouched.
    void resetToDefaults();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildProfileBar();
    QWidget* buildTabs();
    QWidget* buildFooter();
    void buildSavePrompt();
    void refreshProfileBar();
    void refreshStatus();
    void saveFromPrompt();

    CrawlSettingsHost& model_;
    FileDialogs& dialogs_;
    CrawlSettingsEditor* editor_ = nullptr;

    QComboBox* picker_ = nullptr;
    QLabel* modifiedMarker_ = nullptr;
    QPushButton* updateProfileButton_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QLabel* status_ = nullptr;
    QDialog* prompt_ = nullptr;
    QLineEdit* promptName_ = nullptr;
};

}  // namespace pelmora
