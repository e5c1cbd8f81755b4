// PelmoraScene: the application's one window group. Every launch opens one window, in every
// mode: a main window with its menus, or, under "--table-benchmark", a transparent 1 × 1
// placeholder without a window model (the benchmark shows its own table window). "Neues
// Fenster" opens further main windows, each with its own model.
//
// GUI thread only. Windows delete themselves when closed.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

#include <PelmoraApp.h>

namespace pelmora {

class PelmoraScene : public QObject {
    Q_OBJECT

public:
    explicit PelmoraScene(CommandLine commandLine, QObject* parent = nullptr);
    // Closes the windows still open.
    ~PelmoraScene() override;

    // Opens and shows the next window and returns it.
    QWidget* openWindow();

    // The windows still open, oldest first.
    std::vector<QWidget*> windows() const;

private:
    QWidget* makePlaceholder();
    QWidget* makeMainWindow();

    CommandLine commandLine_;
    std::vector<QPointer<QWidget>> windows_;
};

}  // namespace pelmora
