// PaginationCache: the rel next/prev findings of every row, from one run of the site-wide
// pagination audit per crawl, grouped by the row each finding concerns (the row whose absolute
// URL is the finding's url; of two rows with the same URL the later one in the index). The URL
// inspector looks up the selected row; a row without an entry has no pagination findings.
//
// Threads: a QObject of the GUI thread; every member is read and written there. The audit and
// the grouping run there too, in one step after the pause, over the store the load was given:
// the window appends to its store on this thread, so the build never reads a store mid-append,
// and observers see the old map or the complete new one.
//
// Generations (PerWindowCache): `reset()` starts a new generation; a load that finds another
// one after its pause publishes nothing, so the findings of a replaced store never appear
// beside the rows of a new crawl.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <unordered_map>
#include <vector>

#include <Common/PerWindowCache.h>
#include <Common/TaskTimer.h>
#include "TesselParse/PaginationAudit.h"
#include "TesselStore/RowIndex.h"
#include "TesselStore/URLStore.h"

namespace pelmora {

class PaginationCache : public PerWindowCache {
    Q_OBJECT

public:
    // Row number (URLID) to its findings, in the audit's order.
    using FindingsByRow = std::unordered_map<std::uint32_t, std::vector<tessel::parse::PaginationFinding>>;

    explicit PaginationCache(std::shared_ptr<TaskTimer> timer, QObject* parent = nullptr);

    const FindingsByRow& findingsByRow() const noexcept { return findingsByRow_; }

    // Empties the map, clears isLoading, lastBuildMS and loaded, and abandons a pending load.
    void reset();

    // Returns at once (calling `done` before it returns) when loaded, when loading, or when the
    // store holds no row. Otherwise sets isLoading, pauses 50 ms through the timer and, unless
    // `stop` was requested by then (isLoading is cleared, nothing else changes), audits the rows
    // of `index` in this store and publishes. `done` runs on the GUI thread when the load has
    // ended either way (never when the cache is destroyed first).
    void ensureLoaded(std::shared_ptr<const tessel::store::URLStore> store, tessel::store::RowIndex index,
                      std::stop_token stop, std::function<void()> done = {});

    // The audit over the rows of `index`, grouped by row. URL texts are made only when the
    // audit found something, and only rows whose URL carries a finding enter the lookup.
    static FindingsByRow build(const tessel::store::URLStore& store, const tessel::store::RowIndex& index);

signals:
    void findingsByRowChanged();

private:
    void buildAndPublish(const tessel::store::URLStore& store, const tessel::store::RowIndex& index);

    FindingsByRow findingsByRow_;
};

}  // namespace pelmora
