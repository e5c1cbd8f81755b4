#include <Semantic/SemanticController.h>

#include <TesselIntegrations/KeychainCredentialStore.h>
#include <TesselNet/URLSessionTransport.h>

#include <utility>

#include <Window/TaskTimer.h>

namespace pelmora {

namespace ti = tessel::integrations;

// ---- construction ----

SemanticController::SemanticController(QObject* parent) : SemanticController(Setup{}, parent) {}

SemanticController::SemanticController(Setup setup, QObject* parent)
    : QObject(parent),
      transport_(setup.transport ? std::move(setup.transport)
                                 : std::make_shared<tessel::net::URLSessionTransport>(
                                       tessel::net::URLSessionTransport::defaultUserAgent, maxConnectionsPerHost,
                                       requestTimeoutSeconds, true, tessel::net::HTTPAuthentication{})),
      credentials_(setup.credentials
                       ? std::move(setup.credentials)
                       : std::make_shared<ti::KeychainCredentialStore>(std::string(credentialServicePrefix))),
      timer_(setup.timer ? std::move(setup.timer) : SystemTaskTimer::shared()) {}

SemanticController::~SemanticController() = default;

// ---- observed state ----

void SemanticController::setSettings(Settings settings) {
    if (settings == settings_) return;
    settings_ = std::move(settings);
    emit settingsChanged();
}

void SemanticController::persist() {}

void SemanticController::setHasAPIKey(bool hasAPIKey) {
    if (hasAPIKey == hasAPIKey_) return;
    hasAPIKey_ = hasAPIKey;
    emit hasAPIKeyChanged();
}

void SemanticController::saveAPIKey(const std::string&) {}

void SemanticController::setStatus(std::optional<QString> status) {
    if (status == status_) return;
    status_ = std::move(status);
    emit statusChanged();
}

void SemanticController::setQuery(std::string query) {
    if (query == query_) return;
    query_ = std::move(query);
    emit queryChanged();
}

void SemanticController::setSearchLimit(std::int64_t limit) {
    if (limit == searchLimit_) return;
    searchLimit_ = limit;
    emit searchLimitChanged();
}

void SemanticController::setClusterThreshold(double threshold) {
    if (threshold == clusterThreshold_) return;
    clusterThreshold_ = threshold;
    emit clusterThresholdChanged();
}

void SemanticController::reset() {}

// ---- operations ----

void SemanticController::ensureEmbedded(Store, RowIndex, std::int64_t, const Done& done, std::stop_token) {
    if (done) done();
}

void SemanticController::search(Store, RowIndex, std::int64_t, const Done& done, std::stop_token) {
    if (done) done();
}

void SemanticController::cluster(Store, RowIndex, std::int64_t, const Done& done, std::stop_token) {
    if (done) done();
}

QString SemanticController::millisekunden(double) { return {}; }

QString SemanticController::beschreibe(const std::exception_ptr&) { return {}; }

std::string SemanticController::Settings::json() const { return {}; }

SemanticController::Settings SemanticController::Settings::decoded(std::string_view) { return {}; }

}  // namespace pelmora
