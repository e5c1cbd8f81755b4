#include <RenderService/RenderServiceLauncher.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <PelmoraShared/RenderServiceProtocol.h>
#include <TesselRender/RenderError.h>

namespace pelmora::renderservice {

using tessel::render::RenderError;

namespace {

// Through the system calls themselves: not every C library of the platform wraps them.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int signalPidfd(int pidfd, int signal) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0)); }

constexpr const char* notTheProtocol = "Die Gegenstelle erfüllt RenderServiceProtocol nicht";

// A service sends its handshake first thing; one that has not within this long is stopped or
// stuck, and is replaced.
constexpr std::chrono::seconds handshakeLimit{15};

// A service asked to stop gets this long to close its browsers before it is killed.
constexpr std::chrono::seconds stopGrace{5};

}  // namespace

struct RenderServiceLauncher::Service {
    ServiceId id = 0;
    ServiceProcess process;
    int pidfd = -1;
    bool retired = false;  // killed, or its control socket failed: no new connections
    // Pages of the service's pool and renders sent to it that have not come back.
    std::int64_t slots = RenderServiceLauncher::defaultSlots;
    bool slotsDecided = false;
    std::int64_t inFlight = 0;
};

RenderServiceLauncher& RenderServiceLauncher::shared() {
    // Never destroyed: the reaper runs to the end of the process, and the service ends with it
    // through its death signal.
    static auto* launcher = new RenderServiceLauncher(besideExecutable());
    return *launcher;
}

std::string RenderServiceLauncher::besideExecutable() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "PelmoraRenderer";
    return (self.parent_path() / "PelmoraRenderer").string();
}

RenderServiceLauncher::RenderServiceLauncher(std::string executable, std::vector<std::string> arguments)
    : executable_(std::move(executable)), arguments_(std::move(arguments)) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    reaper_ = std::jthread([this](std::stop_token stop) { reapLoop(stop); });
}

RenderServiceLauncher::~RenderServiceLauncher() {
    stopService();
    reaper_.request_stop();
    wakeReaper();
    reaper_.join();
    // Services killed but not yet seen exiting by the reaper.
    std::vector<std::shared_ptr<Service>> rest;
    {
        std::lock_guard lock(mutex_);
        rest.swap(services_);
    }
    for (auto& service : rest) {
        reapService(service->process, std::chrono::milliseconds(0));
        ::close(service->pidfd);
    }
    ::close(wakeFd_);
}

void RenderServiceLauncher::wakeReaper() {
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);  // a full counter still wakes the reader
}

// --- Starting and connecting ------------------------------------------------------------------

std::shared_ptr<RenderServiceLauncher::Service> RenderServiceLauncher::ensureService() {
    std::lock_guard lock(mutex_);
    if (live_) return live_;
    auto service = std::make_shared<Service>();
    try {
        service->process = spawnService(executable_, arguments_);
    } catch (const std::exception& error) {
        throw RenderError::rendererUnavailable("PelmoraRenderer lässt sich nicht starten: " + std::string(error.what()));
    }
    // The child is ours and unreaped until the reaper sees it exit, so this pid is still it.
    service->pidfd = openPidfd(service->process.pid);
    if (service->pidfd < 0) {
        const int error = errno;
        ::kill(service->process.pid, SIGKILL);
        reapService(service->process, std::chrono::milliseconds(0));
        throw RenderError::rendererUnavailable("PelmoraRenderer lässt sich nicht überwachen: " +
                                               std::string(std::strerror(error)));
    }
    service->id = ++lastId_;
    ++servicesStarted_;
    services_.push_back(service);
    live_ = service;
    wakeReaper();
    return service;
}

LaunchedConnection RenderServiceLauncher::connect() {
    // A service whose control socket has failed is replaced once; a second failure is reported.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::shared_ptr<Service> service = ensureService();
        int control;
        {
            std::lock_guard lock(mutex_);
            // Our own copy: the reaper may close the service's descriptor while we use it.
            control = service->retired ? -1 : ::fcntl(service->process.controlFd, F_DUPFD_CLOEXEC, 0);
        }
        if (control < 0) continue;
        try {
            auto channel = std::make_shared<ClientConnection>(control, handshakeLimit);
            ::close(control);
            if (channel->handshake().version != protocolVersion) throw RenderError::rendererUnavailable(notTheProtocol);
            const auto pid = static_cast<std::int32_t>(channel->handshake().pid);
            std::lock_guard lock(mutex_);
            ++connectionsOpened_;
            return {std::move(channel), service->id, pid};
        } catch (const HandshakeRefused&) {
            ::close(control);
            throw RenderError::rendererUnavailable(notTheProtocol);
        } catch (const RenderError&) {
            throw;
        } catch (const std::exception&) {
            ::close(control);
            std::lock_guard lock(mutex_);
            retire(service);
        }
    }
    throw RenderError::rendererUnavailable("PelmoraRenderer ist nicht erreichbar");
}

// --- Ending services --------------------------------------------------------------------------

std::shared_ptr<RenderServiceLauncher::Service> RenderServiceLauncher::find(ServiceId id) const {
    for (const auto& service : services_) {
        if (service->id == id) return service;
    }
    return nullptr;
}

void RenderServiceLauncher::retire(const std::shared_ptr<Service>& service) {
    service->retired = true;
    if (live_ == service) live_.reset();
    // The pidfd names this very process, reaped or not: a recycled pid is never hit.
    (void)signalPidfd(service->pidfd, SIGKILL);  // ESRCH once it has exited
    slotFreed_.notify_all();
}

void RenderServiceLauncher::kill(ServiceId id) {
    std::lock_guard lock(mutex_);
    if (auto service = find(id)) retire(service);
}

void RenderServiceLauncher::stopService() {
    std::shared_ptr<Service> service;
    {
        std::lock_guard lock(mutex_);
        service = std::move(live_);
        live_.reset();
        if (!service) return;
        service->retired = true;
        services_.erase(std::remove(services_.begin(), services_.end(), service), services_.end());
        slotFreed_.notify_all();
    }
    wakeReaper();
    // Closing the control socket is the service's cue to stop its browsers and end.
    reapService(service->process, stopGrace);
    ::close(service->pidfd);
}

void RenderServiceLauncher::reapLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::vector<pollfd> watched{{wakeFd_, POLLIN, 0}};
        {
            std::lock_guard lock(mutex_);
            for (const auto& service : services_) watched.push_back({service->pidfd, POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) break;
        if (watched[0].revents != 0) {
            std::uint64_t count;
            (void)!::read(wakeFd_, &count, sizeof count);
        }
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (watched[i].revents == 0) continue;
            std::shared_ptr<Service> exited;
            {
                std::lock_guard lock(mutex_);
                const auto it = std::find_if(services_.begin(), services_.end(),
                                             [&](const auto& s) { return s->pidfd == watched[i].fd; });
                if (it == services_.end()) continue;  // stopped meanwhile
                exited = *it;
                services_.erase(it);
                exited->retired = true;
                if (live_ == exited) live_.reset();
                slotFreed_.notify_all();
            }
            // Reaps it, ends what is left of its process group and removes its folder.
            reapService(exited->process, std::chrono::milliseconds(0));
            ::close(exited->pidfd);
        }
    }
}

// --- Pages in flight ----------------------------------------------------------------------------

bool RenderServiceLauncher::acquireSlot(ServiceId id, const std::function<bool()>& cancelled) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (cancelled()) return false;
        const auto service = find(id);
        if (!service || service->retired) return false;
        if (service->inFlight < service->slots) {
            service->slotsDecided = true;
            ++service->inFlight;
            return true;
        }
        slotFreed_.wait(lock);
    }
}

void RenderServiceLauncher::releaseSlot(ServiceId id) {
    std::lock_guard lock(mutex_);
    if (auto service = find(id); service && service->inFlight > 0) --service->inFlight;
    slotFreed_.notify_all();
}

void RenderServiceLauncher::wakeWaiters() {
    std::lock_guard lock(mutex_);
    slotFreed_.notify_all();
}

void RenderServiceLauncher::noteWarmUp(ServiceId id, std::int64_t poolSize) {
    std::lock_guard lock(mutex_);
    auto service = find(id);
    if (!service || service->slotsDecided) return;
    service->slotsDecided = true;
    service->slots = std::max<std::int64_t>(poolSize, 1);
    slotFreed_.notify_all();
}

// --- Figures --------------------------------------------------------------------------------------

std::uint64_t RenderServiceLauncher::connectionsOpened() const {
    std::lock_guard lock(mutex_);
    return connectionsOpened_;
}

std::uint64_t RenderServiceLauncher::servicesStarted() const {
    std::lock_guard lock(mutex_);
    return servicesStarted_;
}

pid_t RenderServiceLauncher::livePid() const {
    std::lock_guard lock(mutex_);
    return live_ ? live_->process.pid : 0;
}

std::size_t RenderServiceLauncher::rendersInFlight() const {
    std::lock_guard lock(mutex_);
    std::int64_t total = 0;
    for (const auto& service : services_) total += service->inFlight;
    return static_cast<std::size_t>(total);
}

}  // namespace pelmora::renderservice
