// QuickLookController: previews of the selected address in a preview window; it fetches the
// address afresh and reports in its own status. Created with its default transport; the
// system-integration subsystem adds the preview.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include <TesselStore/URLStore.h>

namespace pelmora {

class QuickLookController : public QObject {
    Q_OBJECT

public:
    explicit QuickLookController(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<QString>& status() const noexcept { return status_; }

    // Previews the address of row `id` of `store`. Nothing happens until the preview arrives.
    void preview(tessel::store::URLID id, std::shared_ptr<const tessel::store::URLStore> store) { (void)id, (void)store; }

signals:
    void statusChanged();

private:
    std::optional<QString> status_;
};

}  // namespace pelmora
