// One headless Chromium process driven over the DevTools pipe (fds 3 and 4, NUL-terminated
// JSON). A render pool starts one with its first slot; every slot holds it, so the process
// ends only when the pool and every slot still held by a render have let it go.
//
// Threads: the browser owns two. The reader starts Chromium (PR_SET_PDEATHSIG fires when the
// forking *thread* ends, so the fork happens on this thread, which lives as long as the
// process) and then only reads and parses messages; the dispatcher handles answers and events
// strictly in arrival order (DevTools delivers them in order per session, which the slots rely
// on). Commands are written by any thread under one writer mutex. Event handlers run on the
// dispatcher and must never wait for an answer themselves; they may send.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessel::render {

namespace chromium {
class Connection;
}

class ChromiumBrowser {
public:
    // The answer of one command: the result object, or the protocol's error message.
    struct Answer {
        std::optional<nlohmann::json> result;
        std::string error;
        bool ok() const noexcept { return result.has_value(); }
    };
    using EventHandler = std::function<void(std::string_view method, const nlohmann::json& params)>;
    using AnswerHandler = std::function<void(const Answer&)>;

    // The environment variable naming another browser program to start instead of Chromium
    // (an absolute path; read at each start). Tests point it at programs that end at once or
    // never answer.
    static constexpr const char* browserVariable = "PELMORA_RENDER_BROWSER";

    // Starts Chromium. Never throws for a browser that cannot start: the browser is then
    // closed at once, every command answers with the reason, and closeReason() says why.
    static std::shared_ptr<ChromiumBrowser> launch();
    ~ChromiumBrowser();
    ChromiumBrowser(const ChromiumBrowser&) = delete;
    ChromiumBrowser& operator=(const ChromiumBrowser&) = delete;

    // Sends a command and waits for its answer (sessionId empty: the browser itself). Must not
    // be called from an event handler.
    Answer call(std::string_view method, const nlohmann::json& params, std::string_view sessionId = {});
    // As call, but waits at most `limit`; without an answer by then, an error answer (the late
    // answer is dropped when it comes).
    Answer call(std::string_view method, const nlohmann::json& params, std::string_view sessionId,
                std::chrono::milliseconds limit);
    // Sends a command without waiting; `onAnswer` (if any) runs on the dispatcher.
    void send(std::string_view method, const nlohmann::json& params, std::string_view sessionId = {},
              AnswerHandler onAnswer = {});

    // Events of one session, in arrival order, on the dispatcher thread. Registering again
    // replaces the handler; a handler still running finishes first when it is removed.
    void setSessionHandler(const std::string& sessionId, EventHandler handler);
    void removeSessionHandler(const std::string& sessionId);
    // When the browser process has gone (or never started), every session handler receives
    // this event once, after which every pending and later command answers with an error.
    static constexpr std::string_view closedEvent = "Pelmora.browserClosed";

    bool isOpen() const;
    std::string closeReason() const;
    // The process id of Chromium (for tests), or -1.
    int processId() const;

    // The number of page targets created through this browser (for the pool's benchmark).
    std::size_t createdTargets() const;
    void countCreatedTarget();

private:
    ChromiumBrowser();
    std::unique_ptr<chromium::Connection> connection_;
};

}  // namespace tessel::render
