/*
 * Claims a journal folder for one crawl with a non-blocking exclusive flock, and lets others test
 * for that claim. The open descriptor is the claim: acquire() makes the folder, opens and locks
 * it, moves pass the descriptor on, and release() ends it.
 */
#include <CrawlSources/JournalFolderLock.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace pelmora {
namespace {

int openFolder(const std::string& folder) {
    int fd;
    do {
        // Close-on-exec keeps a started program from inheriting the descriptor, which would hold
        // the lock beyond this object's life.
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// mkdir -p with mode 0700 for every folder made; existing ones keep their mode.
bool makeFolder(const std::string& folder) {
    // Searching from index 1 skips the root slash: "/a/b" makes "/a", then "/a/b" once no further
    // slash is found.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    // EEXIST is also reported for a plain file of that name, so the result must be checked to be a
    // folder.
    struct stat status {};
    return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

int lockWithoutWaiting(int fd) {
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result;
}

}  // namespace

JournalFolderLock JournalFolderLock::acquire(const std::string& folder) {
    if (folder.empty() || !makeFolder(folder)) {
        return {};
    }
    const int fd = openFolder(folder);
    if (fd < 0) {
        return {};
    }
    if (lockWithoutWaiting(fd) != 0) {
        ::close(fd);
        return {};
    }
    return JournalFolderLock(folder, fd);
}

JournalFolderLock::JournalFolderLock(JournalFolderLock&& other) noexcept
    : folder_(std::move(other.folder_)), fd_(std::exchange(other.fd_, -1)) {}

JournalFolderLock& JournalFolderLock::operator=(JournalFolderLock&& other) noexcept {
    if (this != &other) {
        // The claim held so far ends first, otherwise its descriptor would be overwritten and its
        // lock kept.
        release();
        folder_ = std::move(other.folder_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

JournalFolderLock::~JournalFolderLock() { release(); }

void JournalFolderLock::release() noexcept {
    if (fd_ < 0) {
        return;
    }
    // rmdir refuses a folder with checkpoints in it, and one the journal already removed is
    // gone: both are the intended outcome.
    (void)::rmdir(folder_.c_str());
    (void)::flock(fd_, LOCK_UN);
    (void)::close(fd_);
    fd_ = -1;
}

bool JournalFolderLock::belongsToRunningCrawl(const std::string& folder) {
    const int fd = openFolder(folder);
    if (fd < 0) {
        return false;
    }
    // Only EWOULDBLOCK means another holder; other lock errors count as not held.
    const bool held = lockWithoutWaiting(fd) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // also drops the lock if it was taken
    return held;
}

}  // namespace pelmora
