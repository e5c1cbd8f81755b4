#include "FakeService.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <TesselCore/Text.h>
#include <TesselNet/HTTPAuthentication.h>
#include <TesselNet/URLSessionTransport.h>

namespace tessel::integrations::test {

std::string dataFile(const std::string& name) {
    const std::string path = std::string(PELMORA_TEST_DATA_DIR) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing answer file " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

FakeAnswer FakeAnswer::file(const std::string& name, int status) {
    FakeAnswer answer;
    answer.status = status;
    answer.body = dataFile(name);
    return answer;
}

std::shared_ptr<net::HTTPTransport> loopbackTransport() {
    return std::make_shared<net::URLSessionTransport>(net::URLSessionTransport::defaultUserAgent, 8, 5.0, true,
                                                      net::HTTPAuthentication{});
}

net::HTTPResponse RecordingTransport::fetch(const net::HTTPRequest& request) {
    std::size_t count = 0;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        count = requests_.size();
    }
    net::HTTPResponse response = inner_->fetch(request);
    if (afterFetch) afterFetch(count);
    return response;
}

std::vector<net::HTTPRequest> RecordingTransport::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

FakeAnswer FakeAnswer::json(std::string body, int status) {
    FakeAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (core::text::lowercased(key) == core::text::lowercased(name)) return value;
    }
    return {};
}

FakeService::FakeService() {
    const auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest record;
        record.method = req.method;
        const std::size_t mark = req.target.find('?');
        record.path = req.target.substr(0, mark);
        if (mark != std::string::npos) record.query = req.target.substr(mark + 1);
        record.headers.insert(req.headers.begin(), req.headers.end());
        record.body = req.body;
        std::optional<FakeAnswer> answer;
        {
            std::lock_guard lock(mutex_);
            const auto turn = turns_.find({record.method, record.path});
            const auto found = answers_.find({record.method, record.path});
            if (turn != turns_.end() && !turn->second.empty()) {
                answer = std::move(turn->second.front());
                turn->second.pop_front();
            } else if (found != answers_.end()) {
                answer = found->second;
            }
            requests_.push_back(std::move(record));
        }
        if (!answer) {
            res.status = 404;
            return;
        }
        res.status = answer->status;
        for (const auto& [name, value] : answer->headers) res.set_header(name, value);
        res.set_content(answer->body, answer->contentType);
    };
    server_.server().Get(".*", handle);
    server_.server().Post(".*", handle);
    server_.start();
}

void FakeService::answer(const std::string& method, const std::string& path, FakeAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_.insert_or_assign({method, path}, std::move(answer));
}

void FakeService::answerInTurn(const std::string& method, const std::string& path, std::vector<FakeAnswer> answers) {
    std::lock_guard lock(mutex_);
    auto& queue = turns_[{method, path}];
    for (FakeAnswer& answer : answers) queue.push_back(std::move(answer));
}

std::vector<RecordedRequest> FakeService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace tessel::integrations::test
