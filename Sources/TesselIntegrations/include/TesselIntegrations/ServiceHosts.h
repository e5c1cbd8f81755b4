// Where the outside services live: one record of base addresses (scheme, host and, for a local
// server or a test's fake, a port), defaulting to the public hosts. Every client takes its base
// address from here and sets only the path and query, so a test aims a client at a loopback
// fake over plain HTTP by replacing one field.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include <TesselCore/NormalizedURL.h>

namespace tessel::integrations {

struct ServiceHosts {
    // OAuth: the browser's authorisation page, the token endpoint and the host of scope names.
    core::NormalizedURL accounts = publicHost("accounts.google.com");
    core::NormalizedURL oauthToken = publicHost("oauth2.googleapis.com");
    core::NormalizedURL scopes = publicHost("www.googleapis.com");
    // Search analytics and URL inspection.
    core::NormalizedURL searchConsole = publicHost("searchconsole.googleapis.com");
    core::NormalizedURL analyticsData = publicHost("analyticsdata.googleapis.com");
    core::NormalizedURL pageSpeedInsights = publicHost("pagespeedonline.googleapis.com");
    core::NormalizedURL chromeUXReport = publicHost("chromeuxreport.googleapis.com");
    core::NormalizedURL sheets = publicHost("sheets.googleapis.com");
    core::NormalizedURL greenWebFoundation = publicHost("api.thegreenwebfoundation.org");
    core::NormalizedURL openAI = publicHost("api.openai.com");
    core::NormalizedURL gemini = publicHost("generativelanguage.googleapis.com");
    core::NormalizedURL anthropic = publicHost("api.anthropic.com");
    // The user's local embedding server, over plain HTTP.
    core::NormalizedURL ollama = core::NormalizedURL{"http", "localhost", 11434, "/", std::nullopt};

    // An HTTPS base address with the path "/".
    static core::NormalizedURL publicHost(std::string host) {
        return core::NormalizedURL{"https", std::move(host), std::nullopt, "/", std::nullopt};
    }
    // The base address with `path` (beginning with "/") and `query` (already encoded) set.
    static core::NormalizedURL at(const core::NormalizedURL& base, std::string path,
                                  std::optional<std::string> query = std::nullopt) {
        core::NormalizedURL url = base;
        url.path = std::move(path);
        url.query = std::move(query);
        return url;
    }
};

// What a client needs besides its configuration: its service's base address (from
// ServiceHosts; tests aim it at a fake), the wall clock that judges token expiry (the system
// clock when empty), and the stop that ends a fetch between requests or while it waits for
// the limiter (the fetch then throws OperationCancelled).
struct ClientEnvironment {
    core::NormalizedURL baseURL;
    std::function<std::chrono::system_clock::time_point()> now;
    std::stop_token stop;
};

}  // namespace tessel::integrations
