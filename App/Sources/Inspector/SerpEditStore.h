// SerpEditStore: the user's snippet drafts (title and description) per row, in memory only.
// Row numbers key the drafts, so the window empties the store whenever it installs new stores.
//
// GUI thread only.
#pragma once

#include <QObject>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <TesselStore/URLStore.h>

namespace pelmora {

// The user's edited version of a page's search snippet.
struct SerpEdit {
    std::string title;
    std::string description;

    bool operator==(const SerpEdit&) const = default;
};

// One edited page: its address, its crawled title and the draft.
struct SerpEditEntry {
    std::string url;
    std::string originalTitle;
    SerpEdit edit;
};

class SerpEditStore : public QObject {
    Q_OBJECT

public:
    using RowID = tessel::store::URLID;

    explicit SerpEditStore(QObject* parent = nullptr) : QObject(parent) {}

    const std::map<std::uint32_t, SerpEdit>& edits() const noexcept { return edits_; }
    std::optional<SerpEdit> editFor(RowID id) const;
    // True while the row has a draft, whatever its texts (also when typed back to the original).
    bool isEdited(RowID id) const { return edits_.contains(id.rawValue); }
    // Whether any page has a draft (the toolbar's SERP export needs one).
    bool hasDrafts() const noexcept { return !edits_.empty(); }

    // A new draft starts from the row's stored texts, so a title-only draft keeps the crawled
    // description instead of suggesting to delete it.
    void setTitle(const std::string& title, RowID id, const std::string& originalTitle,
                  const std::string& originalDescription);
    void setDescription(const std::string& description, RowID id, const std::string& originalTitle);
    void reset(RowID id);
    // Drops every draft (a new data set has other rows).
    void resetAll();

    // One entry per draft whose row exists in `store`, by ascending row number.
    std::vector<SerpEditEntry> allEntries(const tessel::store::URLStore& store) const;

signals:
    // Follows every change of the drafts.
    void editsChanged();

private:
    void put(std::uint32_t row, SerpEdit edit);

    std::map<std::uint32_t, SerpEdit> edits_;
};

}  // namespace pelmora
