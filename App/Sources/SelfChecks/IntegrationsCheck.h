// IntegrationsCheck: the "--integrations-check" mode. Without any network it checks the parts of
// the integrations that go wrong quietly: the consent address (PKCE, offline access, scope), that
// an API-key service has no OAuth configuration, the loopback receiver, saving and removing a
// credential, matching fetched Search Console rows to crawled rows, the clicks the review sort
// reads, the CSV rows, and what an expired token does.
//
// All outside traffic goes to a transport that answers every request at once with a canned body;
// credentials live in memory; the three coordinators are the in-memory kind, which reads the
// stored integration settings once and never writes them (nor the Secret Service).
//
// Lines go to standard error; no step stops the run. Progress lines come first, then "OK"
// (status 0) or one "FEHLGESCHLAGEN: " line per failure in the order found (status 1).
//
// Nothing blocks the GUI thread: the fetches answer through the event loop, and the check goes
// on from their end (isBusy falling back) to the next step.
//
// GUI thread only.
#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <TesselNet/HTTP.h>
#include <TesselStore/URLStore.h>

#include <Integrations/IntegrationsCoordinator.h>
#include <RenderService/DiagnosticLog.h>

namespace pelmora {

class IntegrationsCheck final : public QObject {
public:
    struct Options {
        // One line without its line feed; default: standard error, at once.
        renderservice::DiagnosticLog log;
        // The verdict; default: ModeExit::end.
        std::function<void(int status)> end;
        // Adjusts the setup of every coordinator the check makes (a test makes a double of it).
        std::function<void(IntegrationsCoordinator::Setup&)> adjustSetup;
    };

    static constexpr const char* clientID = "4711-pruefstand.apps.googleusercontent.com";
    static constexpr const char* property = "https://example.com/";

    explicit IntegrationsCheck(Options options, QObject* parent = nullptr);
    ~IntegrationsCheck() override;

    // Runs the steps; the verdict arrives through `end`, once.
    void start();
    const std::vector<std::string>& failures() const noexcept { return failures_; }

    // The mode: runs the check, prints its lines and ends the process.
    static void run();

    // The check's crawl: "/", "/produkte", "/kontakt" on example.com, rows 0, 1, 2.
    static std::shared_ptr<tessel::store::URLStore> store();
    // Two Search Console rows: www.example.com/produkte/ (412 clicks) and a page the crawl lacks.
    static std::string cannedAnswer();
    // Answers every request with status 200, JSON content type and `body`; never fails.
    static std::shared_ptr<tessel::net::HTTPTransport> fakeTransport(std::string body);

private:
    void checkAuthorizationURL();
    void checkAPIKeyService();
    void checkLoopback();
    void checkCredentials();
    void fetchWithValidToken();
    void judgeValidFetch();
    void fetchWithExpiredToken();
    void judgeExpiredFetch();
    void finish();

    std::unique_ptr<IntegrationsCoordinator> coordinator(const std::string& body);
    void saveSearchConsoleToken(const std::string& token, std::chrono::seconds fromNow);
    // Runs `next` once `coordinator` is idle again after a fetch.
    void whenIdle(IntegrationsCoordinator& coordinator, void (IntegrationsCheck::*next)());
    void fail(std::string text) { failures_.push_back(std::move(text)); }

    Options options_;
    std::shared_ptr<tessel::store::URLStore> store_;
    std::shared_ptr<tessel::integrations::InMemoryCredentialStore> credentials_;
    std::unique_ptr<IntegrationsCoordinator> first_;
    std::unique_ptr<IntegrationsCoordinator> second_;
    std::unique_ptr<IntegrationsCoordinator> third_;
    std::vector<std::string> failures_;
    bool ended_ = false;
};

}  // namespace pelmora
