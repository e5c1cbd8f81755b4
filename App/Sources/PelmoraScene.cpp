#include <PelmoraScene.h>

#include <QSettings>

#include <Window/MainWindowView.h>
#include <PelmoraCommands.h>

namespace pelmora {

PelmoraScene::PelmoraScene(CommandLine commandLine, QObject* parent)
    : QObject(parent), commandLine_(std::move(commandLine)) {}

PelmoraScene::~PelmoraScene() {
    for (const auto& window : windows_) delete window.data();
}

QWidget* PelmoraScene::openWindow() {
    QWidget* window = commandLine_.contains("--table-benchmark") ? makePlaceholder() : makeMainWindow();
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
    placeholder->setFixedSize(1, 1);
    return placeholder;
}

QWidget* PelmoraScene::makeMainWindow() {
    QSettings settings;
    auto* view = new MainWindowView(MainWindowView::ViewSettings::load(settings));
    auto* commands = new PelmoraCommands(*view, [this] { openWindow(); });
    QObject::connect(view, &MainWindowView::modelMade, commands, &PelmoraCommands::setModel);
    if (MainWindowModel* model = view->modelIfMade()) commands->setModel(model);
    return view;
}

}  // namespace pelmora
