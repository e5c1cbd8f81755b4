/*
 * Pushes a five-page crawl through a snapshot file and back, compares it with a four-page newer
 * crawl and judges the outcome against fixed lists. The page tables and the expected lists belong
 * together: a change to one page needs matching expectations, including the /kontakt test in
 * findings. Each table becomes a store, and the result's row IDs are turned back into paths for
 * printing and judging. A failure that leaves nothing to continue with ends the check at once; the
 * others are collected and reported together at the end.
 */
#include <SelfChecks/DiffCheck.h>

#include <QString>
#include <QUuid>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <TesselCore/SipHash13.h>
#include <TesselDiff/DiffResult.h>
#include <TesselNet/Clock.h>
#include <TesselStore/Snapshot.h>
#include <TesselStore/SnapshotFraming.h>
#include <TesselStore/URLStore.h>

#include <Common/FileDialogs.h>
#include <Comparison/DiffCoordinator.h>
#include <ModeRegistry.h>
#include <RenderService/DiagnosticLog.h>
#include <SelfChecks/CheckText.h>
#include <Sidebar/DiffCounts.h>
#include <Sidebar/SidebarItem.h>

namespace pelmora {

namespace {

using tessel::diff::DiffResult;
using tessel::store::URLID;
using tessel::store::URLStore;

struct Page {
    const char* path;
    std::int16_t status;
    const char* title;
};

// Before a relaunch and after it: /kontakt now answers 404, /impressum and /datenschutz are gone,
// /karriere is new.
const std::vector<Page> earlierPages{{"/", 200, "Startseite"},
                                     {"/produkte", 200, "Produkte"},
                                     {"/kontakt", 200, "Kontakt"},
                                     {"/impressum", 200, "Impressum"},
                                     {"/datenschutz", 200, "Datenschutz"}};
const std::vector<Page> newerPages{{"/", 200, "Startseite"},
                                   {"/produkte", 200, "Produkte"},
                                   {"/kontakt", 404, "Nicht gefunden"},
                                   {"/karriere", 200, "Karriere"}};

// In the order of earlierPages, not sorted: the reloaded store is compared row by row, so a
// snapshot that kept all paths but reordered the rows would fail too.
const std::vector<std::string> expectedPaths{"/", "/produkte", "/kontakt", "/impressum", "/datenschutz"};
// Sorted, as the lines print them.
const std::vector<std::string> expectedMissing{"/datenschutz", "/impressum", "/kontakt"};
const std::vector<std::string> expectedAdded{"/karriere"};

// Appends one row per page, in table order, so a page's position in the table is its row number.
// Only path, title and status vary; the other values are the same in both crawls and give the
// comparison no further difference. The hash covers the path alone, which is enough because every
// row has the same host, and it gives a page the same hash in both crawls.
URLStore crawl(const std::vector<Page>& pages) {
    URLStore store;
    for (const Page& page : pages) {
        const std::string path = page.path;
        URLStore::Incoming row;
        row.urlHash = tessel::core::SipHash13::hashBuffer(path.data(), path.size());
        row.host = std::string(DiffCheck::exampleHost);
        row.path = path;
        row.title = page.title;
        row.h1 = page.title;
        row.contentType = "text/html";
        row.statusCode = page.status;
        row.contentLength = 4096;
        row.responseTimeMS = 120;
        row.wordCount = 400;
        row.depth = 1;
        store.append(row);
    }
    return store;
}

// Lists the paths in row order by counting the IDs up from 0; an empty store gives an empty list.
std::vector<std::string> pathsOf(const URLStore& store) {
    std::vector<std::string> paths;
    for (std::int64_t row = 0; row < store.count(); ++row) {
        paths.push_back(store.path(URLID{static_cast<std::uint32_t>(row)}));
    }
    return paths;
}

// Takes a copy, so the caller's list keeps the result order.
std::vector<std::string> sorted(std::vector<std::string> texts) {
    std::ranges::sort(texts);
    return texts;
}

// What the comparison found, as the lines name it.
struct Findings {
    std::vector<std::string> missing;  // paths in the loaded store, result order
    std::vector<std::string> added;    // paths in the newer store, result order
    std::vector<std::string> changes;  // "/kontakt 200→404", result order
    // True only for a single status change that is /kontakt from 200 to 404; a second change of
    // whatever kind makes it false.
    bool onlyTheExpectedChange = false;
};

// An ID is a row number within one store, so each must be looked up in the store it came from:
// missing rows in `before`, added rows and the `b` side of a change in `after`. With the stores
// swapped, ID 3 would name /impressum instead of /karriere.
Findings findings(const DiffResult& result, const URLStore& before, const URLStore& after) {
    Findings found;
    for (const auto& missing : result.missing) found.missing.push_back(before.path(missing.a));
    for (const URLID added : result.added) found.added.push_back(after.path(added));
    for (const auto& change : result.statusChanges) {
        found.changes.push_back(after.path(change.b) + " " + std::to_string(change.from) + "→" +
                                std::to_string(change.to));
    }
    // The size test comes first because front() on an empty list is undefined.
    found.onlyTheExpectedChange = result.statusChanges.size() == 1 &&
                                  after.path(result.statusChanges.front().b) == "/kontakt" &&
                                  result.statusChanges.front().from == 200 && result.statusChanges.front().to == 404;
    return found;
}

// Joins "title=count" pairs in the order of allDiffCategories. Absent counts are passed on as they
// are, so diffCategoryCount decides what number stands for them.
std::string categoryLine(const std::optional<DiffCounts>& counts) {
    std::string line = "Kategorien in der Leiste: ";
    for (std::size_t i = 0; i < allDiffCategories.size(); ++i) {
        if (i > 0) line += ", ";
        line += std::string(title(allDiffCategories[i])) + "=" +
                std::to_string(diffCategoryCount(allDiffCategories[i], counts));
    }
    return line;
}

// Empty when the coordinator has no status, so the failure lines can append it without a test.
std::string statusText(const DiffCoordinator& coordinator) {
    return coordinator.status() ? coordinator.status()->toStdString() : std::string();
}

}  // namespace

int DiffCheck::check(const std::function<void(std::string_view)>& log) {
    // $TMPDIR as given (else /tmp): a TMPDIR that is no folder fails the write below, rather than
    // resolving to an empty folder name and a file at the root.
    const std::string path = tessel::store::framing::temporaryFolder() + "/" + std::string(filePrefix) +
                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() + ".tessel";
    // Has to be called before each return from here on, as nothing else removes the file. The
    // error_code overload reports a failed removal through `ignored` instead of throwing, so the
    // verdict stays unaffected.
    const auto aufraeumen = [&path] {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    };

    // Kept after writing, because its row count is the measure for the reloaded store.
    const URLStore earlier = crawl(earlierPages);
    const auto newer = std::make_shared<const URLStore>(crawl(newerPages));

    try {
        tessel::store::Snapshot::write(earlier, path);
    } catch (const std::exception& error) {
        log(std::string("FEHLGESCHLAGEN: konnte den Vergleichsstand nicht schreiben: ") + error.what());
        aufraeumen();
        return 1;
    }

    // Its dialogs are never opened here: loading names its file.
    DiffCoordinator coordinator(FileDialogs::system(), tessel::net::BootTimeClock::shared());
    // The second argument is a fixed name, so the random file name does not have to stand for the
    // comparison state.
    coordinator.load(QString::fromStdString(path), QStringLiteral("alt.tessel"));
    const std::shared_ptr<const URLStore> loaded = coordinator.previousStore();
    // Ends here because everything below dereferences the loaded store.
    if (!loaded) {
        log("FEHLGESCHLAGEN: nach dem Laden liegt kein Vergleichsstand vor. " + statusText(coordinator));
        aufraeumen();
        return 1;
    }

    // From here on a wrong value is only noted, so one run can report several of them; just a
    // comparison without a result still returns early.
    std::vector<std::string> problems;
    if (loaded->count() != earlier.count()) {
        problems.push_back("Nach dem Sichern und Laden sind es " + std::to_string(loaded->count()) + " Zeilen statt " +
                           std::to_string(earlier.count()));
    }
    if (const auto paths = pathsOf(*loaded); paths != expectedPaths) {
        problems.push_back("Die Pfade haben die Runde nicht überlebt: " + describe(paths));
    }

    // The result is read right after this call, so the comparison has to be finished when run
    // returns; one still going on elsewhere would look like a missing result.
    coordinator.run(newer, DiffCoordinator::RunOn::here);
    const std::shared_ptr<const DiffResult> result = coordinator.result();
    if (!result) {
        log("FEHLGESCHLAGEN: der Vergleich lieferte kein Ergebnis. " + statusText(coordinator));
        aufraeumen();
        return 1;
    }

    // Uses the reloaded store, not `earlier`, since the result's IDs refer to the store the
    // coordinator compared.
    const Findings found = findings(*result, *loaded, *newer);
    // Sorted so that neither the printed lines nor the tests below depend on the order in which
    // the comparison lists its rows.
    const auto missing = sorted(found.missing);
    const auto added = sorted(found.added);
    log("Fehlend:   " + describe(missing));
    log("Neu:       " + describe(added));
    log("Wechsel:   " + describe(found.changes));
    log(categoryLine(coordinator.counts()));

    // /kontakt is expected here although the newer crawl has a row for it: a page that went from
    // 200 to 404 has to count as missing as well as appear as the one status change. With the two
    // vanished pages that makes three.
    if (missing != expectedMissing) {
        problems.push_back("Fehlend sollte genau /impressum, /datenschutz und /kontakt sein, war " + describe(missing));
    }
    if (added != expectedAdded) problems.push_back("Neu sollte genau /karriere sein, war " + describe(added));
    if (!found.onlyTheExpectedChange) {
        problems.push_back("Erwartet wurde genau ein Wechsel /kontakt 200→404, war " + describe(found.changes));
    }
    // Read afresh through the sidebar's rule, against the result read above.
    const std::optional<DiffCounts> counts = coordinator.counts();
    // For these crawls the two sides should agree on 3 missing and 1 added. The sizes are cast to
    // the signed type of the counts so that the comparison does not mix signed and unsigned
    // values.
    if (diffCategoryCount(DiffCategory::missing, counts) != static_cast<std::int64_t>(result->missing.size()) ||
        diffCategoryCount(DiffCategory::added, counts) != static_cast<std::int64_t>(result->added.size())) {
        problems.push_back("Die Zählung der Seitenleiste weicht vom Ergebnis ab");
    }
    // The same coordinator still holds the result from above, so this also shows that an old
    // result does not outlive its comparison state. It must come after the counts are read.
    coordinator.clearPrevious();
    coordinator.run(newer, DiffCoordinator::RunOn::here);
    if (coordinator.result()) problems.push_back("Ohne Vergleichsstand kam trotzdem ein Ergebnis");

    aufraeumen();
    return finalLines(log, problems);
}

void DiffCheck::run() {
    // The launch calls this on the GUI thread once the event loop runs, where the coordinator
    // belongs; the check is over in a moment, so the window cannot freeze on it.
    ModeExit::end(check(renderservice::logToStandardError));
}

}  // namespace pelmora
