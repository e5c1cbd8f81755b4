// A session bus of the test's own: a dbus-daemon started for one scope and ended with it.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "AppTestSupport.h"

namespace pelmora::testing {

// Starts a private dbus-daemon as a child process, takes the address from the first line it
// prints, and hands out named connections to it; ok() tells whether an address arrived.
class PrivateBus {
public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) return;
        process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!process_.waitForStarted(10'000)) return;
        // The address comes through the daemon's standard output; with no output by then, address_
        // stays empty.
        testing::waitUntil([&] { return process_.canReadLine(); }, 10'000);
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~PrivateBus() {
        // Qt keeps connections by name for the whole process, so a name left registered would give
        // later callers this dead bus.
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        process_.kill();
        process_.waitForFinished(5'000);
    }
    bool ok() const { return !address_.isEmpty(); }
    QDBusConnection connect(const QString& name) {
        names_.push_back(name);
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess process_;
    QString address_;
    QStringList names_;
};

}  // namespace pelmora::testing
