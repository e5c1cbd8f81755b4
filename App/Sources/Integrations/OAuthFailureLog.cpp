/*
 * Appends one dated line per call to a log file and creates its folders when needed. The folder is
 * opened first and the file then relative to it, so both steps concern the same folder even if its
 * path changes in between. Nothing but the path is kept between calls, and the descriptors close
 * on every return.
 */
#include <Integrations/OAuthFailureLog.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <TesselCore/PrintfFormat.h>

namespace pelmora {

namespace {

// Creates each missing folder of `folder` with mode 0700; existing ones stay as they are.
void makePrivateFolders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const std::filesystem::path& part : folder) {
        partial /= part;
        // An absolute path yields its root as the first part, and there is nothing to create for
        // it. "/a/b" thus leads to mkdir for "/a" and then "/a/b".
        if (partial == partial.root_path()) continue;
        (void)::mkdir(partial.c_str(), 0700);  // EEXIST and the like: the open below decides
    }
}

// Owns one file descriptor. A negative value stands for a failed open and is not closed. Copying
// is disabled because two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) (void)::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            // Interrupted by a signal before anything was written, so the same bytes are tried
            // again.
            if (errno == EINTR) continue;
            return false;
        }
        // write may accept only part: 30 of 80 bytes leave 50 for the next round.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::filesystem::path OAuthFailureLog::defaultPath() {
    std::filesystem::path state;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
        state = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        state = std::filesystem::path(home) / ".local" / "state";
    } else {
        state = std::filesystem::path("/nonexistent");  // nowhere to write: every append fails
    }
    return state / "Pelmora" / "oauth.log";
}

std::string OAuthFailureLog::timestamp(std::chrono::system_clock::time_point now) {
    // Rounds down to the whole second, also before 1970, where truncation would round up.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(now));
    std::tm utc{};
    if (::gmtime_r(&seconds, &utc) == nullptr) return {};
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 become 2025-03.
    return tessel::core::printfFormat(
        "%04d-%02d-%02d %02d:%02d:%02d +0000",
        {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec});
}

bool OAuthFailureLog::append(std::string_view message, std::chrono::system_clock::time_point now) const {
    const std::filesystem::path folder = path_.parent_path();
    // A bare file name has no parent folder and is refused before anything is created.
    if (folder.empty() || !path_.has_filename()) return false;
    makePrivateFolders(folder);

    const Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (directory.get() < 0) return false;
    const Descriptor file(::openat(directory.get(), path_.filename().c_str(),
                                   O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) return false;

    // The line is assembled completely before writing, so that time, message and newline go out
    // together.
    std::string line = timestamp(now);
    line += ' ';
    line += message;
    line += '\n';
    return writeAll(file.get(), line);
}

}  // namespace pelmora
