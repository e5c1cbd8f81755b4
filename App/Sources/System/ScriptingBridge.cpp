/*
 * Creates the one bridge on first use and returns it thereafter.
 */
#include <System/ScriptingBridge.h>

#include <Window/MainWindowModel.h>

namespace pelmora {

ScriptingBridge& ScriptingBridge::shared() {
    static ScriptingBridge bridge;
    return bridge;
}

}  // namespace pelmora
