// ListCrawlCoordinator: the window's list-mode crawls (a list of addresses crawled without
// following links). Idle at creation; the list-mode subsystem adds the runs.
//
// GUI thread only.
#pragma once

#include <QObject>

namespace pelmora {

class ListCrawlCoordinator : public QObject {
    Q_OBJECT

public:
    explicit ListCrawlCoordinator(QObject* parent = nullptr) : QObject(parent) {}

    bool isRunning() const noexcept { return false; }
};

}  // namespace pelmora
