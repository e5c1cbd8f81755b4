// The DevTools pipe to one Chromium process: launch, reader, dispatcher, writer, teardown.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "TesselRender/ChromiumBrowser.h"

namespace tessel::render::chromium {

// Bounds on what the browser may send: a message is at most this large (screenshots of 8000
// px and outer HTML of big pages stay far below); a longer one is skipped.
inline constexpr std::size_t maxMessageBytes = 256u << 20;

class Connection {
public:
    Connection();
    ~Connection();

    void start();  // launches Chromium on the reader thread; returns once it runs or failed

    // Without `limit`, waits for the answer however long it takes.
    ChromiumBrowser::Answer call(std::string_view method, const nlohmann::json& params, std::string_view sessionId,
                                 std::optional<std::chrono::milliseconds> limit);
    void send(std::string_view method, const nlohmann::json& params, std::string_view sessionId,
              ChromiumBrowser::AnswerHandler onAnswer);
    void setSessionHandler(const std::string& sessionId, ChromiumBrowser::EventHandler handler);
    void removeSessionHandler(const std::string& sessionId);

    bool isOpen() const;
    bool onDispatcherThread() const { return std::this_thread::get_id() == dispatcher_.get_id(); }
    std::string closeReason() const;
    int processId() const;

    std::size_t createdTargets = 0;  // guarded by mutex_
    mutable std::mutex mutex_;

private:
    struct Pending {
        ChromiumBrowser::AnswerHandler handler;
    };

    void readerMain();
    bool launchProcess();
    void readLoop();
    void dispatcherMain();
    void dispatch(nlohmann::json message);
    void closeWith(const std::string& reason);
    void writeMessage(const std::string& text);

    // State under mutex_.
    std::condition_variable changed_;
    bool started_ = false;
    bool open_ = false;
    bool closedDelivered_ = false;
    std::string closeReason_;
    std::int64_t nextId_ = 1;
    std::unordered_map<std::int64_t, Pending> pending_;
    std::deque<nlohmann::json> inbox_;
    bool readerDone_ = false;
    bool stopping_ = false;

    // Session handlers, invoked under handlersMutex_ so removal waits for a running handler.
    std::recursive_mutex handlersMutex_;
    std::map<std::string, ChromiumBrowser::EventHandler, std::less<>> handlers_;

    std::mutex writeMutex_;
    int toBrowser_ = -1;    // our end of the browser's fd 3
    int fromBrowser_ = -1;  // our end of the browser's fd 4
    pid_t pid_ = -1;
    std::string userDataDir_;

    std::thread reader_;
    std::thread dispatcher_;
};

}  // namespace tessel::render::chromium
