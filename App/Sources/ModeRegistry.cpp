/*
 * Ties command-line switches to callables, held in an array that runs parallel to `dispatchOrder`,
 * with the open check kept in a member of its own because its switch is not in that table.
 * Construction fills every slot with a stub that ends the process, and registration then
 * overwrites slots one by one. The argument check reads only the static switch tables, so it gives
 * the same answer whatever is registered. Modes finish through `ModeExit`, which brings a worker's
 * status back to the application's thread before the process exits.
 */
#include <ModeRegistry.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

#include <Common/Preferences.h>
#include <Updates/UpdateController.h>

namespace pelmora {

ModeRegistry::ModeRegistry()
    : makeUpdateController([](QObject* parent) { return new UpdateController(parent); }),
      openCheck_(stub(openCheckSwitch)) {
    // Slot i belongs to `dispatchOrder[i]`; `registerMode` and `entry` compute the same index from
    // the table.
    for (std::size_t i = 0; i < dispatchOrder.size(); ++i) entries_[i] = stub(dispatchOrder[i]);
}

ModeRegistry& ModeRegistry::shared() {
    static ModeRegistry registry = [] {
        // Runs once, on the first call. Registration must use the registry it is handed: calling
        // `shared()` from inside would re-enter the unfinished initialisation. It must not keep
        // its address either, since `made` may be moved on return.
        ModeRegistry made;
        registerLandedModes(made);
        return made;
    }();
    return registry;
}

bool ModeRegistry::registerMode(std::string_view switchName, Entry entry) {
    if (switchName == openCheckSwitch) {
        openCheck_ = std::move(entry);
        return true;
    }
    const auto found = std::find(dispatchOrder.begin(), dispatchOrder.end(), switchName);
    if (found == dispatchOrder.end()) return false;
    // A second registration for the same switch replaces the first.
    entries_[static_cast<std::size_t>(found - dispatchOrder.begin())] = std::move(entry);
    return true;
}

const ModeRegistry::Entry* ModeRegistry::entry(std::string_view switchName) const {
    if (switchName == openCheckSwitch) return &openCheck_;
    const auto found = std::find(dispatchOrder.begin(), dispatchOrder.end(), switchName);
    if (found == dispatchOrder.end()) return nullptr;
    // Points into the registry itself, so a later `registerMode` changes the callable behind a
    // pointer already handed out.
    return &entries_[static_cast<std::size_t>(found - dispatchOrder.begin())];
}

std::optional<std::string> ModeRegistry::commandLineMistake(const std::vector<std::string>& arguments) {
    const auto among = [](const auto& list, std::string_view element) {
        return std::find(list.begin(), list.end(), element) != list.end();
    };
    const auto known = [&among](std::string_view element) {
        return among(dispatchOrder, element) || among(valueSwitches, element) || among(plainSwitches, element) ||
               element == openCheckSwitch;
    };
    std::optional<std::string_view> mode;
    // With "--pool -1 --ui-check", "-1" is no known switch, so it is skipped as the value of
    // "--pool" and "--ui-check" becomes the mode.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view element = arguments[i];
        if (element.size() < 2 || element.front() != '-') continue;  // a document, or "-"
        if (!known(element)) {
            std::string names;
            const auto add = [&names](std::string_view name, std::string_view after = {}) {
                names += (names.empty() ? "" : ", ") + std::string(name) + std::string(after);
            };
            for (const std::string_view name : dispatchOrder) add(name);
            add(openCheckSwitch);
            for (const std::string_view name : plainSwitches) add(name);
            for (const std::string_view name : valueSwitches) add(name, " <Wert>");
            return "Pelmora: unbekannter Schalter „" + std::string(element) + "“.\nBekannte Schalter: " + names + ".";
        }
        // A value may itself begin with "-" ("--pool -1"); a switch in its place stays a switch.
        if (among(valueSwitches, element) && i + 1 < arguments.size() && !known(arguments[i + 1])) ++i;
        if (!among(dispatchOrder, element)) continue;
        // Repeating the same mode is accepted, and the open check may accompany a mode because it
        // never reaches this test.
        if (mode && *mode != element) {
            return "Pelmora: nur ein Prüfmodus je Start, angegeben sind " + std::string(*mode) + " und " +
                   std::string(element) + ".";
        }
        mode = element;
    }
    return std::nullopt;
}

ModeRegistry::Entry ModeRegistry::stub(std::string_view switchName) {
    // The callable owns a copy of the name, so it does not depend on the text behind the view.
    return [name = std::string(switchName)] { failNotAvailable(name); };
}

void ModeRegistry::failNotAvailable(std::string_view switchName) {
    const std::string line = "FEHLGESCHLAGEN: " + std::string(switchName) +
                             " ist in dieser Version noch nicht verfügbar.\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    ModeExit::end(1);
}

void ModeExit::runOnWorker(std::function<int()> work) {
    // Detached: the process ends with the work, so nothing is left to join it. The exit itself
    // runs on the GUI thread between two events: exit handlers tear down Qt's statics, which a
    // window painting at that moment on the GUI thread would still use.
    std::thread([work = std::move(work)] {
        const int status = work();
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr ||
            !QMetaObject::invokeMethod(application, [status] { end(status); }, Qt::QueuedConnection)) {
            // Without an application object, or when the call cannot be queued, the worker ends
            // the process itself.
            end(status);
        }
    }).detach();
}

void ModeExit::end(int status) {
    // std::exit skips the application's destruction, which writes pending preference changes.
    Preferences::flush();
    std::fflush(stderr);
    std::fflush(stdout);
    std::exit(status);
}

void ModeExit::immediately(int status) {
    // `_exit` does not flush the C streams, so buffered output would be lost without these calls.
    std::fflush(stderr);
    std::fflush(stdout);
    ::_exit(status);
}

}  // namespace pelmora
