// DiffCoordinator: the window's crawl comparison (a saved state against the current store) and
// the saving of the window's project document. Without a comparison state at creation; its
// outcome is one German status text. The comparison subsystem adds the runs and the saving.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace pelmora {

class DiffCoordinator : public QObject {
    Q_OBJECT

public:
    explicit DiffCoordinator(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<QString>& status() const noexcept { return status_; }

signals:
    void statusChanged();

private:
    std::optional<QString> status_;
};

}  // namespace pelmora
