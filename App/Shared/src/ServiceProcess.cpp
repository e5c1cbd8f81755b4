#include <PelmoraShared/ServiceProcess.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pelmora::renderservice {

namespace {

// The service finds its control socket at this descriptor.
constexpr int serviceControlFd = 3;

[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// One thread that lives as long as the process and starts every service: PR_SET_PDEATHSIG
// fires when the starting *thread* ends, so starting on a short-lived worker would kill the
// service with it.
class Spawner {
public:
    static Spawner& instance() {
        static Spawner* spawner = new Spawner();  // never destroyed: its thread outlives main
        return *spawner;
    }

    template <class F>
    auto run(F job) -> decltype(job()) {
        std::packaged_task<decltype(job())()> task(std::move(job));
        auto result = task.get_future();
        {
            std::lock_guard lock(mutex_);
            jobs_.emplace_back([&task] { task(); });
        }
        ready_.notify_one();
        return result.get();
    }

private:
    Spawner() { std::thread([this] { loop(); }).detach(); }

    void loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
};

struct ChildPlan {
    std::vector<std::string> argvStorage;
    std::vector<std::string> envStorage;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

ChildPlan planChild(const std::string& executable, const std::vector<std::string>& arguments,
                    const std::string& folder) {
    ChildPlan plan;
    plan.argvStorage.push_back(executable);
    plan.argvStorage.insert(plan.argvStorage.end(), arguments.begin(), arguments.end());
    const std::string controlPrefix = std::string(controlFdVariable) + "=";
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with("TMPDIR=") || entry.starts_with(controlPrefix)) continue;
        plan.envStorage.emplace_back(entry);
    }
    plan.envStorage.push_back("TMPDIR=" + folder);
    plan.envStorage.push_back(controlPrefix + std::to_string(serviceControlFd));
    for (auto& s : plan.argvStorage) plan.argv.push_back(s.data());
    plan.argv.push_back(nullptr);
    for (auto& s : plan.envStorage) plan.envp.push_back(s.data());
    plan.envp.push_back(nullptr);
    return plan;
}

[[noreturn]] void failChild(int status) {
    const int error = errno;
    (void)!::write(status, &error, sizeof error);
    ::_exit(127);
}

// Between vfork and exec: async-signal-safe calls only, and nothing written but this stack (the
// memory is the starter's until exec). Reports a failure's errno over `status`.
[[noreturn]] void becomeService(const ChildPlan& plan, int controlEnd, int status, int devNull, pid_t parent) {
    const auto fail = [status] { failChild(status); };
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
    if (::getppid() != parent) ::_exit(127);  // the starter died before the signal was armed
    if (::setpgid(0, 0) != 0) fail();
    // Ignored signals and the blocked mask survive exec; the service starts clean. Every signal
    // arrives blocked and stays so until its handler is the default: a handler of the starter
    // must never run in the child, on the starter's memory.
    for (int s = 1; s < NSIG; ++s) {
        if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The service reads nothing from the starter's terminal and writes nothing to its output;
    // standard error stays, for a crash's last words.
    if (::dup2(devNull, STDIN_FILENO) < 0 || ::dup2(devNull, STDOUT_FILENO) < 0) fail();
    if (controlEnd == serviceControlFd) {
        if (::fcntl(controlEnd, F_SETFD, 0) != 0) fail();
    } else if (::dup2(controlEnd, serviceControlFd) < 0) {
        fail();
    }
    ::execve(plan.argv[0], plan.argv.data(), plan.envp.data());
    failChild(status);
}

struct ChildStart {
    const ChildPlan& plan;
    int controlEnd;
    int status;
    int devNull;
    pid_t parent;
};

// vfork, not fork. A fork copies the page tables of the whole application and write-protects
// every page it has written, so afterwards each page the window's thread or a crawl worker
// writes takes a fault of its own: some 1,300 in the window's first paint after the service
// started, over 100 ms in which a rendered crawl's start froze the window. With vfork the child
// borrows the memory until its exec and this thread waits for that; every signal stays blocked
// meanwhile (the child unblocks them once their handlers are the defaults).
pid_t startChild(const ChildStart& start, int& error) {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::vfork();
    if (pid == 0) becomeService(start.plan, start.controlEnd, start.status, start.devNull, start.parent);
    if (pid < 0) error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return pid;
}

// Moves a descriptor to 10 or above, so the child's dup2 onto 0, 1 and 3 can never overwrite
// it (a starter with closed standard descriptors hands out low numbers).
int aboveStandard(int fd) {
    if (fd < 0 || fd >= 10) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return moved;
}

std::string makeFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/pelmora-renderer-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throwErrno("mkdtemp");
    return pattern;
}

void removeFolder(const std::string& folder) {
    // Browser processes of the service may still be leaving files behind as they die.
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        if (!ec && !std::filesystem::exists(folder, ec)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

bool exitedWithin(pid_t pid, std::chrono::milliseconds grace) {
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

ServiceProcess spawnService(const std::string& executable, const std::vector<std::string>& arguments) {
    int control[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, control) != 0) throwErrno("socketpair");
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(control[0]);
        ::close(control[1]);
        throw std::system_error(error, std::generic_category(), "pipe2");
    }
    ServiceProcess process;
    process.controlFd = control[0];
    try {
        process.temporaryFolder = makeFolder();
        const ChildPlan plan = planChild(executable, arguments, process.temporaryFolder);
        const pid_t parent = ::getpid();
        control[1] = aboveStandard(control[1]);
        status[1] = aboveStandard(status[1]);
        if (control[1] < 0 || status[1] < 0) throwErrno("fcntl");
        const int devNull = aboveStandard(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (devNull < 0) throwErrno("/dev/null");
        int startError = 0;  // errno belongs to the spawner's thread
        process.pid = Spawner::instance().run([&] {
            return startChild(ChildStart{plan, control[1], status[1], devNull, parent}, startError);
        });
        ::close(devNull);
        if (process.pid < 0) throw std::system_error(startError, std::generic_category(), "vfork");
    } catch (...) {
        ::close(control[0]);
        ::close(control[1]);
        ::close(status[0]);
        ::close(status[1]);
        if (!process.temporaryFolder.empty()) removeFolder(process.temporaryFolder);
        throw;
    }
    ::close(control[1]);
    ::close(status[1]);
    int childError = 0;
    ssize_t n;
    do {
        n = ::read(status[0], &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    ::close(status[0]);
    if (n > 0) {
        reapService(process, std::chrono::milliseconds(0));
        throw std::system_error(childError, std::generic_category(), "exec " + executable);
    }
    return process;
}

void reapService(ServiceProcess& process, std::chrono::milliseconds grace) {
    if (process.controlFd >= 0) ::close(process.controlFd);
    if (process.pid > 0) {
        if (!exitedWithin(process.pid, grace)) ::kill(process.pid, SIGKILL);
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(process.pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        // The unreaped service still holds its group id, so this reaches only its own group.
        ::kill(-process.pid, SIGKILL);
        while (::waitpid(process.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (!process.temporaryFolder.empty()) removeFolder(process.temporaryFolder);
    process = ServiceProcess{};
}

int openConnection(int controlFd) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    char byte = 'c';
    iovec io{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &pair[1], sizeof(int));
    ssize_t n;
    do {
        n = ::sendmsg(controlFd, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    ::close(pair[1]);
    if (n != 1) {
        ::close(pair[0]);
        return -1;
    }
    return pair[0];
}

int receiveConnection(int controlFd) {
    for (;;) {
        char byte = 0;
        iovec io{&byte, 1};
        // Room for several descriptors: any beyond the first are closed, never leaked.
        alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(controlFd, &message, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        int received = -1;
        for (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr; h = CMSG_NXTHDR(&message, h)) {
            if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS) continue;
            const std::size_t count = (h->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(h) + i * sizeof(int), sizeof(int));
                if (received < 0) {
                    received = fd;
                } else {
                    ::close(fd);
                }
            }
        }
        if (received >= 0) return received;
    }
}

}  // namespace pelmora::renderservice
