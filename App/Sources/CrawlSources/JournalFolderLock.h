// A running crawl's claim on its journal folder: an exclusive flock held from before the
// session starts until the run ends. Journal recovery uses the other side: a folder whose lock
// cannot be taken without waiting belongs to a crawl that is still running (in this process or
// another) and is neither offered for recovery nor deleted.
//
// flock locks belong to the open folder, so a second open in the same process is refused too.
#pragma once

#include <string>

namespace pelmora {

class JournalFolderLock {
public:
    // Holds nothing.
    JournalFolderLock() = default;
    // Creates the folder when missing (mode 0700, missing parents too) and takes the lock
    // without waiting. Holds nothing when the folder cannot be made or opened, or another
    // crawl holds it: the crawl then runs without the claim.
    static JournalFolderLock acquire(const std::string& folder);

    JournalFolderLock(JournalFolderLock&& other) noexcept;
    JournalFolderLock& operator=(JournalFolderLock&& other) noexcept;
    JournalFolderLock(const JournalFolderLock&) = delete;
    JournalFolderLock& operator=(const JournalFolderLock&) = delete;
    ~JournalFolderLock();

    bool isHeld() const noexcept { return fd_ >= 0; }
    const std::string& folder() const noexcept { return folder_; }

    // Gives up the lock and removes the folder if it is empty (a finished crawl's journal is
    // already gone; a cancelled one's checkpoints stay).
    void release() noexcept;

    // True when the folder exists and its lock is held elsewhere.
    static bool belongsToRunningCrawl(const std::string& folder);

private:
    JournalFolderLock(std::string folder, int fd) : folder_(std::move(folder)), fd_(fd) {}

    std::string folder_;
    int fd_ = -1;
};

}  // namespace pelmora
