/*
 * Works out which table row each pagination finding belongs to and keeps the result as a map from
 * row to findings. A request goes through ensureLoaded and the base class's load to
 * buildAndPublish, which runs build, stores the map and then signals; reset drops the map again.
 */
#include <DataGrid/PaginationCache.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "TesselEngine/PaginationFindings.h"

namespace pelmora {

using tessel::parse::PaginationFinding;
using tessel::store::RowIndex;
using tessel::store::URLID;
using tessel::store::URLStore;

PaginationCache::PaginationCache(std::shared_ptr<TaskTimer> timer, QObject* parent)
    : PerWindowCache(std::move(timer), parent) {}

void PaginationCache::reset() {
    // Read before the map is emptied, as the signal is sent only if observers lose something.
    const bool hadFindings = !findingsByRow_.empty();
    findingsByRow_ = {};
    resetLoadState();
    if (hadFindings) emit findingsByRowChanged();
}

void PaginationCache::ensureLoaded(std::shared_ptr<const URLStore> store, RowIndex index, std::stop_token stop,
                                   std::function<void()> done) {
    if (!store || store->count() == 0) {
        finished(done);
        return;
    }
    // The closure owns the store pointer and the index, so both survive the pause before the
    // build.
    load(
        stop,
        [this, store = std::move(store), index = std::move(index)](std::uint64_t, Done done) {
            buildAndPublish(*store, index);
            finished(done);
        },
        std::move(done));
}

void PaginationCache::buildAndPublish(const URLStore& store, const RowIndex& index) {
    const auto start = std::chrono::steady_clock::now();
    // The map is in place and the load marked complete before either signal, so a slot that reads
    // back sees the new state.
    findingsByRow_ = build(store, index);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    completeLoad(ms);
    emit findingsByRowChanged();
    emit lastBuildMSChanged(ms);
}

PaginationCache::FindingsByRow PaginationCache::build(const URLStore& store, const RowIndex& index) {
    std::vector<PaginationFinding> findings = tessel::engine::paginationFindings(store, index);
    FindingsByRow byRow;
    if (findings.empty()) return byRow;

    // The URLs that carry findings; views into the findings, which outlive the lookup.
    std::unordered_set<std::string_view> findingURLs;
    for (const PaginationFinding& finding : findings) findingURLs.insert(finding.url);

    std::unordered_map<std::string_view, std::uint32_t> rowOf;
    rowOf.reserve(findingURLs.size());
    const auto rows = static_cast<std::uint64_t>(store.count());
    std::string url;
    for (const std::uint32_t id : index.ids()) {
        if (id >= rows) continue;  // an index of another store
        url = store.absoluteString(URLID{id});
        const auto hit = findingURLs.find(url);
        // The key is *hit, a view into the findings; a view of url would break when the next row
        // overwrites that buffer.
        if (hit != findingURLs.end()) rowOf.insert_or_assign(*hit, id);  // a later row wins
    }

    // Rows first: the lookup's keys view the findings' texts, which the moves below take away.
    constexpr std::uint64_t noRow = ~std::uint64_t{0};
    // The marker is 64 bits wide, so it cannot collide with a 32-bit row number.
    std::vector<std::uint64_t> rowOfFinding(findings.size(), noRow);
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const auto row = rowOf.find(findings[i].url);
        if (row != rowOf.end()) rowOfFinding[i] = row->second;  // else no row of the index has it
    }
    // Going in audit order keeps that order within each row: findings for /a, /b, /a, with /a in
    // row 4 and /b in row 7, give row 4 the first and third and row 7 the second.
    for (std::size_t i = 0; i < findings.size(); ++i) {
        if (rowOfFinding[i] != noRow) {
            byRow[static_cast<std::uint32_t>(rowOfFinding[i])].push_back(std::move(findings[i]));
        }
    }
    return byRow;
}

}  // namespace pelmora
