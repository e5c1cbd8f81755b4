// Where crash-recovery journals of live crawls live and how their folders are named. Pure
// path arithmetic: nothing here creates, lists or checks a folder (the engine's journal writer
// creates a crawl's folder at its first checkpoint).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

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
};

}  // namespace pelmora
