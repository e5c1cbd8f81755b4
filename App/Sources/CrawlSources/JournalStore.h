// Where crash-recovery journals of live crawls live, how their folders are named, which of them
// are abandoned. Nothing here creates the root or a crawl's folder.
//
// A running live crawl holds its folder's lock for the whole run (JournalFolderLock); the lock
// belongs to the open folder, so other windows and processes see it, and it lapses by itself
// when the crawl's process dies. `abandoned()` skips every locked folder: a running crawl's
// journal is never offered for recovery or discarding while the engine still rewrites it.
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
        // Its checkpoint was opened in a window once (markOpened): listed, but not offered at
        // the next start again.
        bool geoeffnet = false;

        friend bool operator==(const Zurueckgelassen&, const Zurueckgelassen&) = default;
    };

    // The journals under the root with a complete generation and no running crawl, by folder
    // name in descending byte order (newest first per host). A missing or unreadable root gives
    // an empty list; entries that are no journal are skipped silently. Creates nothing.
    static std::vector<Zurueckgelassen> abandoned();

    // Removes the folders under the root that hold no complete checkpoint: what a crawl leaves
    // when it is killed before its first checkpoint. A folder is removed only while this call
    // holds its lock (so never one a running crawl holds, in this process or another) and only
    // when it was last changed at least `minimumAge` ago (so not one a crawl has just made and
    // not yet locked). Files directly under the root are left alone. Returns the folders removed.
    static std::vector<std::string> removeFoldersWithoutCheckpoint(
        std::chrono::seconds minimumAge = std::chrono::seconds(60));

    // Notes in the journal's folder that its checkpoint was opened; false when the note could
    // not be written (the journal is then offered again, which loses nothing).
    static bool markOpened(const Zurueckgelassen& journal);

    // The journal's open addresses, one per line, without a line feed after the last.
    static std::string pendingURLList(const Zurueckgelassen& journal);
};

}  // namespace pelmora
