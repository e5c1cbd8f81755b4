// The command-line modes the launch can start, in the order the launch tests their switches,
// plus the document-open check (before the first window) and the update controller of a normal
// run. Each mode registers its entry in LandedModes.cpp; a row nobody registered ends the
// process with status 1 and one "FEHLGESCHLAGEN: " line naming its switch.
//
// A mode's entry runs on the GUI thread once the event loop runs. It must not block: it puts its
// blocking work on a worker thread, and it ends the process itself (ModeExit) — it never
// returns to a normal run.
//
// GUI thread only.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QObject;

namespace pelmora {

class UpdateController;

class ModeRegistry {
public:
    using Entry = std::function<void()>;

    // The switches the launch dispatches, in the order it tests them.
    static constexpr std::array<std::string_view, 12> dispatchOrder{
        "--window-check", "--render-check", "--axe-check", "--notify-check", "--render-bench", "--xpc-check",
        "--diff-check", "--journal-check", "--ui-check", "--integrations-check", "--update-check",
        "--table-benchmark",
    };
    static constexpr std::string_view openCheckSwitch = "--open-check";
    // The other switches the program reads: the modes' options that take the next element as
    // their value, and those that stand alone (the scheduled run's among them).
    static constexpr std::array<std::string_view, 5> valueSwitches{"--records", "--report", "--pages", "--pool",
                                                                  "--rounds"};
    static constexpr std::array<std::string_view, 5> plainSwitches{"--run-schedule", "--quit", "--show", "--compare",
                                                                  "--xpc"};

    // Why a launch with these arguments (element 0 the program, Qt's own options taken out)
    // must not go on, as the German lines for standard error: an element that begins with "-"
    // but is none of the program's switches, or two different modes of the dispatch table
    // (only one would run, and a check job would pass without the other). Nothing when the
    // line is usable. Documents and the value after a value switch are not judged.
    static std::optional<std::string> commandLineMistake(const std::vector<std::string>& arguments);
    // The status a launch ends with on such a mistake.
    static constexpr int commandLineMistakeStatus = 2;

    // Every row a stub, the real update controller.
    ModeRegistry();

    // The process's registry with the landed modes registered.
    static ModeRegistry& shared();

    // Replaces the entry of a dispatched switch or of "--open-check". Returns false (and changes
    // nothing) for any other text.
    bool registerMode(std::string_view switchName, Entry entry);
    // The entry of a dispatched switch or of "--open-check"; null for any other text.
    const Entry* entry(std::string_view switchName) const;

    // Made once in a normal run (no headless switch); the tests give a fake.
    std::function<UpdateController*(QObject* parent)> makeUpdateController;

    // The entry of a mode that has not landed.
    static Entry stub(std::string_view switchName);
    // Writes "FEHLGESCHLAGEN: " + `switchName` + the not-available text and ends with status 1.
    [[noreturn]] static void failNotAvailable(std::string_view switchName);

private:
    std::array<Entry, dispatchOrder.size()> entries_;
    Entry openCheck_;
};

// Registers every mode that has landed (LandedModes.cpp).
void registerLandedModes(ModeRegistry& registry);

// How a mode ends the process: standard error flushed first.
struct ModeExit {
    // Runs a mode's blocking `work` on its own thread, so the event loop keeps running and the
    // window shows, and ends the process with the status `work` returns.
    static void runOnWorker(std::function<int()> work);
    [[noreturn]] static void end(int status);
    // Without running exit handlers or destructors, where a mode must not wait for them.
    [[noreturn]] static void immediately(int status);
};

}  // namespace pelmora
