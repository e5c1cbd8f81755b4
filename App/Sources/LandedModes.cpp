// The modes this build can run. A mode's change adds its one line here.
#include "ModeRegistry.h"
#include "UICheck.h"

namespace pelmora {

void registerLandedModes(ModeRegistry& registry) {
    registry.registerMode("--ui-check", [] { UICheck::run(); });
}

}  // namespace pelmora
