// OpenCheck: the "--open-check" mode. Follows the road of a project document that the user opens
// from the file manager while the application is not yet running: before any window exists it
// writes a three-row document to the temporary folder and feeds it into the document reception;
// the first main window takes it when shown. Three seconds later it checks the installation's
// type declaration and document icon and inspects what the window model holds. Reports on
// standard error; the document is removed on every ending after it was written.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <string_view>

namespace pelmora {

class OpenCheck : public QObject {
    Q_OBJECT

public:
    static constexpr int inspectAfterMS = 3000;
    static constexpr std::string_view exampleHost = "beispiel.example";

    // `log` gets each line without its line feed; `exit` ends the check with its status (the
    // mode ends the process there).
    OpenCheck(std::function<void(std::string_view)> log, std::function<void(int)> exit, QObject* parent = nullptr);

    // Writes the document, queues it and schedules the inspection; ends the check at once when
    // the document cannot be written or a window model already exists.
    void start();
    // The inspection (run by start() after inspectAfterMS).
    void pruefen();

    // The check document's path, set by start().
    const QString& pfad() const noexcept { return pfad_; }

    // The mode, started before the first window.
    static void run();

private:
    void beenden(int status);

    std::function<void(std::string_view)> log_;
    std::function<void(int)> exit_;
    QString pfad_;
};

}  // namespace pelmora
