// A test's side of a spawned PelmoraRenderer and of its connections.
#pragma once

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include <PelmoraShared/ClientConnection.h>
#include <PelmoraShared/ServiceProcess.h>

namespace pelmora::testing {

// The built PelmoraRenderer, reaped at the end of the test.
class SpawnedService {
public:
    // Declare it before the clients that use it: locals are destroyed in reverse order, so their
    // connections end before the service is reaped.
    SpawnedService() : process_(renderservice::spawnService(PELMORA_RENDERER_PATH)) {}
    ~SpawnedService() { renderservice::reapService(process_); }
    renderservice::ServiceProcess& process() { return process_; }

private:
    renderservice::ServiceProcess process_;
};

// Calls that may overlap, awaited by id, with generous time-outs for a loaded machine.
class ServiceClient {
public:
    // Each client opens a connection of its own over the shared control socket, so one service can
    // have several at a time.
    explicit ServiceClient(renderservice::ServiceProcess& service) : connection_(service.controlFd) {}

    const renderservice::Handshake& handshake() const { return connection_.handshake(); }
    // Lets a test write raw bytes to the connection, beneath the framing that send applies.
    int fd() const { return connection_.fd(); }

    std::uint64_t send(std::string_view selector, const std::optional<renderservice::Bytes>& argument = std::nullopt) {
        // A promise can't be copied; sharing it keeps the callback copyable and the promise alive
        // after this method has returned.
        auto promise = std::make_shared<std::promise<std::optional<renderservice::Reply>>>();
        auto future = promise->get_future();
        const std::uint64_t id = connection_.send(
            selector, argument, [promise](std::optional<renderservice::Reply> r) { promise->set_value(std::move(r)); });
        // The id is known only once the call is sent, so the reply may arrive before its future is
        // stored. Nothing is lost, as the future keeps the value until it is read.
        std::lock_guard lock(mutex_);
        pending_.emplace(id, std::move(future));
        return id;
    }

    // The reply to `id`; absent when the connection ended first.
    std::optional<renderservice::Reply> awaitOptional(std::uint64_t id) {
        std::future<std::optional<renderservice::Reply>> future;
        {
            // The lock covers only the map, not the wait, so other threads can go on sending.
            // Taking the entry out means that an id can be awaited once; a second time `at`
            // throws.
            std::lock_guard lock(mutex_);
            future = std::move(pending_.at(id));
            pending_.erase(id);
        }
        // A time-out returns the same empty value as an ended connection, but records a failure,
        // so a test expecting no reply can't pass by waiting.
        if (future.wait_for(std::chrono::seconds(300)) != std::future_status::ready) {
            ADD_FAILURE() << "no reply to call " << id;
            return std::nullopt;
        }
        return future.get();
    }

    renderservice::Reply await(std::uint64_t id) {
        auto reply = awaitOptional(id);
        EXPECT_TRUE(reply) << "the connection ended before the reply to call " << id;
        // The empty reply only lets the caller continue; the test has already been marked as
        // failed.
        return reply.value_or(renderservice::Reply{});
    }

    renderservice::Reply call(std::string_view selector, const std::optional<renderservice::Bytes>& argument = std::nullopt) {
        return await(send(selector, argument));
    }

private:
    renderservice::ClientConnection connection_;
    std::mutex mutex_;
    std::map<std::uint64_t, std::future<std::optional<renderservice::Reply>>> pending_;
};

}  // namespace pelmora::testing
