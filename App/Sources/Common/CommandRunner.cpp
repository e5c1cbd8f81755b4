/*
 * Spawns the child, drains its output until end of file, then reaps it and turns the exit status
 * into the result. The parent closes its own write end right after the spawn; while that stayed
 * open, read() would never report end of file and the loop would hang.
 */
#include <Common/CommandRunner.h>

#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <TesselCore/Text.h>

extern char** environ;

namespace pelmora {

namespace {

std::string trimmedText(const std::string& bytes) {
    const std::string text = tessel::core::text::decodeUTF8Lossy(bytes);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
}

}  // namespace

CommandResult CommandRunner::run(const std::string& program, const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    // Close-on-exec keeps both original pipe ends out of the started program. The copies that dup2
    // puts on descriptors 1 and 2 do not inherit the flag and survive.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {false, std::strerror(errno)};

    // Holds borrowed pointers into program and arguments, which outlive the spawn, and ends with
    // the null pointer that the call requires.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    pid_t pid = 0;
    const int started = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (started != 0) {
        ::close(pipeEnds[0]);
        // posix_spawn returns its error number instead of setting errno, so the message is built
        // from started.
        return {false, std::strerror(started)};
    }

    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(pipeEnds[0]);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return {false, trimmedText(bytes)};
    }
    // A child killed by a signal did not exit normally, so it counts as failed, but the output it
    // wrote until then is still returned.
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, trimmedText(bytes)};
}

}  // namespace pelmora
