// ReportsController: the named report selected in the reports panel and its computed rows.
// Creation and reset are what the window model needs; the reports arrive with the overview
// subsystem.
//
// GUI thread only.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>

#include <DataGrid/URLTableController.h>

namespace pelmora {

class ReportsController : public QObject {
    Q_OBJECT

public:
    explicit ReportsController(QObject* parent = nullptr) : QObject(parent) {}

    // Drops the computed rows; the selected report stays selected.
    void reset() {}

    // Runs the selected report over the rows of `index`; `focusURL` is the selected row, if
    // any. `done` runs on the GUI thread when it has ended (at once until the reports arrive).
    void run(std::shared_ptr<const tessel::store::URLStore> store, tessel::store::RowIndex index,
             std::shared_ptr<const tessel::store::PageFindings> pageFindings,
             std::shared_ptr<const tessel::store::LinkGraph> linkGraph, std::optional<tessel::store::URLID> focusURL,
             URLTableController::GreenHosts greenHosts, const std::function<void()>& done) {
        (void)store, (void)index, (void)pageFindings, (void)linkGraph, (void)focusURL, (void)greenHosts;
        if (done) done();
    }
};

}  // namespace pelmora
