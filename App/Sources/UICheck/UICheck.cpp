#include <UICheck/UICheck.h>

#include <ModeRegistry.h>

namespace pelmora {

void UICheck::run() {
    ModeRegistry::failNotAvailable("--ui-check");
}

}  // namespace pelmora
