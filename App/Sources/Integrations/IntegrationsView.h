// IntegrationsView: the sheet "Anbindungen". The user enters the OAuth client of their own cloud
// project, signs in to the browser services or stores API keys, chooses the two properties and
// the period, fetches search and web analytics for the whole crawl, sees how many rows matched,
// and exports what is attached as CSV.
//
// The sheet holds no logic: every value it shows and every action it starts belongs to the
// window's IntegrationsCoordinator and its data store. Every keystroke in a settings field goes
// through the coordinator's settings, which persist at once. The only state of its own are the
// API keys being typed (`apiKeyDrafts`, by the service's raw value): in memory only, empty on
// each presentation, handed to the coordinator only by "Sichern".
//
// Whether a service signs in through the browser is asked of the OAuth flow (does it know scopes
// for the service?), never kept here.
//
// Status and server texts are plain text. GUI thread only.
#pragma once

#include <QDialog>

#include <map>
#include <string>
#include <vector>

#include <TesselIntegrations/Credentials.h>

#include <Integrations/IntegrationsCoordinator.h>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace pelmora {

class MainWindowModel;

class IntegrationsView : public QDialog {
    Q_OBJECT

public:
    using IntegrationService = tessel::integrations::IntegrationService;

    static constexpr int sheetWidth = 620;
    static constexpr int sheetHeight = 560;

    // The widgets of one service's entry; null where the entry has no such control.
    struct ServiceRow {
        QWidget* widget = nullptr;
        QLabel* icon = nullptr;
        QLabel* name = nullptr;
        QPushButton* signIn = nullptr;   // browser sign-in services
        QPushButton* signOut = nullptr;  // shown while connected
        QLineEdit* key = nullptr;        // API-key services
        QPushButton* save = nullptr;     // API-key services
        QLineEdit* extra = nullptr;      // the Search Console property, the GA4 property ID
    };

    explicit IntegrationsView(MainWindowModel& model, QWidget* parent = nullptr);
    ~IntegrationsView() override;

    // Whether `service` signs in through the browser: the OAuth flow has a configuration for it.
    static bool signsInThroughBrowser(IntegrationService service);
    // The access section's caption (397 bytes of UTF-8).
    static QString accessCaption();

    // For the window and tests.
    const ServiceRow& row(IntegrationService service) const;
    QLineEdit* clientIDField() const noexcept { return clientID_; }
    QLineEdit* clientSecretField() const noexcept { return clientSecret_; }
    QLineEdit* startDateField() const noexcept { return startDate_; }
    QLineEdit* endDateField() const noexcept { return endDate_; }
    QLabel* accessCaptionLabel() const noexcept { return accessCaption_; }
    QPushButton* fetchButton() const noexcept { return fetch_; }
    QPushButton* csvButton() const noexcept { return csv_; }
    QPushButton* closeButton() const noexcept { return close_; }
    QWidget* matchedRow() const noexcept { return matchedRow_; }
    QLabel* matchedValue() const noexcept { return matchedValue_; }
    QWidget* unmatchedRow() const noexcept { return unmatchedRow_; }
    QLabel* unmatchedValue() const noexcept { return unmatchedValue_; }
    QLabel* unmatchedCaption() const noexcept { return unmatchedCaption_; }
    QLabel* statusLabel() const noexcept { return status_; }
    QProgressBar* busyIndicator() const noexcept { return busy_; }
    // "Anmeldung abbrechen": shown while a sign-in waits for the browser.
    QPushButton* cancelSignInButton() const noexcept { return cancelSignIn_; }
    const std::map<std::string, std::string>& apiKeyDrafts() const noexcept { return apiKeyDrafts_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildForm();
    QWidget* buildAccessSection(QWidget* parent);
    QWidget* buildServicesSection(QWidget* parent);
    QWidget* buildDataSection(QWidget* parent);
    QWidget* buildServiceRow(IntegrationService service, QWidget* parent);
    QWidget* buildFooter();

    void saveKey(IntegrationService service);
    void exportCSV();

    void refresh();
    void refreshSettings();
    void refreshServices();
    void refreshData();
    void refreshFooter();

    // A settings field and the member of the settings it edits.
    struct SettingField {
        QLineEdit* field = nullptr;
        std::string IntegrationsCoordinator::Settings::*member = nullptr;
    };
    QLineEdit* settingField(std::string IntegrationsCoordinator::Settings::*member, QWidget* parent);

    MainWindowModel& model_;
    IntegrationsCoordinator& integrations_;
    std::vector<SettingField> settingFields_;
    std::map<std::string, std::string> apiKeyDrafts_;
    std::map<IntegrationService, ServiceRow> rows_;

    QLineEdit* clientID_ = nullptr;
    QLineEdit* clientSecret_ = nullptr;
    QLabel* accessCaption_ = nullptr;
    QLineEdit* startDate_ = nullptr;
    QLineEdit* endDate_ = nullptr;
    QPushButton* fetch_ = nullptr;
    QPushButton* csv_ = nullptr;
    QWidget* matchedRow_ = nullptr;
    QLabel* matchedValue_ = nullptr;
    QWidget* unmatchedRow_ = nullptr;
    QLabel* unmatchedValue_ = nullptr;
    QLabel* unmatchedCaption_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* cancelSignIn_ = nullptr;
    QPushButton* close_ = nullptr;
};

}  // namespace pelmora
