// ExportCoordinator: the window's exports (folder exports of the export sheet, graph and
// dashboard files). Idle at creation; the export subsystem adds the writers. Every outcome is
// one German status text in lastMessage.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace pelmora {

class ExportCoordinator : public QObject {
    Q_OBJECT

public:
    explicit ExportCoordinator(QObject* parent = nullptr) : QObject(parent) {}

    bool isExporting() const noexcept { return isExporting_; }
    const std::optional<QString>& lastMessage() const noexcept { return lastMessage_; }

signals:
    void isExportingChanged(bool exporting);
    void lastMessageChanged();

private:
    bool isExporting_ = false;
    std::optional<QString> lastMessage_;
};

}  // namespace pelmora
