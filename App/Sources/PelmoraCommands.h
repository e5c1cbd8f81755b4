// PelmoraCommands: the menu items of one main window, in that window's own menu bar.
//   "Datei": "Neues Fenster" (Ctrl+N), "Liste crawlen…" (Ctrl+Shift+L), "Exportieren…" (Ctrl+E)
//   "Hilfe": "Nach Updates suchen…"
// The window's model is its focused model. The two crawl items are enabled while the window has
// a model, "Exportieren…" only once its counts show a row; both follow the model's signals. An
// action reads the model again when it runs and does nothing without one.
//
// GUI thread only; a child of its window.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QMainWindow;

namespace pelmora {

class MainWindowModel;

class PelmoraCommands : public QObject {
    Q_OBJECT

public:
    // `openWindow` opens another main window.
    PelmoraCommands(QMainWindow& window, std::function<void()> openWindow);

    // The window's model (null: none). Enablement follows it from here on.
    void setModel(MainWindowModel* model);

    QAction* newWindowAction() const noexcept { return newWindow_; }
    QAction* listCrawlAction() const noexcept { return listCrawl_; }
    QAction* exportAction() const noexcept { return export_; }
    QAction* updateAction() const noexcept { return update_; }

    // The update check: nothing without the shared controller, its start error when it did not
    // start, else a user-initiated check.
    static void checkForUpdates();

private:
    void refresh();

    QPointer<MainWindowModel> model_;
    QMetaObject::Connection countsConnection_;
    QAction* newWindow_ = nullptr;
    QAction* listCrawl_ = nullptr;
    QAction* export_ = nullptr;
    QAction* update_ = nullptr;
};

}  // namespace pelmora
