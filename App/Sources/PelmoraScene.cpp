/*
 * Opens the program's windows and chooses the one that receives a document. The constructor
 * registers windowForDocument() with the document receiver and the scripting bridge, so either can
 * ask for a window at any time until the destructor withdraws it. openWindow() records each window
 * in windows_, which the choice and windows() then read.
 */
#include <PelmoraScene.h>

#include <QSettings>

#include <algorithm>

#include <Documents/DokumentEmpfang.h>
#include <System/ScriptingBridge.h>
#include <Window/MainWindowModel.h>
#include <Window/MainWindowView.h>
#include <PelmoraCommands.h>

namespace pelmora {

PelmoraScene::PelmoraScene(CommandLine commandLine, QObject* parent)
    : QObject(parent), commandLine_(std::move(commandLine)) {
    DokumentEmpfang::shared().setZielwahl([this] { return windowForDocument(); });
    ScriptingBridge::shared().spareWindow = [this] { return windowForDocument(); };
}

PelmoraScene::~PelmoraScene() {
    // Both hooks capture this scene, so they are withdrawn before anything is torn down.
    DokumentEmpfang::shared().setZielwahl({});
    ScriptingBridge::shared().spareWindow = nullptr;
    // An entry may be null; deleting null does nothing.
    for (const auto& window : windows_) delete window.data();
}

MainWindowModel* PelmoraScene::windowForDocument() {
    // The window the user works in first, then the newest.
    std::vector<MainWindowView*> candidates;
    // New windows are appended, so walking backwards gives the newest first. The cast drops null
    // entries and placeholders.
    for (auto window = windows_.rbegin(); window != windows_.rend(); ++window) {
        if (auto* view = qobject_cast<MainWindowView*>(window->data())) candidates.push_back(view);
    }
    if (candidates.empty()) return nullptr;
    // Stable, so the others stay newest first: with A, B, C opened in that order and A active, C B
    // A becomes A C B.
    std::stable_partition(candidates.begin(), candidates.end(),
                          [](const MainWindowView* view) { return view->isActiveWindow(); });

    MainWindowView* target = nullptr;
    for (MainWindowView* view : candidates) {
        const MainWindowModel* model = view->modelIfMade();
        // A window without a model is passed over, as is one that holds a crawl.
        if (model != nullptr && !model->holdsCrawl()) {
            target = view;
            break;
        }
    }
    // Every window holds a crawl, saved or not: none is replaced, the document gets its own.
    if (target == nullptr) target = qobject_cast<MainWindowView*>(openWindow());
    // Happens with "--table-benchmark", where openWindow() yields a placeholder that fails the
    // cast.
    if (target == nullptr) return nullptr;
    // Only for a minimized window: showNormal() would also undo a maximized one.
    if (target->isMinimized()) target->showNormal();
    target->raise();
    target->activateWindow();
    return &target->model();
}

QWidget* PelmoraScene::openWindow() {
    QWidget* window = commandLine_.contains("--table-benchmark") ? makePlaceholder() : makeMainWindow();
    // Qt deletes the window once it is closed, so callers must not keep the returned pointer
    // beyond that.
    window->setAttribute(Qt::WA_DeleteOnClose);
    windows_.emplace_back(window);
    window->show();
    return window;
}

std::vector<QWidget*> PelmoraScene::windows() const {
    std::vector<QWidget*> open;
    for (const auto& window : windows_) {
        if (window) open.push_back(window.data());
    }
    return open;
}

QWidget* PelmoraScene::makePlaceholder() {
    auto* placeholder = new QWidget();
    placeholder->setAttribute(Qt::WA_TranslucentBackground);
    placeholder->setWindowFlag(Qt::FramelessWindowHint);
    // One translucent, frameless pixel: a real window with practically nothing to see.
    placeholder->setFixedSize(1, 1);
    return placeholder;
}

QWidget* PelmoraScene::makeMainWindow() {
    QSettings settings;
    auto* view = new MainWindowView(MainWindowView::ViewSettings::load(settings));
    // Not stored here because the window is its parent and deletes it.
    auto* commands = new PelmoraCommands(*view, [this] { openWindow(); });
    QObject::connect(view, &MainWindowView::modelMade, commands, &PelmoraCommands::setModel);
    // A model made before the connection above has already sent its signal, so it is handed over
    // directly.
    if (MainWindowModel* model = view->modelIfMade()) commands->setModel(model);
    return view;
}

}  // namespace pelmora
