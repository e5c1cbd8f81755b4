// NotifyCheck: the "--notify-check" mode. Finds out whether the desktop's notification server
// answers for this application at all: a query of org.freedesktop.Notifications on the session
// bus races a 3 s timer, and the first to finish reports. It reports, it does not judge: every
// ending prints "OK" and has status 0. Without an application id it skips the server.
//
// A D-Bus error (no session bus, no server) is no answer: the timer ends the check then.
//
// GUI thread only.
#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <string>

namespace pelmora {

class NotifyCheck : public QObject {
    Q_OBJECT

public:
    static constexpr int patienceMS = 3000;
    // The answer's authorisation: the server exists, so notifications can be shown.
    static constexpr int authorisedStatus = 2;

    // `finish` receives the report text (without the closing "OK"); it is called at most once.
    NotifyCheck(QString applicationID, QDBusConnection bus, std::function<void(const std::string&)> finish,
                QObject* parent = nullptr);

    void start();

    // The mode: the text, "OK", an immediate exit with status 0.
    static void run();

private:
    void end(const std::string& text);

    QString applicationID_;
    QDBusConnection bus_;
    std::function<void(const std::string&)> finish_;
};

}  // namespace pelmora
