// The modes this build can run. A mode's change adds its one line here.
#include <Diagnostics/AxeCheck.h>
#include <Diagnostics/RenderBench.h>
#include <Diagnostics/RenderCheck.h>
#include <ModeRegistry.h>
#include <RenderService/XPCCheck.h>
#include <SelfChecks/DiffCheck.h>
#include <SelfChecks/IntegrationsCheck.h>
#include <SelfChecks/JournalCheck.h>
#include <SelfChecks/NotifyCheck.h>
#include <SelfChecks/OpenCheck.h>
#include <SelfChecks/TableBenchmark.h>
#include <SelfChecks/WindowCheck.h>
#include <UICheck/UICheck.h>
#include <Updates/UpdateCheck.h>

namespace pelmora {

// Binds each mode name to a lambda without captures, so registering starts no check: the work
// begins when the registry calls the lambda. The first eight call run() directly and drop whatever
// it returns; the later ones also hand over a log function or a way of ending.
void registerLandedModes(ModeRegistry& registry) {
    registry.registerMode("--ui-check", [] { UICheck::run(); });
    registry.registerMode("--window-check", [] { WindowCheck::run(); });
    registry.registerMode("--notify-check", [] { NotifyCheck::run(); });
    registry.registerMode("--open-check", [] { OpenCheck::run(); });
    registry.registerMode("--diff-check", [] { DiffCheck::run(); });
    registry.registerMode("--journal-check", [] { JournalCheck::run(); });
    registry.registerMode("--integrations-check", [] { IntegrationsCheck::run(); });
    registry.registerMode("--table-benchmark", [] { TableBenchmark::run(); });
    registry.registerMode("--update-check", [] {
        // This check receives the log and two ways of ending as function pointers, so it is
        // started directly and not through runOnWorker.
        UpdateCheck::run({renderservice::logToStandardError, &ModeExit::end, &ModeExit::immediately});
    });
    registry.registerMode("--render-check", [] {
        // The inner return hands the result of the check to runOnWorker; without it the outcome
        // would be lost here.
        ModeExit::runOnWorker([] { return RenderCheck::run(renderservice::logToStandardError); });
    });
    registry.registerMode("--axe-check", [] {
        ModeExit::runOnWorker([] { return AxeCheck::run(renderservice::logToStandardError); });
    });
    registry.registerMode("--render-bench", [] {
        // The command line is read when the mode starts, not when it is registered.
        ModeExit::runOnWorker([] { return RenderBench::run(PelmoraApp::commandLine(), renderservice::logToStandardError); });
    });
    registry.registerMode("--xpc-check", [] {
        ModeExit::runOnWorker([] { return renderservice::XPCCheck::run(renderservice::logToStandardError); });
    });
}

}  // namespace pelmora
