// A counting stand-in for the embedding services, in process: it answers every request in the
// shape of the service it was sent to (OpenAI's "data" for a path ending in /v1/embeddings,
// Ollama's "embeddings" otherwise) with the vector the script gives for the input text, records
// each request, and can fail one request by number or hold one back until released. Shared by
// the semantic controller's tests and its benchmark; no network is touched.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <TesselNet/HTTP.h>

namespace pelmora::testing {

class ScriptedEmbeddingTransport final : public tessel::net::HTTPTransport {
public:
    struct Recorded {
        std::string url;
        std::string authorization;  // the "Authorization" header; empty when absent
        std::string model;
        std::string input;
    };

    // The vector of an input text; by default (1, 0) for every text.
    std::function<std::vector<double>(const std::string& input)> vectorFor = [](const std::string&) {
        return std::vector<double>{1.0, 0.0};
    };

    // The request of this number (1 for the first) is answered with status 500; 0: none.
    void failRequest(std::size_t number) {
        const std::lock_guard lock(mutex_);
        failAt_ = number;
    }
    // The request of this number waits inside fetch until release(); 0: none.
    void holdRequest(std::size_t number) {
        const std::lock_guard lock(mutex_);
        holdAt_ = number;
        released_ = false;
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    // Whether the held request has arrived and waits.
    bool holding() const {
        const std::lock_guard lock(mutex_);
        return holdAt_ != 0 && recorded_.size() >= holdAt_ && !released_;
    }

    std::size_t count() const {
        const std::lock_guard lock(mutex_);
        return recorded_.size();
    }
    std::vector<Recorded> requests() const {
        const std::lock_guard lock(mutex_);
        return recorded_;
    }

    tessel::net::HTTPResponse fetch(const tessel::net::HTTPRequest& request) override {
        const nlohmann::json body = request.body ? nlohmann::json::parse(request.body->begin(), request.body->end())
                                                 : nlohmann::json::object();
        Recorded recorded{request.url.absoluteString(), header(request, "Authorization"),
                          body.value("model", std::string()), body.value("input", std::string())};
        std::size_t number = 0;
        bool fail = false;
        {
            std::unique_lock lock(mutex_);
            recorded_.push_back(recorded);
            number = recorded_.size();
            fail = number == failAt_;
            if (number == holdAt_) changed_.wait(lock, [this] { return released_; });
        }
        tessel::net::HTTPResponse response;
        if (fail) {
            response.status = 500;
            const std::string text = R"({"error":"kaputt"})";
            response.body.assign(text.begin(), text.end());
            return response;
        }
        const nlohmann::json vector = vectorFor(recorded.input);
        const bool openAI = request.url.path.ends_with("/v1/embeddings");
        const nlohmann::json answer = openAI ? nlohmann::json{{"data", {{{"embedding", vector}}}}}
                                             : nlohmann::json{{"embeddings", {vector}}};
        const std::string text = answer.dump();
        response.status = 200;
        response.headers["content-type"] = "application/json";
        response.body.assign(text.begin(), text.end());
        return response;
    }

private:
    static std::string header(const tessel::net::HTTPRequest& request, const std::string& name) {
        const auto found = request.headers.find(name);
        return found == request.headers.end() ? std::string() : found->second;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Recorded> recorded_;
    std::size_t failAt_ = 0;
    std::size_t holdAt_ = 0;
    bool released_ = false;
};

}  // namespace pelmora::testing
