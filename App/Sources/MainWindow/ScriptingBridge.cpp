/*
 * Makes the one process-wide bridge on the first call to shared().
 */
#include "MainWindow/ScriptingBridge.h"

#include "MainWindow/MainWindowModel.h"

namespace pelmora {

ScriptingBridge& ScriptingBridge::shared() {
    static ScriptingBridge bridge;
    return bridge;
}

}  // namespace pelmora
