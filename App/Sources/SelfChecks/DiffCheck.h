// DiffCheck: the "--diff-check" mode. Builds two small crawls of one site, writes the earlier one
// as a store snapshot to the temporary folder, loads it back as comparison state through a fresh
// DiffCoordinator (as "alt.tessel"), compares it with the newer crawl and checks what the
// comparison found: the missing, added and changed paths, the sidebar's category counts, and
// that no result comes without comparison state. A healthy run prints exactly five lines
// ("Fehlend:   …", "Neu:       …", "Wechsel:   …", "Kategorien in der Leiste: …", "OK").
//
// Its crawls lie under the reserved ".invalid" domain, so nothing the check names is reachable.
// Every way out after the snapshot is named removes the file again; a failed removal is
// ignored.
//
// GUI thread only: the coordinator belongs to it. The stores are tiny, so the check runs there
// without a worker.
#pragma once

#include <functional>
#include <string_view>

namespace pelmora {

struct DiffCheck {
    // The one host of every row of both crawls.
    static constexpr std::string_view exampleHost = "beispiel.invalid";
    // The snapshot's name in the temporary folder: prefix, an upper-case UUID, the extension.
    static constexpr std::string_view filePrefix = "pelmora-diffcheck-";

    // Runs every step, writing each line (without its line feed) to `log`; returns the status
    // (0 healthy, 1 after at least one "FEHLGESCHLAGEN: " line).
    static int check(const std::function<void(std::string_view)>& log);

    // The mode: runs the check on the GUI thread and ends the process with its status.
    static void run();
};

}  // namespace pelmora
