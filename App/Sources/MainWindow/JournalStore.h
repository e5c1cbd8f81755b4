// Where crash-recovery journals of live crawls live, how their folders are named, which of them
// are abandoned, and the lock a running crawl holds on its folder. Nothing here creates the
// root or a crawl's folder (the engine's journal writer creates it at its first checkpoint).
//
// The lock: a running live crawl holds flock(LOCK_EX) on its journal folder for the whole run
// (`lock`). A flock belongs to its open file, so another window of this process and another
// process alike see it, and it lapses by itself when the crawl's process dies. `abandoned()`
// skips every locked folder: a running crawl's journal is never offered for recovery or
// discarding while the engine still rewrites its files.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <TesselEngine/CrawlJournal.h>

namespace pelmora {

class JournalStore {
public:
    JournalStore() = delete;

    // "$XDG_DATA_HOME/Pelmora/Journale"; without an absolute XDG_DATA_HOME,
    // "$HOME/.local/share/Pelmora/Journale".
    static std::string root();

    // root + "/" + host + "-" + yyyyMMdd-HHmmss in local time. The host is the start
    // address's under the crawl policy with every "/" made "_", or "crawl" when the address
    // does not normalise.
    static std::string directory(std::string_view startURL, std::chrono::system_clock::time_point now);
    // The folder name of a crawl of `host` at `now`: the host with every "/" made "_", "-" and
    // yyyyMMdd-HHmmss in local time.
    static std::string folderName(std::string_view host, std::chrono::system_clock::time_point now);

    // One abandoned journal; `directory` is also its identity.
    struct Zurueckgelassen {
        std::string directory;  // full path
        std::string name;       // the folder's own name
        tessel::engine::CrawlJournal::Recovered recovered;  // its newest complete generation

        friend bool operator==(const Zurueckgelassen&, const Zurueckgelassen&) = default;
    };

    // The journals under the root with a complete generation and no running crawl, by folder
    // name in descending byte order (newest first per host). A missing or unreadable root gives
    // an empty list; entries that are no journal are skipped silently. Creates nothing.
    static std::vector<Zurueckgelassen> abandoned();

    // The journal's open addresses, one per line, without a line feed after the last.
    static std::string pendingURLList(const Zurueckgelassen& journal);

    // An exclusive flock on a journal folder, held until the guard is destroyed.
    class Lock {
    public:
        Lock(Lock&& other) noexcept;
        Lock& operator=(Lock&& other) noexcept;
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        ~Lock();

    private:
        friend class JournalStore;
        explicit Lock(int fd) noexcept : fd_(fd) {}
        int fd_ = -1;
    };

    // Takes the folder's lock without waiting; nothing when the folder cannot be opened or
    // another open file (any window, any process) holds its lock.
    static std::optional<Lock> lock(const std::string& folder);
};

}  // namespace pelmora
