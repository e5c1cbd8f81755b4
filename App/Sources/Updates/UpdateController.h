// UpdateController: the process's one software-update controller, created by the launch of a
// normal (not headless) run and kept in `gemeinsam`. Creating it never fails: when its updater
// cannot start (no metadata, no feed address, a feed that is not https, a key that is not 32
// bytes of Base64), the reason stays in `startfehler`, one line goes to standard error, and the
// menu's update check shows it with the download hint instead of checking.
//
// It is the updater's delegate: no check runs and no update is installed and relaunched while a
// registered window crawls (CrawlWache).
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <Updates/SignedFeedUpdater.h>
#include <Updates/UpdateDriver.h>

namespace pelmora {

class UpdateController : public QObject, public UpdaterDelegate {
    Q_OBJECT

public:
    // The shared controller of the process; empty in headless runs.
    static inline QPointer<UpdateController> gemeinsam;

    // The product's web address in the download hint (a build setting).
    static QString produktAdresse();

    // What an updater is started from.
    struct Start {
        std::optional<std::filesystem::path> metadataFile;  // none: the metadata is missing
        std::unique_ptr<UpdateUserDriver> driver;
        SignedFeedUpdater::Environment environment;

        // The running program's metadata, the dialog driver and the system environment.
        static Start system();
    };

    // Starts the real updater.
    explicit UpdateController(QObject* parent = nullptr);
    explicit UpdateController(Start start, QObject* parent = nullptr);
    // A controller over a given updater (null: it did not start, with `startfehler`).
    UpdateController(std::unique_ptr<Updater> updater, std::optional<QString> startfehler, QObject* parent = nullptr);
    ~UpdateController() override;

    Updater* updater() const noexcept { return updater_.get(); }
    const std::optional<QString>& startfehler() const noexcept { return startfehler_; }

    // The alert's informative text: the start error, then the download hint.
    QString startfehlerHinweis() const;
    // Shows "Updates sind nicht verfügbar." with startfehlerHinweis(); returns when closed.
    void zeigeStartfehler();

    // Seam for tests: replaces the alert of zeigeStartfehler; gets its informative text.
    std::function<void(const QString& informativeText)> showAlert;

    // ---- delegate answers ----
    // Refused with domain org.pelmora.updates, code 1, while a registered window crawls.
    std::optional<UpdateError> mayPerformUpdateCheck() override;
    // While a registered window crawls: hands `proceed` to CrawlWache and answers true.
    bool shouldPostponeRelaunch(const UpdateItem& item, std::function<void()> proceed) override;

private:
    std::unique_ptr<UpdateUserDriver> driver_;  // outlives the updater that calls it
    std::unique_ptr<Updater> updater_;
    std::optional<QString> startfehler_;
};

}  // namespace pelmora
