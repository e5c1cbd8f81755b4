// Opening a project document in a window model: reads the document and, only when that
// succeeded, installs its store, findings, link graph and sitemap lists, shows all of its rows
// under "Alle URLs" and says so in `lastOperation`. A document that cannot be read changes
// nothing but `lastOperation`.
//
// GUI thread only; synchronous.
#pragma once

#include <QString>

namespace pelmora {

class MainWindowModel;

void oeffneBestand(MainWindowModel& model, const QString& path);

}  // namespace pelmora
