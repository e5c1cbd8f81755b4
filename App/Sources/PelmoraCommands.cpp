/*
 * Fills a window's menu bar and keeps the crawl items' enabled state in step with the window's
 * model. setModel() moves the signal connection to the new model, and refresh() works out the
 * state from the model's current counts. The crawl actions only set a flag on the model that asks
 * for a sheet.
 */
#include <PelmoraCommands.h>

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <utility>

#include <Window/MainWindowModel.h>
#include <Updates/UpdateController.h>

namespace pelmora {

PelmoraCommands::PelmoraCommands(QMainWindow& window, std::function<void()> openWindow) : QObject(&window) {
    // ---- Datei ----
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("Datei"));
    newWindow_ = file->addAction(QStringLiteral("Neues Fenster"));
    newWindow_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(newWindow_, &QAction::triggered, this, [openWindow = std::move(openWindow)] {
        // Calling an empty std::function would throw.
        if (openWindow) openWindow();
    });
    file->addSeparator();
    listCrawl_ = file->addAction(QStringLiteral("Liste crawlen…"));
    listCrawl_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    connect(listCrawl_, &QAction::triggered, this, [this] {
        // model_ is a QPointer and turns null when the model is destroyed, so it is tested at each
        // click.
        if (model_) model_->setShowListCrawlSheet(true);
    });
    export_ = file->addAction(QStringLiteral("Exportieren…"));
    export_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(export_, &QAction::triggered, this, [this] {
        if (model_) model_->setShowExportSheet(true);
    });

    // ---- Hilfe (Linux has no application menu) ----
    QMenu* help = window.menuBar()->addMenu(QStringLiteral("Hilfe"));
    update_ = help->addAction(QStringLiteral("Nach Updates suchen…"));
    connect(update_, &QAction::triggered, this, &PelmoraCommands::checkForUpdates);

    // No model is set yet, so both crawl items start disabled.
    refresh();
}

void PelmoraCommands::setModel(MainWindowModel* model) {
    // Without this the previous model would keep driving refresh(), and setting the same model
    // twice would connect it twice. On the first call the handle is empty and nothing happens.
    disconnect(countsConnection_);
    model_ = model;
    if (model != nullptr) {
        countsConnection_ = connect(model, &MainWindowModel::countsChanged, this, &PelmoraCommands::refresh);
    }
    // The new model may already have rows, and countsChanged reports only later changes.
    refresh();
}

void PelmoraCommands::refresh() {
    const bool hasModel = !model_.isNull();
    listCrawl_->setEnabled(hasModel);
    // The order matters: hasModel guards the access to a null model_.
    export_->setEnabled(hasModel && model_->counts().total > 0);
}

void PelmoraCommands::checkForUpdates() {
    UpdateController* controller = UpdateController::gemeinsam;
    if (controller == nullptr) return;
    // A start error is shown instead of a check, so it is tested before the updater, which may
    // itself be null.
    if (controller->startfehler()) {
        controller->zeigeStartfehler();
        return;
    }
    if (controller->updater() != nullptr) controller->updater()->checkForUpdates();
}

}  // namespace pelmora
