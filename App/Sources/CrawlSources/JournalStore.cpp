/*
 * Names the folders of crawl journals, lists those left behind and clears out those without a
 * checkpoint. It keeps no state in memory: what it knows comes from folder names, folder locks,
 * the note file and what CrawlJournal reads back. Listing and clearing both start from root() and
 * pass over folders whose lock is held elsewhere, so a running crawl's journal is neither offered
 * nor deleted.
 */
#include <CrawlSources/JournalStore.h>

#include <CrawlSources/JournalFolderLock.h>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>


namespace pelmora {

namespace {

// The empty file that marks a journal whose checkpoint was opened in a window.
constexpr const char* openedNote = "geoeffnet";

}  // namespace

std::string JournalStore::root() {
    std::string base;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // The XDG rules ignore a relative value.
    if (dataHome != nullptr && dataHome[0] == '/') {
        base = dataHome;
    } else {
        // With HOME unset the base becomes "/.local/share", still an absolute path.
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : "") + "/.local/share";
    }
    return base + "/Pelmora/Journale";
}

std::string JournalStore::directory(std::string_view startURL, std::chrono::system_clock::time_point now) {
    const auto url = tessel::core::URLNormalizer::tryNormalize(startURL, tessel::core::NormalizationPolicy::crawl());
    return root() + "/" + folderName(url ? std::string_view(url->host) : std::string_view("crawl"), now);
}

std::string JournalStore::folderName(std::string_view host, std::chrono::system_clock::time_point now) {
    std::string name(host);
    // A slash in the host would otherwise split the name into nested folders, which the listing of
    // the root's direct entries would not find.
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as 202403. The zero padding
    // gives every field a fixed width, which lets abandoned() sort by time through plain byte
    // order.
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return name + "-" + stamp;
}

namespace {

// The folder's lock, taken without waiting, for as long as the object lives; nothing when the
// folder cannot be opened or another holder has it.
class HeldFolder {
public:
    explicit HeldFolder(const std::string& path) {
        do {
            // O_NOFOLLOW refuses a link as the last path component, so a folder swapped for a link
            // after the listing is not opened.
            fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) return;
        int locked;
        do {
            locked = ::flock(fd_, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            ::close(fd_);
            // Reset so that held() reports false and the destructor does not close the descriptor
            // a second time.
            fd_ = -1;
        }
    }
    ~HeldFolder() {
        if (fd_ >= 0) ::close(fd_);  // also drops the lock
    }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    bool held() const noexcept { return fd_ >= 0; }
    // Seconds since the folder's last change, read through the held descriptor.
    std::optional<std::chrono::seconds> age() const {
        struct stat status {};
        // Asking the descriptor and not the path gives the age of the very folder that is locked,
        // even if the path has since come to name another.
        if (fd_ < 0 || ::fstat(fd_, &status) != 0) return std::nullopt;
        const auto changed = std::chrono::system_clock::from_time_t(status.st_mtime);
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - changed);
    }

private:
    int fd_ = -1;
};

}  // namespace

std::vector<std::string> JournalStore::removeFoldersWithoutCheckpoint(std::chrono::seconds minimumAge) {
    const std::string base = root();
    std::vector<std::string> removed;
    std::error_code error;
    std::filesystem::directory_iterator entries(base, error);
    if (error) return removed;
    // The paths are collected first and the folders removed afterwards, so the directory is not
    // changed while it is being iterated.
    std::vector<std::string> folders;
    for (const auto end = std::filesystem::directory_iterator(); entries != end; entries.increment(error)) {
        if (error) break;
        // Only real folders: a link or a stray file under the root is not a journal we made.
        if (entries->is_directory(error) && !entries->is_symlink(error)) folders.push_back(entries->path().string());
    }
    for (const std::string& path : folders) {
        // Lives to the end of this loop pass, so the lock covers the age check, the checkpoint
        // check and the removal together.
        const HeldFolder folder(path);
        if (!folder.held()) continue;  // a running crawl's, or unreadable
        const auto age = folder.age();
        // With the default of 60 seconds, a folder changed 59 seconds ago is kept and one changed
        // 60 seconds ago goes on to the checkpoint check. An unreadable age also keeps the folder.
        if (!age || *age < minimumAge) continue;
        if (tessel::engine::CrawlJournal(path).latest()) continue;
        std::error_code removeError;
        std::filesystem::remove_all(path, removeError);
        if (!removeError) removed.push_back(path);
    }
    return removed;
}

bool JournalStore::markOpened(const Zurueckgelassen& journal) {
    // Mode "w" creates the note or empties an existing one, so marking a journal twice has the
    // same effect as once; "e" sets close-on-exec.
    std::FILE* note = std::fopen((journal.directory + "/" + openedNote).c_str(), "we");
    if (note == nullptr) return false;
    return std::fclose(note) == 0;
}

std::vector<JournalStore::Zurueckgelassen> JournalStore::abandoned() {
    const std::string base = root();
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(base, error);
    if (error) return {};
    for (const auto end = std::filesystem::directory_iterator(); entries != end; entries.increment(error)) {
        if (error) return {};
        names.push_back(entries->path().filename().string());
    }
    // Byte order: the timestamp in the name makes one host's folders newest first.
    std::sort(names.begin(), names.end(), std::greater<>());

    std::vector<Zurueckgelassen> journals;
    for (std::string& name : names) {
        std::string path = base + "/" + name;
        // Tested before the journal is read, because a running crawl may still be rewriting it.
        if (JournalFolderLock::belongsToRunningCrawl(path)) continue;
        if (auto recovered = tessel::engine::CrawlJournal(path).latest()) {
            std::error_code missing;
            // Worked out before the push_back below, which moves path away.
            const bool opened = std::filesystem::is_regular_file(path + "/" + openedNote, missing);
            journals.push_back({std::move(path), std::move(name), std::move(*recovered), opened});
        }
    }
    return journals;
}

std::string JournalStore::pendingURLList(const Zurueckgelassen& journal) {
    std::string list;
    bool first = true;
    for (const auto& pending : journal.recovered.manifest.pending) {
        // The line feed goes before each address but the first, so three addresses get two and an
        // empty list gives an empty string. The flag, unlike a test for an empty list, would also
        // hold if the first address were empty text.
        if (!first) list += '\n';
        first = false;
        list += pending.url().absoluteString();
    }
    return list;
}

}  // namespace pelmora
