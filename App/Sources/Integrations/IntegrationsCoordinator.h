// IntegrationsCoordinator: the one object behind a window's outside data. It keeps the user's
// integration settings (OAuth client, the two properties, the period), the credential store,
// the HTTP transport and the one rate limiter every client of the window shares, knows which
// services hold a credential, signs in through the browser, fetches search and web analytics
// for the whole crawl and page-speed and field data for one row, and keeps what it fetched in
// `data`. Every operation reports through one German status line and `isBusy`; none throws.
//
// Two kinds, chosen at construction. The persistent kind (the window's) reads and writes the
// settings under the preference key "integrations.settings" and the OAuth client secret in the
// secret-store item "org.pelmora.integrations.oauth-client" / "oauth-client". The in-memory
// kind (the integrations self-check's) reads the stored settings once and writes nothing: no
// preference, no set-aside copy of an unreadable value, and never the client-secret item.
//
// Threads: a QObject of the GUI thread; all state lives there. The blocking client calls, the
// token exchange and the wait for the browser run on worker threads owned here (BackgroundCalls)
// and come back with queued calls. The requests of one operation run strictly one after the
// other, each through the one limiter (60 in any 60 s). A fetch notes the data store's
// generation when it starts; when the window installs another crawl meanwhile (reset), the
// answer is dropped — no data, no status — and only `isBusy` is cleared. A sign-in's wait for
// the browser ends after five minutes at the latest (through the TaskTimer) with a failure that
// says it timed out, or earlier by the user's cancel (cancelSignIn). The destructor stops
// waiting listeners and joins the workers; a request in flight ends at the transport's time-out.
//
// Secrets: keys, tokens, the authorisation code, the PKCE verifier and the client secret never
// enter a status text or the failure log. Status texts may quote server text: show them as
// plain text.
//
// Observation: settings, status, isBusy and authorized have change signals, emitted only when
// an assignment changes the value; every assignment of the settings is persisted, equal values
// included.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselIntegrations/CredentialStore.h>
#include <TesselIntegrations/Credentials.h>
#include <TesselIntegrations/LoopbackRedirectListener.h>
#include <TesselIntegrations/RateLimiter.h>
#include <TesselIntegrations/ServiceHosts.h>
#include <TesselNet/HTTP.h>
#include <TesselStore/URLStore.h>

#include <Integrations/BackgroundCalls.h>
#include <Integrations/IntegrationDataStore.h>
#include <Integrations/OAuthFailureLog.h>

namespace pelmora {

class SecretBackend;
class TaskTimer;

class IntegrationsCoordinator : public QObject {
    Q_OBJECT

public:
    using IntegrationService = tessel::integrations::IntegrationService;
    using Services = std::set<IntegrationService>;
    using URLStore = tessel::store::URLStore;
    using URLID = tessel::store::URLID;

    struct Settings {
        std::string clientID;
        std::string clientSecret;  // kept in the secret store, never in the preferences
        std::string searchConsoleProperty;
        std::string analyticsPropertyID;
        std::string startDate;  // "yyyy-MM-dd"
        std::string endDate;

        friend bool operator==(const Settings&, const Settings&) = default;
    };

    enum class Kind : std::uint8_t { persistent, inMemory };

    struct Setup {
        Kind kind = Kind::inMemory;
        std::shared_ptr<tessel::integrations::CredentialStore> credentials;  // required
        // None: a URLSessionTransport of the crawler's user agent, 8 per host, 20 s.
        std::shared_ptr<tessel::net::HTTPTransport> transport;
        // The persistent kind's client-secret item; none: the Secret Service.
        std::shared_ptr<SecretBackend> clientSecrets;
        // Where the clients and the sign-in reach their services (a test aims them at a fake).
        tessel::integrations::ServiceHosts hosts;
        // The sign-in's time-out; none: SystemTaskTimer.
        std::shared_ptr<TaskTimer> timer;
        std::filesystem::path failureLog = OAuthFailureLog::defaultPath();
        // The wall clock of the default period; none: the system clock.
        std::function<std::chrono::system_clock::time_point()> now;
        // How fetched addresses and paths are compared with the crawled rows. The looser diff
        // policy (www, scheme and trailing slash folded) is the product's; a self-check test
        // gives a stricter one to see the check catch a matching that lost that folding.
        tessel::core::NormalizationPolicy matching = tessel::core::NormalizationPolicy::diff();
    };

    // ---- fixed values ----
    static constexpr std::string_view credentialServicePrefix = "org.pelmora.integrations";
    static constexpr std::string_view clientSecretService = "org.pelmora.integrations.oauth-client";
    static constexpr std::string_view clientSecretAccount = "oauth-client";
    static constexpr std::int64_t maxRequests = 60;
    static constexpr std::chrono::seconds rateWindow{60};
    static constexpr int maxConnectionsPerHost = 8;
    static constexpr double requestTimeoutSeconds = 20;
    static constexpr std::int64_t searchConsolePageSize = 25'000;
    static constexpr std::int64_t analyticsPageSize = 10'000;
    static constexpr std::chrono::minutes signInTimeout{5};
    // The default period: the 28 days up to today (UTC).
    static constexpr std::chrono::seconds defaultPeriod{2'419'200};

    // The window's coordinator: persistent, over the user's secret store.
    static Setup windowSetup();

    explicit IntegrationsCoordinator(Setup setup, QObject* parent = nullptr);
    ~IntegrationsCoordinator() override;
    IntegrationsCoordinator(const IntegrationsCoordinator&) = delete;
    IntegrationsCoordinator& operator=(const IntegrationsCoordinator&) = delete;

    // ---- observed ----
    const Settings& settings() const noexcept { return settings_; }
    // Stores and persists `settings` (also when equal: the sheet assigns on every keystroke).
    void setSettings(Settings settings);
    const std::optional<QString>& status() const noexcept { return status_; }
    bool isBusy() const noexcept { return isBusy_; }
    // Empty until the secret store has been asked (loadSecrets, refreshAuthorized).
    const Services& authorized() const noexcept { return authorized_; }

    // ---- fixed after construction ----
    IntegrationDataStore& data() noexcept { return data_; }
    const IntegrationDataStore& data() const noexcept { return data_; }
    Kind kind() const noexcept { return kind_; }
    const std::shared_ptr<tessel::integrations::CredentialStore>& credentials() const noexcept { return credentials_; }
    const std::shared_ptr<tessel::net::HTTPTransport>& transport() const noexcept { return transport_; }
    const std::shared_ptr<tessel::integrations::RateLimiter>& rateLimiter() const noexcept { return rateLimiter_; }

    // ---- credentials ----
    // Stores the key (trimmed of white space) as the service's credential, or with nothing left
    // removes the service's credential.
    void saveAPIKey(const std::string& key, IntegrationService service);
    void signOut(IntegrationService service);
    // The services whose credential loads; a failing load counts as none.
    void refreshAuthorized();
    // Reads the client secret and the stored credentials once, when they are first wanted (the
    // sheet, the inspector's card, a sign-in): construction asks the secret store nothing, so
    // a locked desktop keyring never prompts as a window opens.
    void loadSecrets();

    // ---- operations (return at once; the outcome arrives through status and isBusy) ----
    // Browser sign-in of an OAuth service.
    void signIn(IntegrationService service);
    // Whether a sign-in waits for the browser's answer; changes with isBusy.
    bool isSigningIn() const noexcept { return !signInRun_.expired(); }
    // Ends the wait for the browser as the user's cancel: "Die Anmeldung wurde abgebrochen.",
    // nothing logged. Does nothing without a waiting sign-in.
    void cancelSignIn();
    // Search and web analytics of the period, attached to the rows of `store` (the window's
    // current store).
    void fetchAll(std::shared_ptr<const URLStore> store);
    // Page speed (mobile) and field data (all devices) of row `id` of `store`.
    void fetchFieldData(URLID id, std::shared_ptr<const URLStore> store);

    // How the newest field-value fetch ended, for the row it was asked for: the status text and
    // whether a service failed. Shown where the fetch was asked for (the inspector's card).
    struct FieldDataReport {
        URLID id;
        QString text;
        bool failed = false;
    };
    // The row whose field values are being fetched, while that fetch runs.
    std::optional<URLID> fieldDataRow() const noexcept { return fieldDataRow_; }
    // The newest field-value fetch's end; null before one ended and once another crawl's rows
    // are in the window.
    const FieldDataReport* fieldDataReport() const noexcept {
        return fieldDataReport_ && fieldDataReportGeneration_ == data_.generation() ? &*fieldDataReport_ : nullptr;
    }

    // How the consent page reaches the browser; the default opens the desktop's browser.
    void setBrowserOpener(std::function<void(const QUrl&)> opener) { openBrowser_ = std::move(opener); }

    // "Search Console", "PageSpeed Insights", "Chrome UX Report", "Google Analytics 4",
    // "Backlink-Anbieter", "Google Sheets".
    static QString displayName(IntegrationService service);
    // The German wording of an error for a status line.
    static QString beschreibe(const std::exception_ptr& error);

    // The failure log's message of a sign-in that failed: "service=<raw value> redirect=<the
    // listener's address, empty when it did not start> fehler=<description>", the token
    // endpoint's answer left out of the description.
    static std::string signInFailureMessage(IntegrationService service, const std::string& redirectURI,
                                            const std::exception_ptr& error);

    // The settings as stored (five members; `clientSecret` only while it awaits its move into
    // the secret store), and their strict reading (all five members texts).
    static std::string encodeSettings(const Settings& settings, const std::optional<std::string>& pendingSecret);
    static Settings decodeSettings(std::string_view json);

signals:
    void settingsChanged();
    void statusChanged();
    void isBusyChanged();
    void authorizedChanged();

private:
    struct FetchAllRun;
    struct FieldDataRun;
    struct SignInRun;

    void setStatus(std::optional<QString> status);
    void setBusy(bool busy);
    void setAuthorized(Services services);

    // ---- settings (IntegrationsCoordinator.cpp) ----
    void loadSettings();
    void applyDefaultPeriod();
    void persist();
    bool writeClientSecret(const std::string& secret);

    // ---- fetches (IntegrationsFetches.cpp) ----
    bool isStale(std::uint64_t generation) const noexcept { return data_.generation() != generation; }
    // One service of a fetch: `call` on a worker; back here, unless the data it was meant for
    // was replaced meanwhile, `keep` stores the value and words its message (a failure is
    // worded "<label>: " + beschreibe), and `next` goes on.
    template <class Run, class Call, class Keep>
    void attemptService(const std::shared_ptr<Run>& run, const char* label, Call call, Keep keep,
                        void (IntegrationsCoordinator::*next)(const std::shared_ptr<Run>&));
    void fetchSearchConsole(const std::shared_ptr<FetchAllRun>& run);
    void fetchAnalytics(const std::shared_ptr<FetchAllRun>& run);
    void finishFetchAll(const std::shared_ptr<FetchAllRun>& run);
    void fetchPageSpeed(const std::shared_ptr<FieldDataRun>& run);
    void fetchCrux(const std::shared_ptr<FieldDataRun>& run);
    void finishFieldData(const std::shared_ptr<FieldDataRun>& run);

    // ---- sign-in (IntegrationsSignIn.cpp) ----
    void waitForBrowser(const std::shared_ptr<SignInRun>& run);
    void redirectArrived(const std::shared_ptr<SignInRun>& run,
                         const tessel::integrations::LoopbackRedirectListener::Redirect& redirect);
    void signInFailed(const std::shared_ptr<SignInRun>& run, const std::exception_ptr& error);
    void endSignIn(const std::shared_ptr<SignInRun>& run);

    Settings settings_;
    std::optional<QString> status_;
    bool isBusy_ = false;
    Services authorized_;
    IntegrationDataStore data_;
    Kind kind_;
    std::shared_ptr<tessel::integrations::CredentialStore> credentials_;
    std::shared_ptr<tessel::net::HTTPTransport> transport_;
    std::shared_ptr<tessel::integrations::RateLimiter> rateLimiter_;
    std::shared_ptr<SecretBackend> clientSecrets_;
    tessel::integrations::ServiceHosts hosts_;
    std::shared_ptr<TaskTimer> timer_;
    OAuthFailureLog failureLog_;
    std::function<void(const QUrl&)> openBrowser_;
    std::weak_ptr<SignInRun> signInRun_;  // the sign-in waiting for the browser, if any
    std::optional<URLID> fieldDataRow_;
    std::optional<FieldDataReport> fieldDataReport_;
    std::uint64_t fieldDataReportGeneration_ = 0;  // the data store's generation it belongs to
    std::function<std::chrono::system_clock::time_point()> now_;
    tessel::core::NormalizationPolicy matching_;

    // The client secret as last read from or written to its item.
    std::string storedClientSecret_;
    // Whether storedClientSecret_ and `authorized` reflect the secret store yet.
    bool clientSecretKnown_ = false;
    bool authorizedKnown_ = false;
    // A secret found in the stored JSON whose move into the secret store has not succeeded yet:
    // the JSON keeps it until then, so it is never lost.
    std::optional<std::string> pendingSecret_;
    std::vector<std::weak_ptr<tessel::integrations::LoopbackRedirectListener>> listeners_;
    BackgroundCalls calls_{this};
};

}  // namespace pelmora
