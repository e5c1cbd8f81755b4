// UpdateController: the process's one software-update controller, created by the launch of a
// normal (not headless) run and kept in `gemeinsam`. Creating it never fails: when its updater
// cannot start, the reason stays in `startfehler` (one line goes to standard error), and the
// menu's update check shows it instead of checking.
//
// The updater itself (signed feed, Ed25519 verification) arrives with the update subsystem;
// until then no updater starts and `startfehler` says so.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class Updater {
public:
    virtual ~Updater() = default;
    // A user-initiated check now, with the updater's own dialogs.
    virtual void checkForUpdates() = 0;
};

class UpdateController : public QObject {
    Q_OBJECT

public:
    // The shared controller of the process; empty in headless runs.
    static inline QPointer<UpdateController> gemeinsam;

    // Starts the real updater.
    explicit UpdateController(QObject* parent = nullptr);
    // A controller over a given updater (null: it did not start, with `startfehler`).
    UpdateController(std::unique_ptr<Updater> updater, std::optional<QString> startfehler, QObject* parent = nullptr);
    ~UpdateController() override;

    Updater* updater() const noexcept { return updater_.get(); }
    const std::optional<QString>& startfehler() const noexcept { return startfehler_; }

    // Shows "Updates sind nicht verfügbar." with the start error; returns when closed.
    void zeigeStartfehler();

    // Seam for tests: replaces the alert of zeigeStartfehler.
    std::function<void(const QString& error)> showAlert;

private:
    std::unique_ptr<Updater> updater_;
    std::optional<QString> startfehler_;
};

}  // namespace pelmora
