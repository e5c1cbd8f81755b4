// DocumentOpening: how project documents reach the running application. The desktop starts
// the program with the documents as file arguments (the desktop entry's %F). When an instance
// already runs, the new process hands the documents to it through the freedesktop
// Application interface on the session bus (Open) and ends; otherwise it takes the bus name
// itself, so later starts hand over to it. Both roads end in the application's receipt of
// documents (BenchmarkDelegate::applicationOpen).
//
// GUI thread only.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>

#include <PelmoraApp.h>

namespace pelmora {

class DocumentOpening {
public:
    static inline const QString serviceName = QStringLiteral("org.pelmora.Pelmora");
    static inline const QString objectPath = QStringLiteral("/org/pelmora/Pelmora");
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.Application");

    using Receive = std::function<void(const QList<QUrl>&)>;

    // The documents of a start by the desktop: every element after the program, as file URLs
    // (paths are made absolute, file URIs taken as they are), when no element is a switch
    // (begins with "--"). Anything else gives none.
    static QList<QUrl> documentArguments(const CommandLine& commandLine);

    // Whether an instance of the desktop application (not a headless run) owns the service name
    // on `bus`. False without a bus.
    static bool instanceRuns(const QDBusConnection& bus);

    // Hands `documents` to the instance owning the service name on `bus`; true when it
    // accepted them. False without a bus, without such an instance, or on any error.
    static bool handToRunningInstance(const QDBusConnection& bus, const QList<QUrl>& documents);

    // Takes the service name on `bus` and answers Open there with `receive`; the scripting and
    // shortcut commands (ScriptingService) share the object. The adaptors live as children of
    // `host`. False when the bus is missing or the name is taken.
    static bool serve(QDBusConnection bus, QObject* host, Receive receive);
};

// The freedesktop Application interface of the running instance; only Open carries anything.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    ApplicationAdaptor(QObject* host, DocumentOpening::Receive receive);

public slots:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& actionName, const QVariantList& parameter, const QVariantMap& platformData);

private:
    DocumentOpening::Receive receive_;
};

}  // namespace pelmora
