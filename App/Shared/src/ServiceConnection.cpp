#include <PelmoraShared/ServiceConnection.h>

#include <condition_variable>
#include <exception>
#include <system_error>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <PelmoraShared/Envelope.h>
#include <PelmoraShared/RenderServiceProtocol.h>

namespace pelmora::renderservice {

namespace {

class Connection {
public:
    Connection(int fd, ServiceConnectionHandlers handlers, ServiceConnectionOptions options)
        : fd_(fd), handlers_(std::move(handlers)), options_(options) {}

    void run(std::int64_t servicePid) {
        if (send(encode(Handshake{std::string(protocolName), protocolVersion, servicePid}))) readCalls();
        // Invalidate: the peer sees the end at once, and replies still to come are dropped.
        ::shutdown(fd_, SHUT_RDWR);
        joinAll();
        if (handlers_.closed) handlers_.closed();
        ::close(fd_);
    }

private:
    void readCalls() {
        for (;;) {
            FrameRead frame = readFrame(fd_, options_.frameCap);
            if (frame.status != FrameRead::Status::frame) return;
            Call call;
            try {
                call = decodeCall(frame.payload);
            } catch (const EnvelopeError&) {
                return;
            }
            if (!isSelector(call.selector)) return;
            frame.payload = Bytes();
            start(std::move(call));
        }
    }

    void start(Call call) {
        std::unique_lock lock(mutex_);
        slotFree_.wait(lock, [&] { return running_ < options_.maxCallsInFlight; });
        reapFinished(lock);
        ++running_;
        workers_.emplace_back();
        auto self = std::prev(workers_.end());
        const std::uint64_t id = call.id;
        try {
            *self = std::thread([this, self, call = std::move(call)]() mutable { work(std::move(call), self); });
        } catch (const std::system_error& error) {
            // No thread to be had: the call still gets its one reply.
            workers_.erase(self);
            --running_;
            lock.unlock();
            reply(Reply{id, std::nullopt, std::string(error.what())});
        }
    }

    void work(Call call, std::list<std::thread>::iterator self) {
        CallResult result;
        try {
            result = handlers_.call(call.selector, std::move(call.argument));
        } catch (const std::exception& error) {
            result = CallResult{std::nullopt, std::string(error.what())};
        } catch (...) {
            result = CallResult{std::nullopt, std::string("unknown error")};
        }
        reply(Reply{call.id, std::move(result.data), std::move(result.text)});
        std::lock_guard lock(mutex_);
        --running_;
        finished_.push_back(self);
        slotFree_.notify_all();
    }

    // Never throws: a reply that cannot be encoded or is too large for a frame goes out as a
    // text instead, so every call is answered once.
    void reply(const Reply& reply) noexcept {
        try {
            Bytes bytes;
            try {
                bytes = encode(reply);
            } catch (const std::exception& error) {
                bytes = encode(Reply{reply.id, std::nullopt, std::string(error.what())});
            }
            if (bytes.size() > options_.frameCap) {
                bytes = encode(Reply{reply.id, std::nullopt, responseTooLargeText(bytes.size())});
            }
            (void)send(bytes);  // a failed write means the peer is gone; the reader sees it too
        } catch (const std::exception&) {
            // Not even the short text could be encoded (out of memory): the reply is lost.
        }
    }

    bool send(const Bytes& bytes) {
        std::lock_guard lock(writeMutex_);
        return writeFrame(fd_, bytes, options_.frameCap);
    }

    // Joins workers that have announced their end; called with mutex_ held.
    void reapFinished(std::unique_lock<std::mutex>& lock) {
        std::vector<std::thread> done;
        for (auto it : finished_) {
            done.push_back(std::move(*it));
            workers_.erase(it);
        }
        finished_.clear();
        lock.unlock();
        for (auto& t : done) t.join();
        lock.lock();
    }

    void joinAll() {
        std::unique_lock lock(mutex_);
        slotFree_.wait(lock, [&] { return running_ == 0; });
        reapFinished(lock);
    }

    int fd_;
    ServiceConnectionHandlers handlers_;
    ServiceConnectionOptions options_;
    std::mutex writeMutex_;
    std::mutex mutex_;
    std::condition_variable slotFree_;
    std::size_t running_ = 0;
    std::list<std::thread> workers_;
    std::vector<std::list<std::thread>::iterator> finished_;
};

}  // namespace

std::string responseTooLargeText(std::size_t bytes) { return "responseTooLarge(" + std::to_string(bytes) + ")"; }

void serveConnection(int fd, std::int64_t servicePid, ServiceConnectionHandlers handlers,
                     ServiceConnectionOptions options) {
    Connection connection(fd, std::move(handlers), options);
    connection.run(servicePid);
}

}  // namespace pelmora::renderservice
