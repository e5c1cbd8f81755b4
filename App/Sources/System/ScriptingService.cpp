#include <System/ScriptingService.h>

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <limits>
#include <stop_token>
#include <string>

#include <System/ScriptingBridge.h>
#include <System/ScriptingError.h>
#include <Window/MainWindowModel.h>
#include <Window/MainWindowView.h>

namespace pelmora {

namespace {

// Polls the window's crawl until it has ended, then answers once and goes away. Lives on its
// own (not as the model's child) so that a window closed mid-crawl still gets an answer.
class CrawlWait : public QObject {
public:
    CrawlWait(MainWindowModel& model, QString url, ScriptingService::CrawlDone done)
        : model_(&model), task_(model.crawlTask()), url_(std::move(url)), done_(std::move(done)) {
        connect(&model, &QObject::destroyed, this,
                [this] { finish(std::nullopt, QString::fromUtf8(ScriptingError::noWindow().what())); });
    }

    void poll() {
        MainWindowModel* model = model_.data();
        if (model == nullptr) return;  // answered by the destroyed connection
        // A later start in this window took the crawl over; its own command answers for it.
        if (model->crawlTask() != task_) {
            finish(std::nullopt, QString::fromUtf8(ScriptingError::crawlFailed(ScriptingService::superseded.toStdString()).what()));
            return;
        }
        if (model->crawlProgress()) {
            // No time-out: the caller waits as long as the crawl runs. The sleep is never
            // cancelled; it ends with this object.
            model->timer().sleep(MainWindowModel::crawlEndPoll, std::stop_token{}, this, [this](bool) { poll(); });
            return;
        }
        const SidebarCounts& counts = model->counts();
        if (counts.total < 1) {
            finish(std::nullopt, QString::fromUtf8(ScriptingError::crawlFailed(model->lastOperation().toStdString()).what()));
            return;
        }
        // Rows that are all failed fetches (the start address refused, unknown, its TLS broken)
        // are no result a script could tell from a working site by its counts.
        if (const std::optional<QString> reason = model->crawlFailureReason()) {
            finish(std::nullopt, QString::fromUtf8(ScriptingError::crawlFailed(reason->toStdString()).what()));
            return;
        }
        finish(ScriptingService::CrawlOutcome{url_, counts.total, counts.problemsTotal, model->overview().renderFailed}, {});
    }

private:
    void finish(std::optional<ScriptingService::CrawlOutcome> outcome, QString failure) {
        if (!done_) return;
        const ScriptingService::CrawlDone done = std::move(done_);
        done_ = nullptr;
        model_.clear();
        deleteLater();
        done(std::move(outcome), std::move(failure));
    }

    QPointer<MainWindowModel> model_;
    WindowTaskHandle task_;
    QString url_;
    ScriptingService::CrawlDone done_;
};

constexpr const char* unsavedWindowText =
    "Das Fenster hält einen nicht gesicherten Crawl, und kein anderes Fenster kann den Crawl aufnehmen.";

MainWindowModel& scriptedModel() {
    MainWindowModel* model = ScriptingBridge::shared().model.data();
    if (model == nullptr) throw ScriptingError::noWindow();
    return *model;
}

// The absolute local folder `given` names (a path or a file URI of this machine), cleaned.
// Throws unusableFolder naming what is wrong: the service's working folder means nothing to
// the caller, and another machine's folder is none of this one.
QString localFolder(const QString& given) {
    // No path of this system is longer; the reason would not quote a longer text either.
    if (given.size() > PATH_MAX || given.toUtf8().size() > PATH_MAX) {
        throw ScriptingError::unusableFolder("Der Zielordner ist länger als " + std::to_string(PATH_MAX) +
                                             " Byte, die ein Pfad haben kann.");
    }
    const std::string quoted = given.toStdString();
    if (given.trimmed().isEmpty()) throw ScriptingError::unusableFolder("Es fehlt der Zielordner für den Export.");
    QString path = given;
    if (given.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
        const QUrl url(given, QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile()) {
            throw ScriptingError::unusableFolder("Keine gültige Datei-Adresse: " + quoted);
        }
        if (!url.host().isEmpty() && url.host() != QStringLiteral("localhost")) {
            throw ScriptingError::unusableFolder("Der Zielordner liegt auf einem anderen Rechner (" +
                                                 url.host().toStdString() + "): " + quoted);
        }
        path = url.path();
    }
    if (!QDir::isAbsolutePath(path)) {
        throw ScriptingError::unusableFolder("Der Ordner muss ein absoluter Pfad sein (etwa /home/ich/Export): " +
                                             quoted);
    }
    return QDir::cleanPath(path);
}

QString describe(const std::exception& error) { return QString::fromUtf8(error.what()); }

void sendFailure(const QDBusConnection& bus, const QDBusMessage& message, const QString& text) {
    bus.send(message.createErrorReply(ScriptingService::errorName, text));
}

void replyExport(const QDBusConnection& bus, const QDBusMessage& message, ScriptingService::Commands commands,
                 const QString& folder) {
    try {
        bus.send(message.createReply(ScriptingService::exportInto(commands, folder)));
    } catch (const std::exception& error) {
        sendFailure(bus, message, describe(error));
    }
}

}  // namespace

void ScriptingService::attach(const QDBusConnection& bus, QObject* host) {
    new ScriptingAdaptor(host, bus);
    new ActionsAdaptor(host, bus);
}

void ScriptingService::crawl(Commands commands, const QString& address, const std::optional<QVariant>& limit,
                             CrawlDone done) {
    MainWindowModel* model = ScriptingBridge::shared().model.data();
    if (model == nullptr) return done(std::nullopt, describe(ScriptingError::noWindow()));
    if (commands == Commands::scripting && address.isEmpty()) return done(std::nullopt, describe(ScriptingError::missingURL()));
    // Before anything of the window changes: a call that fails at once leaves its crawl, its
    // comparison and its limit as they were.
    if (const std::optional<QString> problem = MainWindowModel::startAddressProblem(address)) {
        return done(std::nullopt, describe(ScriptingError::crawlFailed(problem->toStdString())));
    }
    // The user's unsaved crawl is never replaced by a script nobody can ask: the crawl goes to a
    // window without one, which becomes the script's window for its next command.
    if (model->holdsUnsavedUserCrawl()) {
        const auto& spareWindow = ScriptingBridge::shared().spareWindow;
        model = spareWindow ? spareWindow() : nullptr;
        if (model == nullptr) return done(std::nullopt, describe(ScriptingError::crawlFailed(unsavedWindowText)));
        ScriptingBridge::shared().model = model;
    }

    // 0: keep the window's limit (no limit given, or none a crawl could use).
    std::int64_t records = 0;
    if (limit) {
        if (const std::optional<std::int64_t> given = positiveInteger(*limit)) records = *given;
    } else if (commands == Commands::actions) {
        records = actionDefaultLimit;
    }
    if (records > 0) model->setPlannedRecords(records);
    // Scripts and shortcuts always crawl the real site.
    if (model->mode() == MainWindowModel::Mode::synthetic) model->setMode(MainWindowModel::Mode::live);
    model->setStartURL(address);
    model->startCrawl(false);

    auto* wait = new CrawlWait(*model, address, std::move(done));
    wait->poll();
}

QString ScriptingService::exportInto(Commands commands, const QString& folder) {
    MainWindowModel& model = scriptedModel();
    if (commands == Commands::scripting && model.counts().total < 1) throw ScriptingError::nothingToExport();
    const QString path = localFolder(folder);
    model.exportCurrentView(path);
    return path;
}

std::optional<std::int64_t> ScriptingService::positiveInteger(const QVariant& value) {
    switch (value.metaType().id()) {
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::Short:
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong: {
            const qlonglong number = value.toLongLong();
            if (number > 0) return static_cast<std::int64_t>(number);
            return std::nullopt;
        }
        case QMetaType::UChar:
        case QMetaType::UShort:
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong: {
            const qulonglong number = value.toULongLong();
            if (number == 0) return std::nullopt;
            constexpr auto largest = static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max());
            return static_cast<std::int64_t>(std::min(number, largest));
        }
        default: return std::nullopt;
    }
}

QString ScriptingService::actionSummary(const CrawlOutcome& outcome) {
    // Plain digits: scripts read the reply.
    return QString::number(outcome.rows) + (outcome.rows == 1 ? QStringLiteral(" URL, ") : QStringLiteral(" URLs, ")) +
           QString::number(outcome.problems) +
           QStringLiteral(" mit Befund");
}

void ScriptingService::raiseScriptedWindow() {
    MainWindowModel* model = ScriptingBridge::shared().model.data();
    if (model == nullptr) return;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<MainWindowView*>(widget);
        if (window == nullptr || &window->model() != model) continue;
        window->show();
        window->raise();
        window->activateWindow();
        return;
    }
}

// ---- the adaptors ----

ScriptingAdaptor::ScriptingAdaptor(QObject* host, QDBusConnection bus) : CommandAdaptor(host, std::move(bus)) {}

QVariantMap ScriptingAdaptor::Crawl(const QString& address, const QVariantMap& arguments, const QDBusMessage& message) {
    message.setDelayedReply(true);
    const auto found = arguments.constFind(QStringLiteral("maximum"));
    const std::optional<QVariant> limit = found == arguments.constEnd() ? std::nullopt : std::optional<QVariant>(*found);
    ScriptingService::crawl(ScriptingService::Commands::scripting, address, limit,
                            [bus = bus_, message](std::optional<ScriptingService::CrawlOutcome> outcome, QString failure) {
                                if (!outcome) return sendFailure(bus, message, failure);
                                QVariantMap record;
                                record.insert(QStringLiteral("url"), outcome->url);
                                record.insert(QStringLiteral("rows"), QVariant::fromValue(qlonglong{outcome->rows}));
                                record.insert(QStringLiteral("problems"), QVariant::fromValue(qlonglong{outcome->problems}));
                                record.insert(QStringLiteral("renderFailures"), QVariant::fromValue(qlonglong{outcome->renderFailures}));
                                bus.send(message.createReply(record));
                            });
    return {};
}

QString ScriptingAdaptor::Export(const QString& folder, const QDBusMessage& message) {
    message.setDelayedReply(true);
    replyExport(bus_, message, ScriptingService::Commands::scripting, folder);
    return {};
}

ActionsAdaptor::ActionsAdaptor(QObject* host, QDBusConnection bus) : CommandAdaptor(host, std::move(bus)) {}

QString ActionsAdaptor::WebsiteCrawlen(const QString& Adresse, const QVariantMap& Optionen, const QDBusMessage& message) {
    message.setDelayedReply(true);
    ScriptingService::raiseScriptedWindow();
    const auto found = Optionen.constFind(QStringLiteral("Obergrenze"));
    const std::optional<QVariant> limit = found == Optionen.constEnd() ? std::nullopt : std::optional<QVariant>(*found);
    ScriptingService::crawl(ScriptingService::Commands::actions, Adresse, limit,
                            [bus = bus_, message](std::optional<ScriptingService::CrawlOutcome> outcome, QString failure) {
                                if (!outcome) return sendFailure(bus, message, failure);
                                bus.send(message.createReply(ScriptingService::actionSummary(*outcome)));
                            });
    return {};
}

QString ActionsAdaptor::ErgebnisExportieren(const QString& Zielordner, const QDBusMessage& message) {
    message.setDelayedReply(true);
    ScriptingService::raiseScriptedWindow();
    replyExport(bus_, message, ScriptingService::Commands::actions, Zielordner);
    return {};
}

}  // namespace pelmora
