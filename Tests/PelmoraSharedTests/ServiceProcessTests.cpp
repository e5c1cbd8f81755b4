#include <PelmoraShared/ServiceProcess.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ProcessGroup.h"

namespace rs = pelmora::renderservice;

namespace {

// The service's first control message: a shell's line written to its control descriptor.
std::string firstMessage(int controlFd) {
    char buffer[4096];
    const ssize_t n = ::recv(controlFd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

TEST(ServiceProcess, StartsWithItsOwnTemporaryFolderAndTheControlSocket) {
    rs::ServiceProcess service = rs::spawnService(
        "/bin/sh", {"-c", "printf '%s|%s|%s|%s' \"$TMPDIR\" \"$PELMORA_RENDER_CONTROL_FD\" \"$(ps -o pgid= -p $$ | tr -d ' ')\" "
                          "\"$(readlink /proc/$$/fd/0)$(readlink /proc/$$/fd/1)\" >&3; "
                          "read line <&3"});
    const std::string folder = service.temporaryFolder;
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::path(folder).filename().string().starts_with("pelmora-renderer-"));
    const std::string message = firstMessage(service.controlFd);
    // Leads its own group; reads and writes nothing of the starter's terminal.
    EXPECT_EQ(message, folder + "|3|" + std::to_string(service.pid) + "|/dev/null/dev/null");
    std::filesystem::create_directories(folder + "/profile/Default");
    rs::reapService(service);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(service.pid, -1);
}

TEST(ServiceProcess, ReapingAfterASigkillEndsTheGroupAndRemovesTheFolder) {
    // The child stands for a browser process the service started in its group.
    rs::ServiceProcess service = rs::spawnService("/bin/sh", {"-c", "sleep 300 & echo started >&3; wait"});
    ASSERT_EQ(firstMessage(service.controlFd), "started\n");
    const pid_t group = service.pid;
    const std::string folder = service.temporaryFolder;
    ASSERT_EQ(::kill(service.pid, SIGKILL), 0);
    rs::reapService(service);
    EXPECT_TRUE(pelmora::testing::groupEnds(group));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(ServiceProcess, AServiceThatIgnoresTheClosedControlSocketIsKilledAfterTheGrace) {
    rs::ServiceProcess service = rs::spawnService("/bin/sh", {"-c", "echo up >&3; exec sleep 300"});
    ASSERT_EQ(firstMessage(service.controlFd), "up\n");
    const auto start = std::chrono::steady_clock::now();
    rs::reapService(service, std::chrono::milliseconds(200));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(ServiceProcess, AnExecutableThatCannotRunIsReportedAndLeavesNoFolder) {
    // A temporary folder of its own: tests running beside this one make and remove service
    // folders in the shared one.
    char pattern[] = "/tmp/pelmora-spawn-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string privateTemp = pattern;
    const char* previous = std::getenv("TMPDIR");
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("TMPDIR", privateTemp.c_str(), 1);

    EXPECT_THROW(rs::spawnService("/nonexistent/PelmoraRenderer"), std::system_error);
    EXPECT_TRUE(std::filesystem::is_empty(privateTemp));

    if (saved) {
        ::setenv("TMPDIR", saved->c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    std::filesystem::remove_all(privateTemp);
}

TEST(ServiceProcess, SpawnsFromAThreadThatEndsWithoutKillingTheService) {
    rs::ServiceProcess service;
    std::thread([&] { service = rs::spawnService("/bin/sh", {"-c", "sleep 1; echo alive >&3; read line <&3"}); })
        .join();
    // The spawning thread ended before the service speaks: had the death signal fired, the
    // control socket would only report its end.
    EXPECT_EQ(firstMessage(service.controlFd), "alive\n");
    rs::reapService(service);
}

TEST(ServiceProcess, StartsWithNoSignalBlockedOrIgnoredWhateverTheStarterDoes) {
    // Whatever the starter ignores or blocks (it blocks every signal while the child starts),
    // the service starts with no signal ignored or blocked.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &previous), 0);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigset_t mask;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &mask), 0);
    rs::ServiceProcess service = rs::spawnService(
        "/bin/sh", {"-c", "grep -E '^Sig(Blk|Ign)' /proc/$$/status | tr -d '\\t\\n' >&3; read line <&3"});
    const std::string message = firstMessage(service.controlFd);
    rs::reapService(service);
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(message, "SigBlk:0000000000000000SigIgn:0000000000000000");
}

TEST(ServiceProcess, StartingAServiceLeavesTheStartersMemoryWritableWithoutFaults) {
    // A fork would write-protect every page the starter had written: each page written after
    // the start would fault once, 8,192 here. The window's thread would pay that in its next
    // paint.
    constexpr std::size_t pages = 8192;
    const std::size_t size = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    (void)::madvise(memory, size, MADV_NOHUGEPAGE);  // one fault per page, whatever the system's default
    std::memset(memory, 1, size);

    rs::ServiceProcess service = rs::spawnService("/bin/sh", {"-c", "echo up >&3; read line <&3"});
    ASSERT_EQ(firstMessage(service.controlFd), "up\n");
    rusage before{};
    ::getrusage(RUSAGE_THREAD, &before);
    std::memset(memory, 2, size);
    rusage after{};
    ::getrusage(RUSAGE_THREAD, &after);
    rs::reapService(service);
    ::munmap(memory, size);
    EXPECT_LT(after.ru_minflt - before.ru_minflt, static_cast<long>(pages / 8));
}

TEST(ServiceProcess, ConnectionsTravelOverTheControlSocket) {
    int control[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, control), 0);
    const int mine = rs::openConnection(control[0]);
    ASSERT_GE(mine, 0);
    const int theirs = rs::receiveConnection(control[1]);
    ASSERT_GE(theirs, 0);
    EXPECT_EQ(::write(mine, "ping", 4), 4);
    char buffer[4] = {};
    EXPECT_EQ(::read(theirs, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    ::close(control[0]);
    EXPECT_EQ(rs::receiveConnection(control[1]), -1);  // the control socket closed
    EXPECT_EQ(rs::openConnection(control[0] + 1000), -1);
    ::close(mine);
    ::close(theirs);
    ::close(control[1]);
}
