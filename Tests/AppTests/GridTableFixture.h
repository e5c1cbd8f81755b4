// A small store, its grid controller and a shown table for the grid widget tests.
#pragma once

#include <QApplication>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>

#include <DataGrid/ColumnLayoutStore.h>
#include <DataGrid/TesselTableView.h>
#include <DataGrid/URLTableController.h>
#include "TesselStore/RowIndex.h"
#include "TesselStore/URLStore.h"

namespace pelmora::testing {

// `rows` HTML pages "/p0", "/p1", ... with a status and a title each.
inline std::shared_ptr<tessel::store::URLStore> gridStore(int rows) {
    auto store = std::make_shared<tessel::store::URLStore>();
    for (int i = 0; i < rows; ++i) {
        tessel::store::URLStore::Incoming r;
        r.host = "example.org";
        r.path = "/p" + std::to_string(i);
        r.statusCode = 200;
        r.title = "Seite " + std::to_string(i);
        r.flags = tessel::store::URLFlags::isHTML;
        store->append(r);
    }
    return store;
}

// The model column of a grid column.
inline int logical(URLTableController::Column column) { return static_cast<int>(column); }

struct GridTableFixture {
    explicit GridTableFixture(int rows = 40)
        : store(gridStore(rows)), controller(store, tessel::store::RowIndex::identityUpTo(rows)) {}

    // A layout store of its own, so tests never see each other's saved columns.
    ColumnLayoutStore layoutStore() const { return ColumnLayoutStore(settingsDir.filePath(QStringLiteral("grid.ini"))); }

    std::unique_ptr<TesselTableView> makeShownTable() {
        std::unique_ptr<TesselTableView> table(URLTableController::makeTableView(controller, layoutStore()));
        show(*table);
        return table;
    }

    static void show(QWidget& widget) {
        widget.resize(1000, 320);
        widget.show();
        (void)QTest::qWaitForWindowExposed(&widget);
    }

    QTemporaryDir settingsDir;
    std::shared_ptr<tessel::store::URLStore> store;
    URLTableController controller;
};

}  // namespace pelmora::testing
