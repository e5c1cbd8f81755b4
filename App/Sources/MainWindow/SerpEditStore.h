// SerpEditStore: the user's snippet drafts (title and description) per address, in memory.
// Creation and resetAll are what the window model needs; the drafts arrive with the inspector.
//
// GUI thread only.
#pragma once

#include <QObject>

namespace pelmora {

class SerpEditStore : public QObject {
    Q_OBJECT

public:
    explicit SerpEditStore(QObject* parent = nullptr) : QObject(parent) {}

    // Drops every draft (a new data set has other addresses).
    void resetAll() {}
};

}  // namespace pelmora
