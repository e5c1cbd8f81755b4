// QuickLookController: previews of the selected address in a preview window; it fetches the
// address afresh and reports in its own status. Created with its default transport; the
// system-integration subsystem adds the preview.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace pelmora {

class QuickLookController : public QObject {
    Q_OBJECT

public:
    explicit QuickLookController(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<QString>& status() const noexcept { return status_; }

signals:
    void statusChanged();

private:
    std::optional<QString> status_;
};

}  // namespace pelmora
