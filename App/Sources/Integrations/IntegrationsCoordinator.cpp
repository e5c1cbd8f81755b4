// The coordinator's construction, its settings and their persistence, the credentials, the
// computation of the connected services and the wording of errors. Sign-in and fetches live in
// IntegrationsSignIn.cpp and IntegrationsFetches.cpp.
#include <Integrations/IntegrationsCoordinator.h>

#include <QDateTime>
#include <QDesktopServices>
#include <QTimeZone>

#include <cmath>

#include <TesselCore/JSONFields.h>
#include <TesselCore/Text.h>
#include <TesselEngine/CrawlConfiguration.h>
#include <TesselIntegrations/IntegrationError.h>
#include <TesselIntegrations/KeychainCredentialStore.h>
#include <TesselIntegrations/LoopbackRedirectListener.h>
#include <TesselIntegrations/OAuthFlow.h>
#include <TesselNet/URLSessionTransport.h>

#include <Common/FailureText.h>
#include <Common/JSONWriter.h>
#include <Common/Preferences.h>
#include <CrawlSettings/SecretBackend.h>
#include <Common/TaskTimer.h>

namespace pelmora {

namespace ti = tessel::integrations;

namespace {

const char* const settingsWhat = "Anbindungseinstellungen";

// The length is passed explicitly because a string_view need not end in a null byte.
QString fromStd(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The day is taken in UTC whatever the local zone: half past midnight in Berlin still belongs to
// the day before.
std::string utcDay(std::chrono::system_clock::time_point moment) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

// The non-empty text of a top-level "clientSecret" member of stored settings JSON, read as
// leniently as the rest of the value may be broken.
std::optional<std::string> storedClientSecret(const QByteArray& bytes) {
    // With exceptions switched off, broken JSON gives a discarded value, which is no object and so
    // ends in "none" below.
    const nlohmann::json json =
        nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto found = json.find("clientSecret");
    if (found == json.end() || !found->is_string()) return std::nullopt;
    std::string secret = found->get<std::string>();
    // An empty member counts as absent. Passed on, it would reach writeClientSecret() as an empty
    // text, which clears the item in the secret store.
    if (secret.empty()) return std::nullopt;
    return secret;
}

// The stored JSON without its "clientSecret" member, other members as they were.
QByteArray withoutClientSecret(const QByteArray& bytes) {
    nlohmann::json json = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    // Bytes that are not a JSON object come back untouched, so nothing is lost by calling this on
    // a broken value.
    if (!json.is_object()) return bytes;
    json.erase("clientSecret");
    // The replace handler keeps dump() from throwing on text that is not valid UTF-8.
    const std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// ---- construction ----

IntegrationsCoordinator::Setup IntegrationsCoordinator::windowSetup() {
    // Only the kind and the credential store are set here; the constructor fills in transport,
    // timer, clock and client-secret backend for whatever a Setup leaves empty.
    Setup setup;
    setup.kind = Kind::persistent;
    setup.credentials = std::make_shared<ti::KeychainCredentialStore>(std::string(credentialServicePrefix));
    return setup;
}

IntegrationsCoordinator::IntegrationsCoordinator(Setup setup, QObject* parent)
    : QObject(parent),
      data_(this),
      kind_(setup.kind),
      credentials_(setup.credentials ? std::move(setup.credentials) : std::make_shared<ti::InMemoryCredentialStore>()),
      rateLimiter_(std::make_shared<ti::RateLimiter>(ti::RateLimiter::Configuration{maxRequests, rateWindow})),
      clientSecrets_(std::move(setup.clientSecrets)),
      hosts_(std::move(setup.hosts)),
      timer_(setup.timer ? std::move(setup.timer) : SystemTaskTimer::shared()),
      failureLog_(std::move(setup.failureLog)),
      openBrowser_([](const QUrl& url) { (void)QDesktopServices::openUrl(url); }),
      now_(setup.now ? std::move(setup.now) : [] { return std::chrono::system_clock::now(); }),
      matching_(std::move(setup.matching)) {
    // 2. the transport every client of this coordinator shares
    transport_ = setup.transport ? std::move(setup.transport)
                                 : std::make_shared<tessel::net::URLSessionTransport>(
                                       tessel::engine::CrawlConfiguration::defaultUserAgent, maxConnectionsPerHost,
                                       requestTimeoutSeconds, true, tessel::net::HTTPAuthentication{});
    // This must precede loadSettings(), which may write a migrated secret at once. The in-memory
    // kind may keep a null backend: persist() returns early for it, and loadSettings() marks its
    // secret as known, so loadSecrets() does not look it up.
    if (kind_ == Kind::persistent && !clientSecrets_) clientSecrets_ = std::make_shared<SecretServiceBackend>();
    // 3. - 5. The secret store is asked only when a secret is first wanted (loadSecrets).
    loadSettings();
}

IntegrationsCoordinator::~IntegrationsCoordinator() {
    // A sign-in waiting for the browser would hold its worker until the time-out.
    for (const auto& weak : listeners_) {
        // The list holds weak references, so a listener whose sign-in has already ended is simply
        // passed over.
        if (const auto listener = weak.lock()) listener->stop();
    }
}

// ---- observed state ----

void IntegrationsCoordinator::setSettings(Settings settings) {
    // Compared before the move below overwrites the old settings. persist() runs even for equal
    // settings, which gives a client secret that failed to be stored another try; only the signal
    // depends on a change.
    const bool changed = settings != settings_;
    settings_ = std::move(settings);
    persist();
    if (changed) emit settingsChanged();
}

void IntegrationsCoordinator::setStatus(std::optional<QString> status) {
    // The status holds one text, and a later one replaces it. Setting the same text again emits
    // nothing.
    if (status == status_) return;
    status_ = std::move(status);
    emit statusChanged();
}

void IntegrationsCoordinator::setBusy(bool busy) {
    if (busy == isBusy_) return;
    isBusy_ = busy;
    emit isBusyChanged();
}

void IntegrationsCoordinator::setAuthorized(Services services) {
    if (services == authorized_) return;
    authorized_ = std::move(services);
    emit authorizedChanged();
}

// ---- settings ----

void IntegrationsCoordinator::loadSettings() {
    // Runs inside the constructor, before anyone can connect to the signals, so a message set here
    // is found by reading the status. The order matters: rescue an old secret from the JSON,
    // decode the settings, then fill in the period.
    Preferences preferences;
    const QString& key = Preferences::integrationsSettingsKey;
    std::optional<QString> keychainFailure;
    std::optional<std::string> migrated;

    // 4. first, so that a value set aside below no longer holds the secret once it is safe
    if (kind_ == Kind::persistent) {
        if (const std::optional<QByteArray> stored = preferences.bytes(key)) {
            // The secret is taken from the raw bytes, so it survives even when the five settings
            // beside it cannot be decoded.
            migrated = storedClientSecret(*stored);
            if (migrated) {
                // The member leaves the JSON only after the secret store has proved that it holds
                // the text. Otherwise pendingSecret_ makes persist() write it back into the JSON,
                // so that it is still there at the next start.
                if (writeClientSecret(*migrated)) {
                    preferences.setBytes(key, withoutClientSecret(*stored));
                } else {
                    pendingSecret_ = migrated;
                    keychainFailure = QStringLiteral("Schlüsselbund: Das Client-Secret liess sich nicht speichern.");
                }
            }
        }
    }

    // 3. the five stored texts; anything unreadable starts empty
    std::optional<QString> notice;
    std::optional<Settings> stored;
    if (kind_ == Kind::persistent) {
        stored = preferences.decodeOrSetAside(key, &IntegrationsCoordinator::decodeSettings,
                                              QString::fromUtf8(settingsWhat), notice);
    } else if (const std::optional<QByteArray> bytes = preferences.bytes(key)) {
        // The in-memory kind writes nothing, a set-aside copy included.
        try {
            stored = decodeSettings(std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())));
        } catch (const std::exception&) {
            stored.reset();
        }
    }
    // decodeSettings() does not fill the client secret, so it is still missing here unless the
    // migration below supplies it or loadSecrets() reads it later.
    settings_ = stored.value_or(Settings{});
    // The in-memory kind never reads the item; a migrated secret is known without reading it.
    clientSecretKnown_ = kind_ != Kind::persistent || migrated.has_value();
    if (kind_ == Kind::persistent && migrated) {
        settings_.clientSecret = *migrated;
        // After a successful migration storedClientSecret_ equals the secret, and persist() only
        // rewrites the JSON. After a failed one they differ, so persist() tries the secret store
        // once more.
        persist();  // the JSON without the member, or with it while the secret is not stored
    }
    if (notice) setStatus(notice);
    // Set after the notice on purpose of order: when both exist, the failed secret is the message
    // that remains.
    if (keychainFailure) setStatus(keychainFailure);

    // 5.
    applyDefaultPeriod();
}

void IntegrationsCoordinator::applyDefaultPeriod() {
    // Both dates must be present to be kept. If either is empty, both are replaced by the span of
    // defaultPeriod that ends on the current UTC day.
    if (!settings_.startDate.empty() && !settings_.endDate.empty()) return;
    const auto now = now_();
    Settings next = settings_;
    next.endDate = utcDay(now);
    // Each call stores and announces by itself, so the new end date is saved for a moment beside
    // the old start date.
    setSettings(next);
    next.startDate = utcDay(now - defaultPeriod);
    setSettings(next);
}

void IntegrationsCoordinator::persist() {
    if (kind_ != Kind::persistent) return;
    Preferences preferences;
    // The JSON is written first and carries a pending secret along, so a failure of the secret
    // store further down cannot lose it.
    const std::string json = encodeSettings(settings_, pendingSecret_);
    preferences.setBytes(Preferences::integrationsSettingsKey,
                         QByteArray(json.data(), static_cast<qsizetype>(json.size())));
    // Skips the secret store when it already holds this text. Before loadSecrets() has run both
    // sides are empty, so saving other settings, such as the default period, neither reads nor
    // deletes the stored item.
    if (settings_.clientSecret == storedClientSecret_) return;
    if (!writeClientSecret(settings_.clientSecret)) {
        setStatus(QStringLiteral("Schlüsselbund: Das Client-Secret liess sich nicht ") +
                  (settings_.clientSecret.empty() ? QStringLiteral("löschen.") : QStringLiteral("speichern.")));
        // storedClientSecret_ keeps its old value after a failure, so the next persist() sees the
        // difference again and repeats the attempt. The entered secret stays in settings_
        // meanwhile.
        return;
    }
    if (pendingSecret_) {
        // The secret from the old JSON is no longer needed there: it is stored, or replaced.
        pendingSecret_.reset();
        // Written a second time because the JSON above still contained the pending member.
        const std::string clean = encodeSettings(settings_, std::nullopt);
        preferences.setBytes(Preferences::integrationsSettingsKey,
                             QByteArray(clean.data(), static_cast<qsizetype>(clean.size())));
    }
}

bool IntegrationsCoordinator::writeClientSecret(const std::string& secret) {
    const std::string service(clientSecretService);
    const std::string account(clientSecretAccount);
    // The backend reports no failure: what it holds afterwards decides.
    if (secret.empty()) {
        clientSecrets_->clear(service, account);
    } else {
        clientSecrets_->store(service, account, secret);
    }
    const std::optional<std::string> now = clientSecrets_->lookup(service, account);
    // Clearing succeeded when nothing is found any more, storing when exactly the same text comes
    // back. A lookup without a result compares unequal to the secret and so counts as a failure.
    const bool stored = secret.empty() ? !now.has_value() : now == secret;
    if (stored) {
        // Changed only on proven success, because persist() relies on this copy to decide whether
        // the secret store needs a write.
        storedClientSecret_ = secret;
        clientSecretKnown_ = true;
    }
    return stored;
}

std::string IntegrationsCoordinator::encodeSettings(const Settings& settings,
                                                    const std::optional<std::string>& pendingSecret) {
    // The client secret in `settings` is deliberately not written; only a pending one from the old
    // JSON is. Member names must match those read by decodeSettings(), or saved settings would not
    // load again.
    JSONWriter writer(JSONWriter::Style::compact);
    writer.beginObject();
    writer.member("clientID", settings.clientID);
    writer.member("searchConsoleProperty", settings.searchConsoleProperty);
    writer.member("analyticsPropertyID", settings.analyticsPropertyID);
    writer.member("startDate", settings.startDate);
    writer.member("endDate", settings.endDate);
    if (pendingSecret) writer.member("clientSecret", *pendingSecret);
    writer.endObject();
    return writer.take();
}

IntegrationsCoordinator::Settings IntegrationsCoordinator::decodeSettings(std::string_view json) {
    // A "clientSecret" member is ignored here, as loadSettings() picks it up separately.
    // Exceptions thrown on bad input are for the caller to handle.
    const nlohmann::json value = tessel::core::parseUserJSON(json);
    const tessel::core::JSONFields fields(value, "");
    Settings settings;
    settings.clientID = fields.requireString("clientID");
    settings.searchConsoleProperty = fields.requireString("searchConsoleProperty");
    settings.analyticsPropertyID = fields.requireString("analyticsPropertyID");
    settings.startDate = fields.requireString("startDate");
    settings.endDate = fields.requireString("endDate");
    return settings;
}

// ---- credentials ----

void IntegrationsCoordinator::saveAPIKey(const std::string& key, IntegrationService service) {
    // Pasted keys often bring a line break along. A key of blanks alone becomes empty and takes
    // the delete branch below.
    const std::string_view trimmed = tessel::core::text::trimBlanksAndNewlines(key);
    const QString name = displayName(service);
    try {
        if (!trimmed.empty()) {
            credentials_->save(ti::IntegrationCredential::apiKey(std::string(trimmed)), service);
            setStatus(QStringLiteral("Schlüssel für ") + name + QStringLiteral(" im Schlüsselbund abgelegt."));
        } else {
            credentials_->remove(service);
            setStatus(QStringLiteral("Schlüssel für ") + name + QStringLiteral(" gelöscht."));
        }
    } catch (const std::exception& error) {
        setStatus(QStringLiteral("Schlüsselbund: ") + QString::fromUtf8(error.what()));
        // Leaves the connected services as they were, since the store reported that the change did
        // not go through.
        return;
    }
    refreshAuthorized();
}

void IntegrationsCoordinator::signOut(IntegrationService service) {
    // Removal comes first and the message after it, so "abgemeldet" is not shown when the store
    // throws.
    try {
        credentials_->remove(service);
    } catch (const std::exception& error) {
        setStatus(QStringLiteral("Schlüsselbund: ") + QString::fromUtf8(error.what()));
        return;
    }
    setStatus(displayName(service) + QStringLiteral(": abgemeldet."));
    refreshAuthorized();
}

void IntegrationsCoordinator::loadSecrets() {
    if (!clientSecretKnown_) {
        // Set before the lookup and the signal, so the secret store is asked once and a slot that
        // calls loadSecrets() again does not start a second read.
        clientSecretKnown_ = true;
        const std::optional<std::string> secret =
            clientSecrets_->lookup(std::string(clientSecretService), std::string(clientSecretAccount));
        // The cleaned text goes into both storedClientSecret_ and settings_, so the next persist()
        // finds them equal and does not write the secret back.
        storedClientSecret_ = secret ? tessel::core::text::decodeUTF8Lossy(*secret) : std::string();
        if (settings_.clientSecret != storedClientSecret_) {
            settings_.clientSecret = storedClientSecret_;
            // Emitted directly instead of through setSettings(), because a value just read from
            // the store needs no saving.
            emit settingsChanged();
        }
    }
    if (!authorizedKnown_) refreshAuthorized();
}

void IntegrationsCoordinator::refreshAuthorized() {
    authorizedKnown_ = true;
    Services services;
    for (const IntegrationService service : ti::IntegrationServices::allCases) {
        // The try block sits inside the loop, so one service whose credential cannot be read does
        // not hide the others.
        try {
            if (credentials_->load(service)) services.insert(service);
        } catch (...) {
            // A store that cannot answer: the service counts as not connected.
        }
    }
    // The set is built completely before it is handed over, so observers get one signal at most
    // and no half-filled state.
    setAuthorized(std::move(services));
}

// ---- texts ----

QString IntegrationsCoordinator::displayName(IntegrationService service) {
    switch (service) {
        case IntegrationService::searchConsole: return QStringLiteral("Search Console");
        case IntegrationService::pageSpeedInsights: return QStringLiteral("PageSpeed Insights");
        case IntegrationService::chromeUXReport: return QStringLiteral("Chrome UX Report");
        case IntegrationService::analytics: return QStringLiteral("Google Analytics 4");
        case IntegrationService::backlinks: return QStringLiteral("Backlink-Anbieter");
        case IntegrationService::sheets: return QStringLiteral("Google Sheets");
    }
    // Reached only for a value outside the cases above. Without a default label the compiler can
    // warn when a new service is missing from the switch.
    return fromStd(ti::IntegrationServices::rawValue(service));
}

QString IntegrationsCoordinator::beschreibe(const std::exception_ptr& error) {
    // The hint begins with a blank so that it can follow a finished sentence directly.
    return integrationFailureText(error, QStringLiteral(" Neu anmelden hilft."));
}

}  // namespace pelmora
