/*
 * Queues document paths until a window model and an opener are both present.
 */
#include "MainWindow/DokumentEmpfang.h"

#include "MainWindow/MainWindowModel.h"
#include "MainWindow/ScriptingBridge.h"

namespace pelmora {

DokumentEmpfang& DokumentEmpfang::shared() {
    static DokumentEmpfang empfang;
    return empfang;
}

void DokumentEmpfang::empfange(const QString& path) {
    ausstehend.push_back(path);
    hatEmpfangen = true;
}

void DokumentEmpfang::nachreichen() {
    MainWindowModel* model = ScriptingBridge::shared().model.data();
    if (ausstehend.empty() || model == nullptr || !oeffneBestand) return;
    const QString last = ausstehend.back();
    // The path was copied first, since clearing destroys the queue's strings; a nested call then
    // finds nothing waiting.
    ausstehend.clear();
    oeffneBestand(*model, last);
}

}  // namespace pelmora
