/*
 * Queues arriving documents and opens the newest as soon as a window model can be named.
 */
#include <Documents/DokumentEmpfang.h>

#include <Window/MainWindowModel.h>
#include <System/ScriptingBridge.h>

namespace pelmora {

DokumentEmpfang& DokumentEmpfang::shared() {
    static DokumentEmpfang reception;
    return reception;
}

void DokumentEmpfang::empfangen(const QList<QUrl>& urls) {
    hatEmpfangen_ = true;
    ausstehend_.insert(ausstehend_.end(), urls.begin(), urls.end());
    nachreichen();
}

void DokumentEmpfang::nachreichen() {
    if (ausstehend_.empty() || waehlt_) return;
    MainWindowModel* model = nullptr;
    if (zielwahl_) {
        // Documents that a nested call queues during the choice stay in the list and are
        // considered below.
        waehlt_ = true;
        model = zielwahl_();
        waehlt_ = false;
    } else if (MainWindowModel* shown = ScriptingBridge::shared().model.data(); shown && !shown->holdsCrawl()) {
        model = shown;
    }
    if (model == nullptr) return;
    const QUrl newest = ausstehend_.back();
    // Emptied before opening, so a call coming back from the model finds nothing left.
    ausstehend_.clear();
    model->oeffneBestand(newest);
}

}  // namespace pelmora
