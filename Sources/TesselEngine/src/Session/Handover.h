// What a worker hands to its crawl session: applied later under the session's lock, in the
// order handed over (see CrawlSession::handOver).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>
#include <variant>

#include <TesselStore/URLStore.h>

#include "TesselEngine/CrawlSession.h"

namespace tessel::engine {

struct CrawlSession::Handover {
    struct Ingested {
        // Spelled out: clang builds the fuzz targets and does not yet construct an aggregate
        // from parentheses, which the in-place construction in the variant needs.
        Ingested(store::URLStore::Incoming&& row, FetchOutcome&& outcome)
            : row(std::move(row)), outcome(std::move(outcome)) {}

        store::URLStore::Incoming row;
        FetchOutcome outcome;
        CrawlLogEntry log;  // the row's log entry, built by the worker before it hands the row over
        // A counted graph's edges as their targets in link order (outcome.linkGraphEdges is then
        // emptied); left empty when they are exactly outcome.inlinkTargets.
        std::vector<std::uint64_t> edgeTargets;
        bool edgesAreTargets = false;
        std::uint64_t blobBytes = 0;  // URLStore::blobBytesOf(row), counted by the worker
    };
    struct Note {
        CrawlLogEntry entry;
        bool publishes = false;  // a page failure goes out with the next publication, a note with a later one
    };
    struct Completed {
        std::uint64_t key = 0;  // the frontier item's key
    };

    Handover* next = nullptr;  // the list is linked newest first
    std::variant<Ingested, Note, URLRewriteEngine::BrokenRewrite, Completed> work;
};

}  // namespace tessel::engine
