/*
 * Sorts the content pages by their meta keywords, so that equal texts become neighbours, and marks
 * each run of equal texts. The static function does this from scratch; the member function keeps
 * its result until the key changes.
 */
#include <ProblemRules/DuplicateKeywordRows.h>

#include <TesselExport/TextColumns.h>
#include <TesselStore/ContentPages.h>
#include <TesselStore/RowIndex.h>
#include <TesselStore/SortJob.h>

namespace pelmora {

using tessel::store::RowIndex;
using tessel::store::URLID;
using tessel::store::URLStore;

std::vector<bool> DuplicateKeywordRows::compute(const URLStore& store) {
    // Indexed by raw row number over the whole store, so rows that are not content pages stay
    // false.
    std::vector<bool> members(static_cast<std::size_t>(store.count()), false);
    if (store.count() < 2) {
        return members;
    }
    // The site's own pages only, as the report of the same name lists them.
    const RowIndex sorted =
        store.sortJob(tessel::store::contentPages(store, RowIndex::identityUpTo(store.count())), URLStore::SortColumn::metaKeywords, true)
            .run();
    const auto offsets = store.keywordsOffset();
    const auto lengths = store.keywordsLength();
    for (const auto& run :
         tessel::exporting::TextColumns::runsOfEqualNonEmptyText(store, sorted, offsets.span(), lengths.span())) {
        for (const URLID row : run) {
            members[row.rawValue] = true;
        }
    }
    return members;
}

const std::vector<bool>& DuplicateKeywordRows::members(const URLStore& store, std::int64_t storeGeneration) {
    const Key key{storeGeneration, store.count(), &store};
    // The key is stored after compute() returns: if that throws, the old key and the old answer
    // still belong together.
    if (key_ != key) {
        members_ = compute(store);
        key_ = key;
    }
    return members_;
}

}  // namespace pelmora
