// Small crawls for the comparison tests: one row per page, HTML answering on one host.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>

#include <gtest/gtest.h>

#include <TesselStore/URLStore.h>

#include <Comparison/DiffCoordinator.h>

#include "ExportTestSupport.h"

namespace pelmora::testing {

struct ComparedPage {
    ComparedPage(std::string p, std::int16_t s = 200, std::optional<std::string> t = std::nullopt,
                 std::uint64_t fingerprint = 0, tessel::store::URLID target = tessel::store::URLID::none)
        : path(std::move(p)), status(s), title(std::move(t)), simhash(fingerprint), redirectsTo(target) {}
    std::string path;
    std::int16_t status;
    std::optional<std::string> title;  // none: "Titel <path>"; empty: no title
    std::uint64_t simhash;             // content fingerprint; 0: none
    tessel::store::URLID redirectsTo;
};

inline std::shared_ptr<tessel::store::URLStore> crawlOf(const std::vector<ComparedPage>& pages,
                                                        const std::string& host = "shop.test") {
    auto store = std::make_shared<tessel::store::URLStore>();
    for (const ComparedPage& page : pages) {
        tessel::store::URLStore::Incoming row = exportPage(page.path, host);
        row.statusCode = page.status;
        if (page.title) row.title = *page.title;
        row.simhash = page.simhash;
        row.redirectsTo = page.redirectsTo;
        store->append(row);
    }
    return store;
}

// Compares on the coordinator's worker, as the window does, and lets the GUI thread's events run
// until the comparison is over (bounded: a comparison that never ends fails the test).
inline void compareAndWait(DiffCoordinator& coordinator, std::shared_ptr<const tessel::store::URLStore> store) {
    bool over = false;
    coordinator.run(std::move(store), DiffCoordinator::RunOn::worker, [&over] { over = true; });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!over && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_TRUE(over) << "the comparison did not end within 60 s";
}

}  // namespace pelmora::testing
