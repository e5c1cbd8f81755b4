// The modes this build can run. A mode's change adds its one line here.
#include "ModeRegistry.h"
#include "SelfChecks/JournalCheck.h"
#include "SelfChecks/NotifyCheck.h"
#include "SelfChecks/OpenCheck.h"
#include "SelfChecks/TableBenchmark.h"
#include "SelfChecks/WindowCheck.h"
#include "UICheck.h"

namespace pelmora {

void registerLandedModes(ModeRegistry& registry) {
    registry.registerMode("--ui-check", [] { UICheck::run(); });
    registry.registerMode("--window-check", [] { WindowCheck::run(); });
    registry.registerMode("--notify-check", [] { NotifyCheck::run(); });
    registry.registerMode("--open-check", [] { OpenCheck::run(); });
    registry.registerMode("--journal-check", [] { JournalCheck::run(); });
    registry.registerMode("--table-benchmark", [] { TableBenchmark::run(); });
}

}  // namespace pelmora
