// A test's side of one connection to a spawned PelmoraRenderer: calls may overlap; a reader
// thread files each reply under its id.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <PelmoraShared/Envelope.h>
#include <PelmoraShared/Frame.h>
#include <PelmoraShared/ServiceProcess.h>

namespace pelmora::testing {

// The built PelmoraRenderer, reaped at the end of the test.
class SpawnedService {
public:
    SpawnedService() : process_(renderservice::spawnService(PELMORA_RENDERER_PATH)) {}
    ~SpawnedService() { renderservice::reapService(process_); }
    renderservice::ServiceProcess& process() { return process_; }

private:
    renderservice::ServiceProcess process_;
};

class ServiceClient {
public:
    explicit ServiceClient(renderservice::ServiceProcess& service)
        : fd_(renderservice::openConnection(service.controlFd)) {
        EXPECT_GE(fd_, 0);
        const auto frame = renderservice::readFrame(fd_);
        EXPECT_EQ(frame.status, renderservice::FrameRead::Status::frame);
        if (frame.status == renderservice::FrameRead::Status::frame) {
            handshake = renderservice::decodeHandshake(frame.payload);
        }
        reader_ = std::thread([this] { readReplies(); });
    }
    ~ServiceClient() {
        ::shutdown(fd_, SHUT_RDWR);
        reader_.join();
        ::close(fd_);
    }

    std::uint64_t send(std::string_view selector, const std::optional<renderservice::Bytes>& argument = std::nullopt) {
        std::lock_guard lock(mutex_);
        renderservice::Call call;
        call.id = ++lastId_;
        call.selector = std::string(selector);
        if (argument) call.argument = *argument;
        EXPECT_TRUE(renderservice::writeFrame(fd_, renderservice::encode(call)));
        return call.id;
    }

    // The reply to `id`; an empty reply (and a failure) when the connection ends first.
    renderservice::Reply await(std::uint64_t id, std::chrono::seconds limit = std::chrono::seconds(300)) {
        std::unique_lock lock(mutex_);
        const bool arrived = changed_.wait_for(lock, limit, [&] { return replies_.contains(id) || ended_; });
        EXPECT_TRUE(arrived && replies_.contains(id)) << "no reply to call " << id;
        return replies_.contains(id) ? replies_[id] : renderservice::Reply{};
    }

    renderservice::Reply call(std::string_view selector, const std::optional<renderservice::Bytes>& argument = std::nullopt) {
        return await(send(selector, argument));
    }

    // Whether the service closed the connection.
    bool awaitEnd(std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return ended_; });
    }

    // Replies that arrived before a reply to a call sent earlier.
    int repliesOutOfSendOrder() {
        std::lock_guard lock(mutex_);
        int count = 0;
        for (std::size_t i = 0; i < arrivalOrder_.size(); ++i) {
            for (std::size_t j = i + 1; j < arrivalOrder_.size(); ++j) {
                if (arrivalOrder_[j] < arrivalOrder_[i]) {
                    ++count;
                    break;
                }
            }
        }
        return count;
    }

    int fd() const { return fd_; }
    renderservice::Handshake handshake;

private:
    void readReplies() {
        for (;;) {
            auto frame = renderservice::readFrame(fd_);
            std::lock_guard lock(mutex_);
            if (frame.status != renderservice::FrameRead::Status::frame) {
                ended_ = true;
                changed_.notify_all();
                return;
            }
            auto reply = renderservice::decodeReply(frame.payload);
            arrivalOrder_.push_back(reply.id);
            replies_[reply.id] = std::move(reply);
            changed_.notify_all();
        }
    }

    int fd_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t lastId_ = 0;
    std::vector<std::uint64_t> arrivalOrder_;
    std::map<std::uint64_t, renderservice::Reply> replies_;
    bool ended_ = false;
};

}  // namespace pelmora::testing
