// ScriptingService: crawl and export for scripts and desktop shortcut actions, served on the
// session bus beside the Application interface (same name, same object). Two command sets:
//
//   org.pelmora.Pelmora.Scripting  Crawl(s address, a{sv} arguments) -> a{sv} {url, rows, problems}
//                                  Export(s folder) -> s
//   org.pelmora.Pelmora.Actions    WebsiteCrawlen(s Adresse, a{sv} Optionen) -> s "12 URLs, 3 mit Befund"
//                                  ErgebnisExportieren(s Zielordner) -> s
//
// Both act on the window shown last (ScriptingBridge). The work runs on the GUI thread and the
// D-Bus answer is delayed until it ends, however long the crawl runs; every failure is the error
// org.pelmora.Pelmora.Error.Script carrying the German text of the ScriptingError (or of the
// export's own error).
//
// GUI thread only.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace pelmora {

class ScriptingService {
public:
    static inline const QString errorName = QStringLiteral("org.pelmora.Pelmora.Error.Script");
    // The action's URL limit when the caller gives none.
    static constexpr std::int64_t actionDefaultLimit = 50'000;
    static inline const QString superseded = QStringLiteral("Ein späterer Crawl im selben Fenster hat ihn abgelöst.");

    // Where the two command sets differ.
    enum class Commands : std::uint8_t { scripting, actions };

    struct CrawlOutcome {
        QString url;  // as received
        std::int64_t rows = 0;
        std::int64_t problems = 0;
        std::int64_t renderFailures = 0;  // pages whose render failed or timed out
    };
    // Exactly one of the two is set.
    using CrawlDone = std::function<void(std::optional<CrawlOutcome> outcome, QString failure)>;

    // Adds both adaptors to `host`; call before `host` is registered on `bus`.
    static void attach(const QDBusConnection& bus, QObject* host);

    // Crawls `address` in the window shown last and calls `done` once, on the GUI thread, when
    // the crawl has ended (or failed to start). `limit` is the caller's URL limit, if given. An
    // address no crawl could start from fails before the window is touched; a crawl whose every
    // row is a failed fetch fails with the reason its log gives.
    static void crawl(Commands commands, const QString& address, const std::optional<QVariant>& limit, CrawlDone done);
    // Exports the window's current view into `folder` (an absolute path or a file URI of this
    // machine); returns the folder's path. Throws ScriptingError (unusableFolder naming what is
    // wrong with any other text) or the writers' errors.
    static QString exportInto(Commands commands, const QString& folder);

    // A positive integer of any integer type; nothing for anything else.
    static std::optional<std::int64_t> positiveInteger(const QVariant& value);
    // "12 URLs, 3 mit Befund"
    static QString actionSummary(const CrawlOutcome& outcome);
    // Raises and activates the main window whose model the bridge names.
    static void raiseScriptedWindow();
};

// What both command sets share: the bus their delayed answers go out on.
class CommandAdaptor : public QDBusAbstractAdaptor {
protected:
    CommandAdaptor(QObject* host, QDBusConnection bus) : QDBusAbstractAdaptor(host), bus_(std::move(bus)) {}
    QDBusConnection bus_;
};

class ScriptingAdaptor : public CommandAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.pelmora.Pelmora.Scripting")

public:
    ScriptingAdaptor(QObject* host, QDBusConnection bus);

public slots:
    QVariantMap Crawl(const QString& address, const QVariantMap& arguments, const QDBusMessage& message);
    QString Export(const QString& folder, const QDBusMessage& message);
};

class ActionsAdaptor : public CommandAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.pelmora.Pelmora.Actions")
    Q_CLASSINFO("D-Bus Introspection",
                "  <interface name=\"org.pelmora.Pelmora.Actions\">\n"
                "    <method name=\"WebsiteCrawlen\">\n"
                "      <arg name=\"Adresse\" type=\"s\" direction=\"in\"/>\n"
                "      <arg name=\"Optionen\" type=\"a{sv}\" direction=\"in\">\n"
                "        <annotation name=\"org.pelmora.Pelmora.Schluessel\" value=\"Obergrenze\"/>\n"
                "      </arg>\n"
                "      <arg name=\"Ergebnis\" type=\"s\" direction=\"out\"/>\n"
                "    </method>\n"
                "    <method name=\"ErgebnisExportieren\">\n"
                "      <arg name=\"Zielordner\" type=\"s\" direction=\"in\"/>\n"
                "      <arg name=\"Pfad\" type=\"s\" direction=\"out\"/>\n"
                "    </method>\n"
                "  </interface>\n")

public:
    ActionsAdaptor(QObject* host, QDBusConnection bus);

public slots:
    QString WebsiteCrawlen(const QString& Adresse, const QVariantMap& Optionen, const QDBusMessage& message);
    QString ErgebnisExportieren(const QString& Zielordner, const QDBusMessage& message);
};

}  // namespace pelmora
