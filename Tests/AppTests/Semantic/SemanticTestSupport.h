// A stand-in embedding service for the semantic pane's tests: an HTTPTransport that answers
// every request in Ollama's reply shape with a vector chosen by the words of the text, and that
// can hold its answers back (so a pass stays busy while the test looks at the pane).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include <TesselNet/HTTP.h>
#include <TesselStore/URLStore.h>

namespace pelmora::testing {

class WordEmbeddings final : public tessel::net::HTTPTransport {
public:
    tessel::net::HTTPResponse fetch(const tessel::net::HTTPRequest& request) override {
        std::unique_lock lock(mutex_);
        ++requests_;
        released_.wait(lock, [this] { return !held_; });
        const auto body = nlohmann::json::parse(request.body.value_or(tessel::net::Bytes{}));
        const std::string text = body.value("input", "");
        // Pages about shoes, about trousers, and everything else point three ways.
        nlohmann::json vector = nlohmann::json::array({0, 0, 1});
        if (text.find("Schuh") != std::string::npos) vector = nlohmann::json::array({1, 0, 0});
        if (text.find("Hose") != std::string::npos) vector = nlohmann::json::array({0, 1, 0});
        const std::string reply = nlohmann::json{{"embeddings", nlohmann::json::array({vector})}}.dump();
        tessel::net::HTTPResponse response;
        response.status = 200;
        response.headers["content-type"] = "application/json";
        response.body.assign(reply.begin(), reply.end());
        return response;
    }

    void hold() {
        const std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    int requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    int requests_ = 0;
};

// Five pages: two about shoes, one about trousers, a contact page, and one without title, H1 or
// description (left out of the sample).
inline std::shared_ptr<tessel::store::URLStore> semanticStore() {
    auto store = std::make_shared<tessel::store::URLStore>();
    const std::pair<const char*, const char*> pages[] = {
        {"/schuhe/rot", "Schuh <b>rot</b>"}, {"/schuhe/blau", "Schuh blau"}, {"/hosen", "Hose lang"},
        {"/kontakt", ""},             {"/leer", ""},
    };
    for (const auto& [path, title] : pages) {
        tessel::store::URLStore::Incoming row;
        row.host = "shop.test";
        row.path = path;
        row.title = title;
        if (std::string(path) == "/kontakt") row.h1 = "Kontakt und Anfahrt";
        row.statusCode = 200;
        row.flags = tessel::store::URLFlags::isHTML;
        store->append(row);
    }
    return store;
}

}  // namespace pelmora::testing
