/*
 * Reads and writes whole files through POSIX calls and turns each error number into a Failure
 * text. Reading collects blocks up to the size limit. Writing fills a temporary file beside the
 * target and moves it into place as the last step, so a failure before that leaves the target
 * untouched.
 */
#include <Common/UserFiles.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace {

// Callers pass errno as saved right after the failing call, since a later close() or unlink() may
// overwrite it.
UserFiles::Failure systemFailure(int code) {
    return {std::strerror(code)};
}

std::string lastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/a/b.json" gives "/a", "/b.json" gives "/", and a bare "b.json" gives the current folder.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// write() may take fewer bytes than offered: of 100 bytes it may take 60, and the next round
// continues at offset 60. On false, errno still holds the reason.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::variant<std::string, UserFiles::Failure> UserFiles::read(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return systemFailure(errno);
    }
    std::string out;
    struct stat info {};
    // Refuses a regular file that is too big before reading any of it; a file of exactly the limit
    // passes. If fstat fails, the check in the loop still bounds the read.
    if (::fstat(fd, &info) == 0 && info.st_size > maxReadBytes) {
        ::close(fd);
        return systemFailure(EFBIG);
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int code = errno;
            ::close(fd);
            return systemFailure(code);
        }
        if (n == 0) {
            break;
        }
        // The size can grow while reading (a file still being written, a pipe): bound it here.
        if (static_cast<long long>(out.size()) + n > maxReadBytes) {
            ::close(fd);
            return systemFailure(EFBIG);
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::variant<std::monostate, UserFiles::Failure> UserFiles::writeReplacing(const std::string& path,
                                                                          const std::string& bytes) {
    // rename() cannot cross file systems, hence the same folder. "/a/b.json" gives
    // "/a/.b.json.XXXXXX", and mkstemp replaces the six X in place with a unique ending.
    std::string temporary = folderOf(path) + "/." + lastComponent(path) + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return systemFailure(errno);
    }
    // mkstemp creates the file readable by its owner alone, so the wanted mode has to be set
    // explicitly.
    mode_t mode = 0644;
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        mode = existing.st_mode & 07777;
    }
    int code = 0;
    // The chain stops at the first failing step, so errno belongs to that step. fsync comes before
    // the rename, so the new name does not reach the disk ahead of its content.
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0) {
        code = errno;
    }
    // The descriptor is closed after a failure too, but an earlier error is kept. A close error
    // counts because some file systems report a failed write that late.
    if (::close(fd) != 0 && code == 0) {
        code = errno;
    }
    if (code == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        code = errno;
    }
    if (code != 0) {
        ::unlink(temporary.c_str());
        return systemFailure(code);
    }
    return std::monostate{};
}

}  // namespace pelmora
