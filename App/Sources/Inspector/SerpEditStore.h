// SerpEditStore: the user's snippet drafts (title and description) per address, in memory.
// Creation, resetAll and the drafts' presence are what the window needs; the drafts arrive with
// the inspector.
//
// GUI thread only.
#pragma once

#include <QObject>

#include <string>
#include <vector>

#include <TesselStore/URLStore.h>

namespace pelmora {

// The user's edited version of a page's search snippet.
struct SerpEdit {
    std::string title;
    std::string description;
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
    explicit SerpEditStore(QObject* parent = nullptr) : QObject(parent) {}

    // Drops every draft (a new data set has other addresses).
    void resetAll() {}

    // Whether any page has a draft (the toolbar's SERP export needs one); editsChanged follows
    // every change of the drafts.
    bool hasDrafts() const noexcept { return false; }

    // One entry per edited page of `store`; none until drafts can be made.
    std::vector<SerpEditEntry> allEntries(const tessel::store::URLStore& store) const {
        (void)store;
        return {};
    }

signals:
    void editsChanged();
};

}  // namespace pelmora
