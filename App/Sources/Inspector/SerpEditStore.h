// SerpEditStore: the user's snippet drafts (title and description) per address, in memory.
// Creation and resetAll are what the window model needs; the drafts arrive with the inspector.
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

    // One entry per edited page of `store`; none until drafts can be made.
    std::vector<SerpEditEntry> allEntries(const tessel::store::URLStore& store) const {
        (void)store;
        return {};
    }
};

}  // namespace pelmora
