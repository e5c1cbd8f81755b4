// Helpers the application tests share: waiting on the GUI thread's event loop, a private
// XDG_DATA_HOME, one environment variable for a scope, link graphs built from a list of edges, and where look tests save pictures.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "TesselStore/LinkGraph.h"

namespace pelmora::testing {

// Runs the event loop until `done` holds or `timeoutMs` pass (generous: machines are loaded).
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop for `ms` (to show that something does not happen).
inline void pumpEvents(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// XDG_DATA_HOME (and with it the journal root) in a fresh folder for one scope; the previous
// value, or its absence, comes back afterwards.
class TemporaryDataHome {
public:
    TemporaryDataHome() {
        if (qEnvironmentVariableIsSet("XDG_DATA_HOME")) saved_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", folder_.path().toUtf8());
    }
    ~TemporaryDataHome() {
        if (saved_) {
            qputenv("XDG_DATA_HOME", *saved_);
        } else {
            qunsetenv("XDG_DATA_HOME");
        }
    }
    TemporaryDataHome(const TemporaryDataHome&) = delete;
    TemporaryDataHome& operator=(const TemporaryDataHome&) = delete;

    bool isValid() const { return folder_.isValid(); }
    std::string path() const { return folder_.path().toStdString(); }

private:
    QTemporaryDir folder_;
    std::optional<QByteArray> saved_;
};

// Sets an environment variable for one scope and puts the old value (or its absence) back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

// Where the look tests save what they grabbed, for a person to look at: a fixed folder under
// the temporary folder, made when missing.
inline QString lookFile(const QString& name) {
    const QString folder = QDir::temp().filePath(QStringLiteral("pelmora-look"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(name);
}

struct Edge {
    std::uint32_t from;
    std::uint32_t to;
    tessel::store::LinkGraph::Kind kind = tessel::store::LinkGraph::Kind::anchor;
    bool nofollow = false;
};

// A full graph of the edges, indexed for `rowCount` rows.
inline std::shared_ptr<tessel::store::LinkGraph> makeGraph(std::int64_t rowCount, std::initializer_list<Edge> edges,
                                                           tessel::store::LinkGraph::Mode mode =
                                                               tessel::store::LinkGraph::Mode::full) {
    using tessel::store::LinkGraph;
    auto graph = std::make_shared<LinkGraph>(mode);
    for (const Edge& e : edges) {
        graph->addEdge(tessel::store::URLID{e.from}, tessel::store::URLID{e.to}, std::nullopt, e.kind,
                       e.nofollow ? LinkGraph::RelFlags::nofollow : LinkGraph::RelFlags{});
    }
    graph->finalizeIndex(rowCount);
    return graph;
}

}  // namespace pelmora::testing
