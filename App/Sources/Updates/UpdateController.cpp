#include <Updates/UpdateController.h>

#include <QMessageBox>

#include <cstdio>
#include <utility>

namespace pelmora {

UpdateController::UpdateController(QObject* parent)
    : UpdateController(nullptr, QStringLiteral("In dieser Version ist kein Update-Feed eingerichtet."), parent) {
    std::fprintf(stderr, "Updates: %s\n", startfehler_->toUtf8().constData());
    std::fflush(stderr);
}

UpdateController::UpdateController(std::unique_ptr<Updater> updater, std::optional<QString> startfehler,
                                   QObject* parent)
    : QObject(parent), updater_(std::move(updater)), startfehler_(std::move(startfehler)) {}

UpdateController::~UpdateController() = default;

void UpdateController::zeigeStartfehler() {
    const QString error = startfehler_.value_or(QString());
    if (showAlert) {
        showAlert(error);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Updates sind nicht verfügbar."), QString(), QMessageBox::Ok);
    box.setText(QStringLiteral("Updates sind nicht verfügbar."));
    box.setInformativeText(error);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace pelmora
