// UICheck: the "--ui-check" mode, the self-check of the user interface. Its checks arrive with
// the self-check subsystem; until then the mode reports that it is not available and ends with
// status 1.
#pragma once

namespace pelmora {

struct UICheck {
    // Never returns: ends the process with status 0 when every check passed, else 1.
    [[noreturn]] static void run();
};

}  // namespace pelmora
