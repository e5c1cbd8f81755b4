// Starts PelmoraRenderer on demand and keeps at most one live service per launcher; the
// process-wide launcher (shared()) therefore gives an application process one service that
// every RemoteRenderPool of the process connects to.
//
// Guarantees, all under the launcher's one mutex:
// - A new service starts only when there is none, the last one has exited or been killed, or
//   its control socket failed; two pools connecting at the same moment find the same service.
// - Each service is held by a pidfd from the moment it is started. Killing goes through that
//   pidfd, so a recycled pid is never hit; a reaper thread reaps a service the moment it exits
//   (kill(pid, 0) then gives ESRCH) and removes its temporary folder.
// - Renders in flight are limited to the service's pool size (4, or what the first warm-up of
//   that service asked for); each new service starts with an empty count.
//
// The handshake of a new connection runs outside the mutex, so a slow service never holds up
// the kill or the reap of another.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include <PelmoraShared/ClientConnection.h>
#include <PelmoraShared/ServiceProcess.h>

namespace pelmora::renderservice {

using ServiceId = std::uint64_t;

struct LaunchedConnection {
    std::shared_ptr<ClientConnection> channel;
    ServiceId service = 0;
    std::int32_t pid = 0;  // from the service's handshake
};

class RenderServiceLauncher {
public:
    // PelmoraRenderer beside this program's executable; never destroyed.
    static RenderServiceLauncher& shared();
    // "<directory of /proc/self/exe>/PelmoraRenderer".
    static std::string besideExecutable();

    RenderServiceLauncher(std::string executable, std::vector<std::string> arguments = {});
    // Stops the service (closing its control socket, then SIGKILL after `stopGrace`) and reaps it.
    ~RenderServiceLauncher();
    RenderServiceLauncher(const RenderServiceLauncher&) = delete;
    RenderServiceLauncher& operator=(const RenderServiceLauncher&) = delete;

    // A new connection to the live service, starting one when needed. Throws RenderError:
    // rendererUnavailable(reason) when the service cannot be started or reached, or
    // rendererUnavailable("Die Gegenstelle erfüllt RenderServiceProtocol nicht") when the peer's
    // handshake names another protocol.
    LaunchedConnection connect();

    // SIGKILL to that service when it is still unreaped, and no further connections to it.
    void kill(ServiceId service);

    // Waits for a free page of that service. False when the service is no longer the live one
    // (the caller reconnects) or `cancelled` holds; wakeWaiters() makes waiters look again.
    bool acquireSlot(ServiceId service, const std::function<bool()>& cancelled);
    void releaseSlot(ServiceId service);
    void wakeWaiters();
    // A warm-up decides the service's page count when it is the service's first call.
    void noteWarmUp(ServiceId service, std::int64_t poolSize);

    // Ends and reaps the live service now (tests, the end of the application).
    void stopService();

    // For tests and benchmarks.
    const std::string& executable() const noexcept { return executable_; }
    std::uint64_t connectionsOpened() const;
    std::uint64_t servicesStarted() const;
    pid_t livePid() const;  // the live service's pid, or 0
    std::size_t rendersInFlight() const;

    static constexpr std::int64_t defaultSlots = 4;

private:
    struct Service;

    std::shared_ptr<Service> ensureService();
    std::shared_ptr<Service> find(ServiceId id) const;  // with mutex_ held
    void retire(const std::shared_ptr<Service>& service);  // with mutex_ held
    void reapLoop(std::stop_token stop);
    void wakeReaper();

    const std::string executable_;
    const std::vector<std::string> arguments_;

    mutable std::mutex mutex_;
    std::condition_variable slotFreed_;
    std::vector<std::shared_ptr<Service>> services_;  // unreaped: the live one and dying ones
    std::shared_ptr<Service> live_;
    ServiceId lastId_ = 0;
    std::uint64_t connectionsOpened_ = 0;
    std::uint64_t servicesStarted_ = 0;

    int wakeFd_ = -1;  // eventfd: the set of services changed
    std::jthread reaper_;
};

}  // namespace pelmora::renderservice
