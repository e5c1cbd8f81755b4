/*
 * Runs the integrations against canned answers and collects every deviation as a failure text. The
 * first four checks finish inside start; the two fetches are then chained through the event loop,
 * where each judging step runs once its coordinator is idle and the last one delivers the verdict.
 * All steps share one crawl and one in-memory credential store, which must exist before the first
 * coordinator is made. Each fetch gets its own coordinator, so the results of the valid token
 * cannot show up in the test of the expired one.
 */
#include <SelfChecks/IntegrationsCheck.h>

#include <QMetaObject>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include <TesselCore/SipHash13.h>
#include <TesselIntegrations/LoopbackRedirectListener.h>
#include <TesselIntegrations/OAuthFlow.h>

#include <ModeRegistry.h>

namespace pelmora {

namespace ti = tessel::integrations;
using tessel::store::URLID;
using tessel::store::URLStore;

namespace {

using Service = ti::IntegrationService;

// Answers at once, without I/O, whatever was asked.
class FakeTransport final : public tessel::net::HTTPTransport {
public:
    explicit FakeTransport(std::string body) : body_(std::move(body)) {}

    // Copies the body into each response, so one transport can answer repeated requests alike.
    tessel::net::HTTPResponse fetch(const tessel::net::HTTPRequest&) override {
        tessel::net::HTTPResponse response;
        response.status = 200;
        response.headers = {{"content-type", "application/json"}};
        response.body.assign(body_.begin(), body_.end());
        return response;
    }

private:
    std::string body_;
};

// A number as a list of values prints it: 412.0, 0.045.
std::string numberText(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // to_chars writes the shortest text that reads back as the same value, so 412 comes out as
    // "412" and gets ".0", while 0.045 already has a point. An exponent form such as 1e+22 is left
    // alone, and the finite test keeps "inf" and "nan" from becoming "inf.0" and "nan.0".
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// [["a", "b"], ["c"]]
std::string listText(const std::vector<std::vector<std::string>>& rows) {
    std::string out = "[";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r > 0) out += ", ";
        out += "[";
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (c > 0) out += ", ";
            out += quoted(rows[r][c]);
        }
        out += "]";
    }
    return out + "]";
}

// The placeholder is for printing only; a test for a missing status has to ask the coordinator
// itself.
std::string statusText(const IntegrationsCoordinator& coordinator) {
    return coordinator.status() ? coordinator.status()->toStdString() : std::string("(keiner)");
}

}  // namespace

// ---- fixed pieces ----

std::shared_ptr<URLStore> IntegrationsCheck::store() {
    // The order of the paths matters: judgeValidFetch expects /produkte as the second row, ID 1.
    auto store = std::make_shared<URLStore>();
    for (const char* path : {"/", "/produkte", "/kontakt"}) {
        URLStore::Incoming row;
        row.urlHash = tessel::core::SipHash13::hash(path);
        row.host = "example.com";
        row.path = path;
        row.title = "T";
        row.h1 = "H";
        row.contentType = "text/html";
        row.statusCode = 200;
        row.contentLength = 100;
        row.responseTimeMS = 10;
        row.wordCount = 10;
        store->append(row);
    }
    return store;
}

std::string IntegrationsCheck::cannedAnswer() {
    return R"({"rows":[)"
           R"({"keys":["https://www.example.com/produkte/"],"clicks":412,"impressions":9100,"ctr":0.045,"position":8.3},)"
           R"({"keys":["https://www.example.com/gibt-es-nicht"],"clicks":7,"impressions":80,"ctr":0.08,"position":30.0})"
           R"(]})";
}

std::shared_ptr<tessel::net::HTTPTransport> IntegrationsCheck::fakeTransport(std::string body) {
    return std::make_shared<FakeTransport>(std::move(body));
}

// ---- the run ----

IntegrationsCheck::IntegrationsCheck(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    // With both defaults filled in here, the steps call log and end without testing them.
    // adjustSetup may stay empty and is tested before its use.
    if (!options_.log) options_.log = renderservice::logToStandardError;
    if (!options_.end) options_.end = [](int status) { ModeExit::end(status); };
}

IntegrationsCheck::~IntegrationsCheck() = default;

// On the heap because start returns while the fetches are still waiting for the event loop; a
// local object would be gone before they are judged.
void IntegrationsCheck::run() {
    // Lives until the process ends.
    auto* check = new IntegrationsCheck(Options{});
    check->start();
}

// The order is binding in two places: the store is built before the fetches use it, and
// checkCredentials creates the credential store that later coordinators share. The verdict is
// normally still open when this returns.
void IntegrationsCheck::start() {
    // 1.
    store_ = store();
    // 2. - 5. answer at once
    checkAuthorizationURL();
    checkAPIKeyService();
    checkLoopback();
    checkCredentials();
    // 6. - 8. go on through the event loop
    fetchWithValidToken();
}

// Makes a coordinator on the shared credentials with its own canned answer. The adjustment runs
// last, so it can replace anything set here.
std::unique_ptr<IntegrationsCoordinator> IntegrationsCheck::coordinator(const std::string& body) {
    IntegrationsCoordinator::Setup setup;
    setup.kind = IntegrationsCoordinator::Kind::inMemory;
    setup.credentials = credentials_;
    setup.transport = fakeTransport(body);
    if (options_.adjustSetup) options_.adjustSetup(setup);
    return std::make_unique<IntegrationsCoordinator>(std::move(setup));
}

void IntegrationsCheck::checkAuthorizationURL() {
    const auto config = ti::OAuthFlow::Configuration::google(clientID, std::nullopt, Service::searchConsole);
    if (!config) {
        fail("Für Search Console kam keine OAuth-Konfiguration zustande");
        return;
    }
    const ti::OAuthFlow flow(*config, fakeTransport("{}"));
    // The redirect address is just a value to build the consent address from; no receiver listens
    // there in this step.
    const ti::OAuthFlow::AuthorizationRequest request = flow.authorizationURL("http://127.0.0.1:1/callback");
    // The address is percent-encoded ASCII: bytes are characters.
    options_.log("Anmelde-URL: " + request.url.substr(0, 120) + "…");
    // Cuts "4711-pruefstand.apps.googleusercontent.com" at its first dot, leaving
    // "4711-pruefstand".
    const std::string firstLabel = std::string(clientID).substr(0, std::string(clientID).find('.'));
    // The scope is searched by its last part only, because the colon and slashes of a full scope
    // address would appear percent-encoded.
    for (const std::string& fragment :
         {"client_id=" + firstLabel, std::string("code_challenge="), std::string("code_challenge_method=S256"),
          std::string("webmasters.readonly"), std::string("access_type=offline")}) {
        if (request.url.find(fragment) == std::string::npos) fail("In der Anmelde-URL fehlt „" + fragment + "\"");
    }
    // RFC 7636 asks for 43 to 128 characters.
    if (request.session.codeVerifier.size() <= 42) {
        fail("Der code_verifier ist kürzer als RFC 7636 erlaubt: " +
             std::to_string(request.session.codeVerifier.size()));
    }
}

void IntegrationsCheck::checkAPIKeyService() {
    // Here an empty optional is the good outcome, the reverse of the Search Console case above.
    if (ti::OAuthFlow::Configuration::google(clientID, std::nullopt, Service::pageSpeedInsights)) {
        fail("PageSpeed Insights bekam eine OAuth-Konfiguration, obwohl es über einen API-Schlüssel läuft");
    }
}

void IntegrationsCheck::checkLoopback() {
    // Binding returns at once; only the wait for a browser would block, and the check never waits.
    ti::LoopbackRedirectListener listener;
    // If start throws there is no port or address worth judging, so this step ends, but the run
    // goes on with the next one.
    try {
        listener.start();
    } catch (const std::exception& error) {
        fail(std::string("Der Loopback-Empfänger startete nicht: ") + error.what());
        return;
    }
    const std::uint16_t port = listener.port();
    const std::string redirect = listener.redirectURI();
    options_.log("Loopback: " + redirect);
    // A bound receiver has a real port number; 0 would mean that none was assigned.
    if (port == 0) fail("Der Loopback-Empfänger bekam keinen Port");
    if (!redirect.starts_with("http://localhost:")) fail("Die Redirect-URI zeigt nicht auf den Loopback: " + redirect);
    listener.stop();
}

void IntegrationsCheck::checkCredentials() {
    // This one store serves all three coordinators, and the tokens for the fetches are later saved
    // straight into it.
    credentials_ = std::make_shared<ti::InMemoryCredentialStore>();
    first_ = coordinator("{}");
    first_->saveAPIKey("wortproben-907", Service::pageSpeedInsights);
    if (!first_->authorized().contains(Service::pageSpeedInsights)) {
        fail("Nach dem Sichern eines API-Schlüssels gilt der Dienst nicht als angemeldet");
    }
    // Signing out is tested on the key just saved, so the second test has meaning only if the
    // first one passed.
    first_->signOut(Service::pageSpeedInsights);
    if (first_->authorized().contains(Service::pageSpeedInsights)) {
        fail("Nach dem Abmelden gilt der Dienst weiter als angemeldet");
    }
}

// Stores a Search Console token that expires `fromNow` after the present moment: 3600 seconds give
// one valid for another hour, -3600 one that expired an hour ago. A failed save is not recorded
// here.
void IntegrationsCheck::saveSearchConsoleToken(const std::string& token, std::chrono::seconds fromNow) {
    try {
        credentials_->save(
            ti::IntegrationCredential::oauth({token, std::nullopt, std::chrono::system_clock::now() + fromNow}),
            Service::searchConsole);
    } catch (const std::exception&) {
        // The fetch below shows what is missing.
    }
}

// Call this right after starting the fetch. If the coordinator is idle already, `next` is queued
// rather than called, so it does not run inside the step that is still executing. Otherwise it
// waits for the busy flag to fall and then runs once. The coordinator must stay alive until then,
// since the handler refers to it.
void IntegrationsCheck::whenIdle(IntegrationsCoordinator& coordinator, void (IntegrationsCheck::*next)()) {
    if (!coordinator.isBusy()) {
        QMetaObject::invokeMethod(
            this, [this, next] { (this->*next)(); }, Qt::QueuedConnection);
        return;
    }
    // The handler has to cut its own connection, but that handle exists only after connect
    // returns. Handler and function therefore share it through a pointer, which is filled by the
    // assignment.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection =
        connect(&coordinator, &IntegrationsCoordinator::isBusyChanged, this, [this, &coordinator, next, connection] {
            // The signal reports changes in both directions; only the one to idle counts.
            if (coordinator.isBusy()) return;
            // Cut before `next` runs, so a later busy phase of this coordinator cannot start the
            // step a second time.
            disconnect(*connection);
            (this->*next)();
        });
}

// The property and the token have to be in place before fetchAll. The token is saved directly into
// the shared store, past the coordinator, so refreshAuthorized follows to make it look again.
void IntegrationsCheck::fetchWithValidToken() {
    second_ = coordinator(cannedAnswer());
    IntegrationsCoordinator::Settings settings = second_->settings();
    settings.searchConsoleProperty = property;
    second_->setSettings(settings);
    saveSearchConsoleToken("pruef-token-gueltig", std::chrono::seconds(3600));
    second_->refreshAuthorized();
    second_->fetchAll(store_);
    whenIdle(*second_, &IntegrationsCheck::judgeValidFetch);
}

void IntegrationsCheck::judgeValidFetch() {
    const IntegrationDataStore& data = second_->data();
    options_.log("Status: " + statusText(*second_));
    options_.log("Zugeordnet: " + std::to_string(data.searchConsole().size()) +
                 ", ohne Zeile: " + std::to_string(data.unmatchedSearchConsole()));

    // Row 1 of the check's crawl, counted from 0.
    const URLID produkte{1};
    const auto found = data.searchConsole().find(produkte);
    if (found == data.searchConsole().end() || found->second.clicks != 412) {
        std::vector<std::pair<URLID, double>> entries;
        for (const auto& [id, row] : data.searchConsole()) entries.emplace_back(id, row.clicks);
        // Ordered by row, so the failure text does not depend on the container's iteration order.
        // Clicks that landed on the wrong page would read [("/kontakt", 412.0)].
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.first.rawValue < b.first.rawValue; });
        std::string listed = "[";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i > 0) listed += ", ";
            listed += "(" + quoted(store_->path(entries[i].first)) + ", " + numberText(entries[i].second) + ")";
        }
        fail("Die 412 Klicks landeten nicht auf /produkte, sondern: " + listed + "]");
    }
    // This is the page /gibt-es-nicht of the canned answer; 0 would mean it was given to some row
    // or dropped without being counted.
    if (data.unmatchedSearchConsole() != 1) {
        fail("Genau eine URL sollte keiner Zeile zuzuordnen sein, es waren " +
             std::to_string(data.unmatchedSearchConsole()));
    }
    // Reads the same number through the accessor, so a fault there shows even when the table
    // itself is right.
    const std::optional<double> clicks = data.clicks(produkte);
    if (!clicks || *clicks != 412)
        fail("clicks(_:) — die Naht für die Review-Sortierung — liefert nicht denselben Wert");

    const IntegrationDataStore::Export exported = data.exportRows(*store_);
    const bool exportFits = !exported.columns.empty() && exported.columns.front() == "URL" &&
                            exported.rows.size() == 1 && !exported.rows[0].empty() &&
                            exported.rows[0][0] == "https://example.com/produkte";
    if (!exportFits) fail("Der CSV-Export passt nicht zum Ergebnis: " + listText(exported.rows));

    // Started from here rather than from start, so the second fetch begins only after the first
    // has been judged, and the failures keep their order.
    fetchWithExpiredToken();
}

void IntegrationsCheck::fetchWithExpiredToken() {
    saveSearchConsoleToken("pruef-token-abgelaufen", std::chrono::seconds(-3600));
    // Goes into its own member instead of replacing second_: this step can run inside a signal
    // that second_ is still emitting, and destroying the sender there would pull it away from
    // under its own call.
    third_ = coordinator(cannedAnswer());
    IntegrationsCoordinator::Settings settings = third_->settings();
    settings.searchConsoleProperty = property;
    third_->setSettings(settings);
    third_->refreshAuthorized();
    third_->fetchAll(store_);
    whenIdle(*third_, &IntegrationsCheck::judgeExpiredFetch);
}

void IntegrationsCheck::judgeExpiredFetch() {
    const std::string status = statusText(*third_);
    options_.log("Abgelaufen: " + status);
    // Asks the status itself rather than the printed text, so a missing status is a failure as
    // well.
    if (!third_->status() || !third_->status()->contains(QStringLiteral("Neu anmelden"))) {
        fail("Ein abgelaufenes Token führt nicht zu einem Hinweis aufs Neuanmelden: " + status);
    }
    // The coordinator is new, so whatever data it holds can only have come in with the expired
    // token.
    if (!third_->data().searchConsole().empty()) fail("Mit abgelaufenem Token kamen trotzdem Daten an");
    finish();
}

void IntegrationsCheck::finish() {
    // Keeps the verdict to a single delivery, even if this is reached again.
    if (ended_) return;
    ended_ = true;
    // The verdict prints the closing lines through the same log as the progress lines and yields
    // the status handed to end.
    options_.end(renderservice::verdict(failures_, options_.log));
}

}  // namespace pelmora
