/*
 * Keeps at most one draft per row in an ordered map. Both setters build a complete draft, taking
 * the text they were not given from the existing draft or else from the original, and hand it to
 * put(), which decides whether anything changed. Listeners get editsChanged after the map is
 * updated, so they can read the new state in their handler.
 */
#include <Inspector/SerpEditStore.h>

namespace pelmora {

std::optional<SerpEdit> SerpEditStore::editFor(RowID id) const {
    auto it = edits_.find(id.rawValue);
    if (it == edits_.end()) return std::nullopt;
    return it->second;
}

void SerpEditStore::setTitle(const std::string& title, RowID id, const std::string& originalTitle,
                             const std::string& originalDescription) {
    (void)originalTitle;
    auto it = edits_.find(id.rawValue);
    put(id.rawValue, {title, it == edits_.end() ? originalDescription : it->second.description});
}

void SerpEditStore::setDescription(const std::string& description, RowID id,
                                   const std::string& originalTitle) {
    auto it = edits_.find(id.rawValue);
    put(id.rawValue, {it == edits_.end() ? originalTitle : it->second.title, description});
}

void SerpEditStore::put(std::uint32_t row, SerpEdit edit) {
    auto [it, inserted] = edits_.try_emplace(row, edit);
    if (!inserted) {
        // Equal texts end here without a signal, which spares listeners a needless refresh.
        if (it->second == edit) return;
        it->second = std::move(edit);
    }
    emit editsChanged();
}

void SerpEditStore::reset(RowID id) {
    if (edits_.erase(id.rawValue) > 0) emit editsChanged();
}

void SerpEditStore::resetAll() {
    if (edits_.empty()) return;
    edits_.clear();
    emit editsChanged();
}

std::vector<SerpEditEntry> SerpEditStore::allEntries(const tessel::store::URLStore& store) const {
    std::vector<SerpEditEntry> entries;
    for (const auto& [row, edit] : edits_) {
        // Drafts are keyed by plain row number, so one may lie past the end of this store; with 10
        // rows, row 10 is skipped.
        if (static_cast<std::int64_t>(row) >= store.count()) continue;
        RowID id{row};
        entries.push_back({store.absoluteString(id), store.title(id), edit});
    }
    return entries;
}

}  // namespace pelmora
