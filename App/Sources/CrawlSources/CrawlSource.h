// The contract between a main window and the source that fills it with one crawl's rows: what
// the window hands over, which callbacks the source drives while it runs, and the window's
// progress record. `CrawlRunner` (the GUI-side wrapper) runs a source on a worker thread and
// brings every callback to the GUI thread.
//
// Threads: `run` blocks on the runner's worker thread until the crawl has ended; callbacks are
// called there (or on threads of the run that it joins before it returns) and forwarded, in
// call order, to the GUI thread. A source never touches the
// window's store (`into`) from its worker: it hands changes to `CrawlInto::edit`, which runs
// them on the GUI thread in order with the callbacks.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <TesselEngine/CrawlProgress.h>
#include <TesselStore/URLStore.h>

namespace pelmora {

// The window's progress record (the engine's tessel::engine::CrawlProgress is another type),
// replaced whole on every report.
struct CrawlProgress {
    std::string phase;                            // German status text for the toolbar
    std::int64_t recordsWritten = 0;              // rows (or fetches) done so far
    std::optional<std::int64_t> recordsExpected;  // rows expected in all

    friend bool operator==(const CrawlProgress&, const CrawlProgress&) = default;
};

// The error a run ends with when it was cancelled; the window shows it as a cancelled crawl,
// not as a failure.
class CrawlCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// The error of a crawl that ended but whose rows could not be handed to the window (a full
// temporary folder): they stay in the crawl's journal, which the window offers for recovery.
// what() is the German reason.
class CrawlKeptInJournal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using CrawlRows = std::vector<tessel::store::URLStore::Incoming>;

// The callbacks of one run, called on the worker thread or on threads the run owns; each is
// safe to call from any thread while the run lasts.
struct CrawlCallbacks {
    std::function<void(CrawlProgress)> progress;
    std::function<void(tessel::engine::CrawlLogEntry)> log;
    std::function<void(CrawlRows)> rows;  // one batch, in crawl order
};

// The window's empty store of this run, reachable from the worker only through `edit`.
class CrawlInto {
public:
    virtual ~CrawlInto() = default;
    // Runs `change` on the GUI thread with the store, after every callback made before it.
    // A change of a run that has been cancelled is dropped.
    virtual void edit(std::function<void(tessel::store::URLStore&)> change) = 0;
    // The store's row count when the run started (read on the GUI thread before the worker
    // began); the window hands in an empty store.
    virtual std::int64_t rowsAtStart() const { return 0; }
};

class CrawlSource {
public:
    virtual ~CrawlSource() = default;

    // "Website crawlen" for the live source, "Synthetischer Bestand" for the synthetic one.
    virtual std::string displayName() const = 0;

    // Runs one crawl and returns when every row and log entry has been handed to the callbacks;
    // none is called afterwards. Throws CrawlCancelled when `stop` ended it, or the source's own
    // error (with a German what()). `startURL` is the window's normalised start address.
    virtual void run(const std::string& startURL, CrawlInto& into, const CrawlCallbacks& callbacks,
                     std::stop_token stop) = 0;
};

}  // namespace pelmora
