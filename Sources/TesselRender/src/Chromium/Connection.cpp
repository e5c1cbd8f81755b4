/*
 * Runs one Chromium process and exchanges NUL-terminated JSON messages with it over two pipes. The
 * reader thread launches the browser, splits its output into messages and queues them in inbox_;
 * the dispatcher thread takes them out and runs the answer and event handlers, so a slow handler
 * does not hold up reading. Commands are written on the calling thread and matched to their
 * answers by id through pending_. When the pipe ends, a closing marker travels through the same
 * queue, fails what is still pending and informs the session handlers. Commands sent before
 * start() has succeeded fail at once.
 */
#include "Connection.h"

#include "ScriptValues.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tessel::render::chromium {

namespace {

using nlohmann::json;

const char* chromiumBinary() {
    // Another browser program (tests put one in that hangs or ends at once); read on every start.
    if (const char* chosen = std::getenv(ChromiumBrowser::browserVariable); chosen != nullptr && *chosen != '\0') {
        // A chosen program that cannot be executed gives nullptr, with no fallback to the
        // candidates below, so a mistyped path shows up as a failed start.
        return ::access(chosen, X_OK) == 0 ? chosen : nullptr;
    }
    // The real binary: /usr/bin/chromium is a wrapper script that adds flags of its own.
    static const char* const candidates[] = {"/usr/lib/chromium/chromium", "/usr/bin/chromium"};
    for (const char* path : candidates) {
        if (::access(path, X_OK) == 0) return path;
    }
    return nullptr;
}

std::vector<std::string> chromiumArguments(const std::string& binary, const std::string& userDataDir) {
    // The first element becomes argv[0] and the path to execute. --remote-debugging-pipe makes
    // Chromium read commands on descriptor 3 and write answers on 4, which is where
    // launchProcess() puts the pipe ends.
    std::vector<std::string> args = {
        binary,
        "--headless",
        "--disable-gpu",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-default-apps",
        "--no-pings",
        "--disable-domain-reliability",
        "--dns-prefetch-disable",
        "--no-default-browser-check",
        "--metrics-recording-only",
        // No desktop integration: a headless crawler never asks the keyring for a password,
        // loads no extensions and shows no crash or error dialogs.
        "--password-store=basic",
        "--use-mock-keychain",
        "--disable-extensions",
        "--disable-breakpad",
        "--noerrdialogs",
        "--remote-debugging-pipe",
        "--user-data-dir=" + userDataDir,
    };
    // Chromium refuses its sandbox under root (as in CI); crawled pages are untrusted, so a
    // normal user's renders keep the sandbox.
    if (::geteuid() == 0) args.emplace_back("--no-sandbox");
    args.emplace_back("about:blank");
    return args;
}

// Moves a descriptor to 10 or above, close-on-exec, so that the child's dup2 onto 3 and 4
// can never clobber one of its own sources.
int moveHigh(int fd) {
    // F_DUPFD_CLOEXEC picks the lowest free descriptor from 10 up. Without this, a pipe end that
    // happened to be 4 would be overwritten by the dup2 onto 4 or closed too early.
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

// Resetting to -1 makes a second call harmless and lets writeMessage() recognise a closed pipe.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Chromium writes an answer's id first: {"id":12,"result":...}.
std::optional<std::int64_t> leadingId(std::string_view message) {
    constexpr std::string_view prefix = "{\"id\":";
    // Works on the mere beginning of a message, since an oversized one is never parsed: from_chars
    // stops at the first non-digit, so {"id":12,"result" gives 12. An event, which starts with
    // another member, gives nothing.
    if (!message.starts_with(prefix)) return std::nullopt;
    std::int64_t id = 0;
    const char* first = message.data() + prefix.size();
    const auto [end, error] = std::from_chars(first, message.data() + message.size(), id);
    if (error != std::errc() || end == first) return std::nullopt;
    return id;
}

}  // namespace

Connection::Connection() = default;

void Connection::start() {
    // A pipe has no MSG_NOSIGNAL: writing to a browser that has gone must give EPIPE, not end
    // the process.
    ::signal(SIGPIPE, SIG_IGN);
    dispatcher_ = std::thread([this] { dispatcherMain(); });
    reader_ = std::thread([this] { readerMain(); });
    std::unique_lock lock(mutex_);
    // started_ is set on failure too, so returning does not mean the browser runs; isOpen() tells
    // that.
    changed_.wait(lock, [&] { return started_; });
}

void Connection::readerMain() {
    // The fork has to happen on this thread: Linux sends the parent-death signal when the forking
    // thread ends, not the whole process. Launched from a short-lived caller thread, the browser
    // would be killed along with it.
    const bool launched = launchProcess();
    {
        std::lock_guard lock(mutex_);
        started_ = true;
        open_ = launched;
    }
    changed_.notify_all();
    if (!launched) {
        closeWith(closeReason_.empty() ? "Chromium could not be started" : closeReason_);
    } else {
        readLoop();
        closeWith("Chromium ended");
    }
    // Set last, after the closing marker is queued: the destructor waits for this flag before it
    // decides whether to kill the browser.
    std::lock_guard lock(mutex_);
    readerDone_ = true;
    changed_.notify_all();
}

bool Connection::launchProcess() {
    const char* binary = chromiumBinary();
    if (binary == nullptr) {
        closeReason_ = "no Chromium binary found (package chromium)";
        return false;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/pelmora-chromium-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern holds the real folder name afterwards. The
    // destructor removes that folder, even when a later step of the launch fails.
    if (::mkdtemp(pattern.data()) == nullptr) {
        closeReason_ = std::string("cannot create a profile folder: ") + std::strerror(errno);
        return false;
    }
    userDataDir_ = pattern;

    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        closeReason_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        closeReason_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // The child's two ends are needed here only until the fork. The parent must then close its
    // copies: with childOut still open on this side, read() would never report the end of the
    // browser's output.
    int childIn = moveHigh(toChild[0]);
    toBrowser_ = moveHigh(toChild[1]);
    fromBrowser_ = moveHigh(fromChild[0]);
    int childOut = moveHigh(fromChild[1]);
    int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);

    // Built before the fork, because allocating memory in the child of a multithreaded process can
    // deadlock. argv only points into these strings, so args must stay unchanged until execv.
    const std::vector<std::string> args = chromiumArguments(binary, userDataDir_);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended before prctl took effect, no death signal will come any more; the
        // changed parent id reveals that and the child gives up.
        if (::getppid() != parent) ::_exit(127);
        ::setpgid(0, 0);
        if (devNull >= 0) {
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
        }
        ::dup2(childIn, 3);
        ::dup2(childOut, 4);
        ::syscall(SYS_close_range, 5u, ~0u, 0u);
        // An ignored signal and the signal mask both survive exec, so the browser would otherwise
        // inherit the SIGPIPE setting from start() and whatever this thread blocks.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(childIn);
    ::close(childOut);
    if (devNull >= 0) ::close(devNull);
    if (pid < 0) {
        closeReason_ = std::string("fork: ") + std::strerror(errno);
        closeFd(toBrowser_);
        closeFd(fromBrowser_);
        return false;
    }
    ::setpgid(pid, pid);  // also from this side, so teardown never races the child's own call
    // The reader thread writes pid_ while processId() and the destructor may read it from others.
    std::lock_guard lock(mutex_);
    pid_ = pid;
    return true;
}

void Connection::readLoop() {
    // Holds the unfinished message between reads; one message may span many chunks, and one chunk
    // may hold several messages.
    std::string buffer;
    bool skipping = false;  // inside a message longer than maxMessageBytes
    std::optional<std::int64_t> skippedId;  // the command the skipped message answers
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fromBrowser_, chunk, sizeof chunk);
        if (n == 0) return;
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        std::size_t start = 0;
        // Each NUL ends a message. For a chunk "AB", NUL, "C", the NUL at i = 2 completes the
        // buffer with "AB", start becomes 3, and "C" is kept for the next read.
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            if (chunk[i] != '\0') continue;
            json message;
            if (!skipping) {
                buffer.append(chunk + start, i - start);
                // With exceptions off, bad JSON yields a discarded value instead of throwing, and
                // the check below drops it.
                message = json::parse(buffer, nullptr, false);
            } else if (skippedId) {
                // Its command must not wait for ever: it fails instead.
                message = json{{"id", *skippedId}, {"error", {{"message", "DevTools message too large"}}}};
            }
            // A skipped message without a known id is still null here, so it fails the object test
            // and disappears.
            if (!message.is_discarded() && message.is_object()) {
                std::lock_guard lock(mutex_);
                inbox_.push_back(std::move(message));
                changed_.notify_all();
            }
            buffer.clear();
            skipping = false;
            skippedId.reset();
            start = i + 1;
        }
        if (!skipping) {
            buffer.append(chunk + start, static_cast<std::size_t>(n) - start);
            // Checked once per read, so the buffer can pass the limit by at most one 64 KiB chunk.
            // From then on bytes are thrown away until the next NUL, and the memory is released at
            // once.
            if (buffer.size() > maxMessageBytes) {
                skipping = true;
                skippedId = leadingId(buffer);
                buffer.clear();
                buffer.shrink_to_fit();
            }
        }
    }
}

void Connection::closeWith(const std::string& reason) {
    std::lock_guard lock(mutex_);
    // The marker is queued at most once, however often this is called.
    if (closedDelivered_) return;
    closedDelivered_ = true;
    // send() registers commands under the same mutex and only while open_ is true, so nothing can
    // enter pending_ after this point and miss being failed by the marker.
    open_ = false;
    // The first reason stands: a precise launch error is not replaced by a general one.
    if (closeReason_.empty()) closeReason_ = reason;
    // Queued behind everything already read, so answers that arrived before the end are still
    // delivered as answers.
    inbox_.push_back(json{{"__closed", true}});
    changed_.notify_all();
}

void Connection::dispatcherMain() {
    for (;;) {
        json message;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !inbox_.empty() || stopping_; });
            // Stopping takes effect only once the queue is empty, so the closing marker is handled
            // before the thread ends.
            if (inbox_.empty()) return;
            message = std::move(inbox_.front());
            inbox_.pop_front();
        }
        try {
            dispatch(std::move(message));
        } catch (const std::exception&) {
            // A malformed message (a member of an unexpected type) is dropped; this thread
            // must go on delivering the others.
        }
    }
}

void Connection::dispatch(json message) {
    if (message.contains("__closed")) {
        std::unordered_map<std::int64_t, Pending> failed;
        std::string reason;
        {
            std::lock_guard lock(mutex_);
            // Taken out under the lock but answered outside it, because a handler may call send(),
            // which locks mutex_ itself.
            failed.swap(pending_);
            reason = closeReason_;
        }
        for (auto& [id, pending] : failed) {
            if (pending.handler) pending.handler(ChromiumBrowser::Answer{std::nullopt, reason});
        }
        std::lock_guard handlers(handlersMutex_);
        const json none = json::object();
        // Handlers are copied first: one that adds or removes a session while it runs would
        // otherwise change the map under the loop.
        std::vector<ChromiumBrowser::EventHandler> all;
        for (auto& [session, handler] : handlers_) {
            if (handler) all.push_back(handler);
        }
        for (auto& handler : all) handler(ChromiumBrowser::closedEvent, none);
        return;
    }
    // A message with an integer id answers a command; the others are treated as events.
    if (const auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
        Pending pending;
        {
            std::lock_guard lock(mutex_);
            const auto it = pending_.find(id->get<std::int64_t>());
            if (it == pending_.end()) return;
            // Removed before it is called, so a handler runs at most once, and a repeated answer
            // finds no entry and is ignored.
            pending = std::move(it->second);
            pending_.erase(it);
        }
        if (!pending.handler) return;
        if (const auto result = message.find("result"); result != message.end()) {
            pending.handler(ChromiumBrowser::Answer{std::move(*result), {}});
        } else {
            std::string error = "DevTools error";
            if (const auto e = message.find("error"); e != message.end() && e->is_object()) {
                error = textMember(*e, "message", error);
            }
            pending.handler(ChromiumBrowser::Answer{std::nullopt, std::move(error)});
        }
        return;
    }
    const auto method = message.find("method");
    if (method == message.end() || !method->is_string()) return;
    const std::string name = method->get<std::string>();
    const json params = message.contains("params") ? std::move(message["params"]) : json::object();
    std::string session = textMember(message, "sessionId");
    // A detach is a browser-level event naming the session in its parameters.
    if (session.empty() && name == "Target.detachedFromTarget") session = textMember(params, "sessionId");
    if (session.empty()) return;
    // Stays locked while the handler runs. The mutex is recursive, so the handler can still change
    // registrations from this thread, while other threads wait.
    std::lock_guard handlers(handlersMutex_);
    const auto it = handlers_.find(session);
    if (it == handlers_.end() || !it->second) return;
    // A copy: the handler may remove itself (its slot may end inside it).
    const ChromiumBrowser::EventHandler handler = it->second;
    handler(name, params);
}

void Connection::writeMessage(const std::string& text) {
    // Held for the whole message, since a long one may take several writes and two commands must
    // not interleave in the pipe.
    std::lock_guard lock(writeMutex_);
    if (toBrowser_ < 0) return;
    const char* p = text.c_str();
    std::size_t left = text.size() + 1;  // with the terminating NUL
    while (left > 0) {
        const ssize_t n = ::write(toBrowser_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // the reader sees the browser's end and closes the connection
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void Connection::send(std::string_view method, const json& params, std::string_view sessionId,
                      ChromiumBrowser::AnswerHandler onAnswer) {
    // Stays -1 when the connection is closed; real ids start at 1.
    std::int64_t id = -1;
    {
        std::lock_guard lock(mutex_);
        if (open_) {
            id = nextId_++;
            // Registered before the command is written, because the answer could otherwise arrive
            // before anyone is waiting for it. onAnswer is moved from only in this branch, so the
            // closed case below can still call it.
            pending_.emplace(id, Pending{std::move(onAnswer)});
        }
    }
    if (id < 0) {
        // On a closed connection the handler runs here, on the caller's thread and before send()
        // returns, not on the dispatcher.
        if (onAnswer) onAnswer(ChromiumBrowser::Answer{std::nullopt, closeReason()});
        return;
    }
    json message{{"id", id}, {"method", method}, {"params", params.is_null() ? json::object() : params}};
    if (!sessionId.empty()) message["sessionId"] = sessionId;
    // Page text is not always valid UTF-8; the protocol needs it to be.
    writeMessage(message.dump(-1, ' ', false, json::error_handler_t::replace));
}

ChromiumBrowser::Answer Connection::call(std::string_view method, const json& params, std::string_view sessionId,
                                         std::optional<std::chrono::milliseconds> limit) {
    // Only the dispatcher delivers answers, so waiting on it here would wait for itself.
    if (std::this_thread::get_id() == dispatcher_.get_id()) {
        return {std::nullopt, "DevTools call from an event handler"};
    }
    struct Slot {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<ChromiumBrowser::Answer> answer;
    };
    // Shared with the handler, because after a timeout this function returns while the command is
    // still pending; a slot on the stack would be gone when the late answer came.
    auto slot = std::make_shared<Slot>();
    send(method, params, sessionId, [slot](const ChromiumBrowser::Answer& answer) {
        std::lock_guard lock(slot->mutex);
        slot->answer = answer;
        slot->done.notify_all();
    });
    std::unique_lock lock(slot->mutex);
    if (!limit) {
        // The predicate also covers an answer given before the wait began, as on a closed
        // connection.
        slot->done.wait(lock, [&] { return slot->answer.has_value(); });
    } else if (!slot->done.wait_for(lock, *limit, [&] { return slot->answer.has_value(); })) {
        // The slot stays with the pending command; its late answer lands there unread.
        return {std::nullopt, std::string(method) + ": no answer within " + std::to_string(limit->count()) + " ms"};
    }
    return std::move(*slot->answer);
}

void Connection::setSessionHandler(const std::string& sessionId, ChromiumBrowser::EventHandler handler) {
    std::lock_guard lock(handlersMutex_);
    handlers_[sessionId] = std::move(handler);
}

// When called from another thread, returns only after a running handler has finished, so the
// caller may then free what the handler uses. It must not hold a lock that handler needs.
void Connection::removeSessionHandler(const std::string& sessionId) {
    std::lock_guard lock(handlersMutex_);
    handlers_.erase(sessionId);
}

bool Connection::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::string Connection::closeReason() const {
    std::lock_guard lock(mutex_);
    return closeReason_;
}

int Connection::processId() const {
    std::lock_guard lock(mutex_);
    return pid_;
}

// The order matters: ask the browser to close, end its input, wait for the reader, reap the
// process, stop the dispatcher, then delete the profile. Must not run on the dispatcher thread,
// which it joins.
Connection::~Connection() {
    if (isOpen()) send("Browser.close", json::object(), {}, {});
    {
        std::lock_guard lock(writeMutex_);
        closeFd(toBrowser_);
    }
    pid_t pid;
    {
        std::unique_lock lock(mutex_);
        // Chromium ends on Browser.close and on the closed pipe; give it time on a busy machine.
        if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return readerDone_ || !started_; }) && pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
        }
        pid = pid_;
    }
    // The browser's end closes the pipe, which lets readLoop() return. If start() was never called
    // there is no thread to join and the wait above ends at once.
    if (reader_.joinable()) reader_.join();
    // The group is signalled before waitpid: until the browser is reaped its id cannot be reused,
    // so the signal cannot hit an unrelated process.
    if (pid > 0) {
        ::kill(-pid, SIGKILL);  // helpers left in its process group
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    {
        // The reader has ended by now, so nothing more is queued; the dispatcher works off the
        // rest and stops.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    if (dispatcher_.joinable()) dispatcher_.join();
    // Closed only after the reader is joined, as it reads from this descriptor without a lock.
    closeFd(fromBrowser_);
    if (!userDataDir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(userDataDir_, ignored);
    }
}

}  // namespace tessel::render::chromium
