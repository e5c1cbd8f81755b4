#include "DokumentEmpfang.h"

#include "MainWindow/BestandOeffnen.h"
#include "MainWindow/MainWindowModel.h"
#include "MainWindow/ScriptingBridge.h"

namespace pelmora {

DokumentEmpfang& DokumentEmpfang::shared() {
    static DokumentEmpfang reception;
    return reception;
}

void DokumentEmpfang::empfangen(const std::vector<QString>& paths) {
    hatEmpfangen = true;
    ausstehend.insert(ausstehend.end(), paths.begin(), paths.end());
    nachreichen();
}

void DokumentEmpfang::nachreichen() {
    if (ausstehend.empty()) return;
    MainWindowModel* model = ScriptingBridge::shared().model.data();
    if (model == nullptr) return;
    // Several documents at once open as the last one: one window shows one data set.
    const QString newest = ausstehend.back();
    ausstehend.clear();
    oeffneBestand(*model, newest);
}

}  // namespace pelmora
