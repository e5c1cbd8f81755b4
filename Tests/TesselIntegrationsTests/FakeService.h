// A fake outside service on a loopback HTTP server: it records every request (method, raw path
// and query, headers, body) and answers each method and path from a script, usually with an
// answer file from this folder's data/ in the service's documented shape. Clients reach it by
// taking a base address from ServiceHosts and replacing that one field with base().
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <TesselCore/NormalizedURL.h>

#include "../TesselNetTests/Support.h"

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

}  // namespace tessel::integrations::test
