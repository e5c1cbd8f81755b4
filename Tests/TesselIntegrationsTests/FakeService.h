// A fake outside service on a loopback HTTP server: it records every request (method, raw path
// and query, headers, body) and answers each method and path from a script, usually with an
// answer file from this folder's data/ in the service's documented shape. Clients reach it by
// taking a base address from ServiceHosts and replacing that one field with base().
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselIntegrations/CoreWebVitals.h>
#include <TesselIntegrations/CredentialStore.h>
#include <TesselNet/HTTP.h>

#include <gtest/gtest.h>

#include "../TesselNetTests/Support.h"

namespace tessel::integrations {

// Failure messages name the case.
inline void PrintTo(const CoreWebVitalsCategory& category, std::ostream* out) { *out << category.description(); }

}  // namespace tessel::integrations

namespace tessel::integrations::test {

struct RecordedRequest {
    std::string method;
    std::string path;                                 // as sent, still percent-encoded
    std::optional<std::string> query;                 // as sent, without "?"
    std::multimap<std::string, std::string> headers;  // names as sent
    std::string body;

    // The first value of a header, compared without regard to letter case; empty when absent.
    std::string header(const std::string& name) const;
};

struct FakeAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::map<std::string, std::string> headers;

    // The bytes of data/<name>.
    static FakeAnswer file(const std::string& name, int status = 200);
    // The given body text.
    static FakeAnswer json(std::string body, int status = 200);
};

class FakeService {
public:
    FakeService();

    // Answers `method` ("GET", "POST") on `path` (raw, without query) from now on; a request
    // without a scripted answer gets 404 with an empty body.
    void answer(const std::string& method, const std::string& path, FakeAnswer answer);
    // Answers the next requests of `method` on `path` with `answers` one after another (pages
    // of a paged call); once they are used up, answer() decides again.
    void answerInTurn(const std::string& method, const std::string& path, std::vector<FakeAnswer> answers);

    // http://127.0.0.1:<port>/, to stand in a ServiceHosts field.
    core::NormalizedURL base() const { return server_.url("/"); }
    std::vector<RecordedRequest> requests() const;

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, FakeAnswer> answers_;
    std::map<std::pair<std::string, std::string>, std::deque<FakeAnswer>> turns_;
    std::vector<RecordedRequest> requests_;
    net::test::LoopbackServer server_;
};

// The text of data/<name>.
std::string dataFile(const std::string& name);

// The system transport as the clients get it, with a short time-out.
std::shared_ptr<net::HTTPTransport> loopbackTransport();

// The system transport, keeping every request as the client built it (fields the wire does not
// show, such as the body cap); `afterFetch` runs after each answer with the number of requests
// so far.
class RecordingTransport final : public net::HTTPTransport {
public:
    net::HTTPResponse fetch(const net::HTTPRequest& request) override;
    std::vector<net::HTTPRequest> requests() const;
    std::function<void(std::size_t)> afterFetch;

private:
    std::shared_ptr<net::HTTPTransport> inner_ = loopbackTransport();
    mutable std::mutex mutex_;
    std::vector<net::HTTPRequest> requests_;
};

// A credential store whose every call fails as the secret store would.
class FailingCredentialStore final : public CredentialStore {
public:
    void save(const IntegrationCredential&, IntegrationService) override { throw error(); }
    std::optional<IntegrationCredential> load(IntegrationService) override { throw error(); }
    void remove(IntegrationService) override { throw error(); }
    static CredentialStoreError error() { return CredentialStoreError::keychain(-2, "locked"); }
};

// The exception of type E that `work` throws; a failed expectation when it throws none.
template <class E, class Work>
std::optional<E> thrown(Work&& work) {
    try {
        work();
    } catch (const E& error) {
        return error;
    }
    ADD_FAILURE() << "nothing thrown";
    return std::nullopt;
}

}  // namespace tessel::integrations::test
