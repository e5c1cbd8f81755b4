/*
 * Sends four made-up rows and two open addresses through a round trip: they are written as a
 * journal, looked up by folder, loaded from the snapshots and compared with the input. One folder
 * name, computed once, ties the write, the lookup and the removal together. A failure to prepare,
 * write or find the journal ends the run at once, because the later steps need its data. The
 * comparisons after that collect their messages in one list, so a single run can report several.
 */
#include <SelfChecks/JournalCheck.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/SipHash13.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselEngine/CrawlJournal.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/PageFindingsSnapshot.h>
#include <TesselStore/Snapshot.h>
#include <TesselStore/URLStore.h>

#include <CrawlSources/JournalStore.h>
#include <ModeRegistry.h>
#include <SelfChecks/CheckText.h>

namespace pelmora {

namespace {

using tessel::engine::CrawlJournal;
using tessel::store::PageFindings;
using tessel::store::URLID;
using tessel::store::URLStore;

// The order matters: rows are appended in this order and read back by index, which makes
// "/kontakt" row 2. The 4 rows and 4000 bytes written out in check() go with these four entries.
const std::vector<std::string> checkPaths{"/", "/produkte", "/kontakt", "/impressum"};

std::string exampleOrigin() { return "https://" + std::string(JournalCheck::exampleHost); }

struct Bestand {
    URLStore store;
    PageFindings findings;
};

// Fills store and findings in step, one findings row per store row, so one index reaches both
// halves of a page. Each hreflang address contains its row's own path, which lets checkSnapshots()
// notice findings that slid to another row; identical findings would hide that.
Bestand bestand(const std::vector<std::string>& paths) {
    Bestand made;
    for (const std::string& path : paths) {
        URLStore::Incoming row;
        row.urlHash = tessel::core::SipHash13::hash(path);
        row.host = std::string(JournalCheck::exampleHost);
        row.path = path;
        row.title = "Titel " + path;
        row.h1 = "H1";
        row.contentType = "text/html";
        row.statusCode = 200;
        row.contentLength = 1000;
        row.responseTimeMS = 20;
        row.wordCount = 100;
        row.depth = 1;
        made.store.append(row);

        const std::vector<tessel::store::HreflangInput> hreflang{{"de", exampleOrigin() + path}};
        made.findings.appendRow({.hreflang = hreflang});
    }
    return made;
}

// Compares the exact folder text, so other abandoned journals are passed over. No match gives
// nullopt, which is a failure after writing but the wanted answer after the removal.
std::optional<JournalStore::Zurueckgelassen> listed(const std::string& folder) {
    for (auto& journal : JournalStore::abandoned()) {
        if (journal.directory == folder) return std::move(journal);
    }
    return std::nullopt;
}

// The snapshot checks of the loaded journal; appends to `failures`.
void checkSnapshots(const JournalStore::Zurueckgelassen& journal, std::vector<std::string>& failures) {
    // Declared outside the try block because the comparisons need them after the mapped snapshots
    // are gone. If either load throws, the function stops there, since empty objects would only
    // add follow-on failures.
    URLStore store;
    PageFindings findings;
    try {
        const tessel::store::Snapshot::Mapped mappedStore(journal.recovered.storePath);
        store = mappedStore.materialize();
        const tessel::store::PageFindingsSnapshot::Mapped mappedFindings(journal.recovered.findingsPath);
        findings = mappedFindings.materialize();
    } catch (const std::exception& error) {
        failures.push_back(std::string("Laden fehlgeschlagen: ") + error.what());
        return;
    }

    std::vector<std::string> paths;
    for (std::int64_t r = 0; r < store.count(); ++r) paths.push_back(store.path(URLID{static_cast<std::uint32_t>(r)}));
    // Comparing the vectors covers count and order as well: two swapped rows fail here although
    // all four paths are present.
    if (paths != checkPaths) failures.push_back("Die Pfade haben die Runde nicht überlebt: " + describe(paths));

    if (findings.rowCount() != store.count()) {
        failures.push_back("Befunde und Store laufen auseinander: " + std::to_string(findings.rowCount()) + " gegen " +
                           std::to_string(store.count()));
    }

    const std::string expected = exampleOrigin() + "/kontakt";
    std::string found = "(keiner)";
    if (findings.rowCount() > 2) {
        const auto alternates = findings.hreflangAlternates(URLID{2});
        if (!alternates.empty()) found = alternates.front().url;
    }
    if (found != expected) {
        failures.push_back("Zeile 2 trägt den Befund einer anderen Zeile: " + found + " statt " + expected);
    }
}

}  // namespace

int JournalCheck::check(const std::function<void(std::string_view)>& log) {
    const std::string folder = JournalStore::directory(startURL, std::chrono::system_clock::now());
    log("Journal: " + folder);
    // The early exits below call this by hand before they return, so a new exit has to do the
    // same.
    const auto aufraeumen = [&folder] { CrawlJournal(folder).remove(); };

    Bestand data = bestand(checkPaths);

    std::vector<CrawlJournal::PendingURL> pending;
    for (const char* path : {"/noch-offen", "/auch-offen"}) {
        // An address that does not normalize is left out here; the size test below then reports
        // that cause by itself instead of as a wrong count later.
        const auto url = tessel::core::URLNormalizer::tryNormalize(exampleOrigin() + path,
                                                                    tessel::core::NormalizationPolicy::crawl());
        if (url) pending.emplace_back(*url, 2, false);
    }
    if (pending.size() < 2) {
        log("FEHLGESCHLAGEN: die Test-URLs liessen sich nicht normalisieren");
        aufraeumen();
        return 1;
    }

    CrawlJournal::Manifest manifest;
    manifest.formatVersion = 1;
    manifest.generation = 1;
    manifest.fingerprint = "rauchtest";
    manifest.fetched = data.store.count();
    manifest.errors = 0;
    // Four rows of 1000 bytes each, as bestand() fills them.
    manifest.bytesReceived = 4000;
    manifest.pending = std::move(pending);
    manifest.storeRows = data.store.count();

    try {
        CrawlJournal(folder).write(data.store, data.findings, manifest);
    } catch (const std::exception& error) {
        log(std::string("FEHLGESCHLAGEN: konnte kein Journal schreiben: ") + error.what());
        aufraeumen();
        return 1;
    }

    const auto journal = listed(folder);
    if (!journal) {
        log("FEHLGESCHLAGEN: JournalStore.abandoned() findet das eben geschriebene Journal nicht. Liegt es am "
            "erwarteten Ort?");
        aufraeumen();
        return 1;
    }
    const auto& found = journal->recovered.manifest;
    log("Gefunden: " + journal->name + ", " + std::to_string(found.storeRows) + " Zeilen, " +
        std::to_string(found.pending.size()) + " offen");

    std::vector<std::string> failures;
    if (found.storeRows != 4) failures.push_back("Erwartet 4 Zeilen, gemeldet " + std::to_string(found.storeRows));
    if (found.pending.size() != 2) {
        failures.push_back("Erwartet 2 offene URLs, gemeldet " + std::to_string(found.pending.size()));
    }
    checkSnapshots(*journal, failures);

    const std::string list = JournalStore::pendingURLList(*journal);
    std::size_t lines = 0;
    // Counts non-empty lines, with or without a final line feed. For "a\nb\n" the ends are 1 and
    // 3, then start is 4, the size, and the last pass finds an empty rest that is not counted: 2
    // lines. An empty list makes one pass and gives 0.
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t end = std::min(list.find('\n', start), list.size());
        if (end > start) ++lines;
        start = end + 1;
    }
    if (lines != 2) {
        failures.push_back("Die Liste der offenen URLs hat " + std::to_string(lines) + " Zeilen statt 2");
    }

    CrawlJournal(folder).remove();
    // The removal is itself under test, so the folder is looked up once more through the same
    // listing that found it before.
    if (listed(folder)) failures.push_back("Nach dem Verwerfen liegt das Journal noch da");
    aufraeumen();
    return finalLines(log, failures);
}

void JournalCheck::run() {
    // Off the GUI thread, so the window the launch opens stays responsive; the thread ends the
    // process, so nothing joins it.
    std::thread([] {
        const int status = check([](std::string_view line) {
            // The view need not end in a zero byte, so the line is copied and goes out with its
            // line feed in one write.
            std::string out(line);
            out += '\n';
            std::fwrite(out.data(), 1, out.size(), stderr);
        });
        ModeExit::immediately(status);
    }).detach();
}

}  // namespace pelmora
