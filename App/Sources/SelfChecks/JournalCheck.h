// JournalCheck: the "--journal-check" mode. Writes a small crawl journal through the engine's
// journal writer into the real journal root, finds it again as an abandoned journal, reads its
// snapshots back, checks its open-address list, discards it and reports on standard error: a
// healthy run prints exactly three lines ("Journal: …", "Gefunden: …", "OK").
//
// Its hosts lie under the reserved ".invalid" domain, so nothing the check names is reachable.
// Every way out after the journal folder is named removes the folder again.
//
// Any thread; it touches no widget.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace pelmora {

struct JournalCheck {
    // The fixed start address that names the check's folder.
    static constexpr std::string_view startURL = "https://journalprobe.invalid/";
    static constexpr std::string_view exampleHost = "beispiel.invalid";

    // Runs every step, writing each line (without its line feed) to `log`; returns the status
    // (0 healthy, 1 after at least one "FEHLGESCHLAGEN: " line).
    static int check(const std::function<void(std::string_view)>& log);

    // The mode: runs the check off the GUI thread and ends the process with its status.
    static void run();
};

}  // namespace pelmora
