// LinkScoreCache: the internal link scores of the window's link graph, computed once per data
// set. Creation and reset are what the window model needs; the scores arrive with the overview
// subsystem.
//
// GUI thread only.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include <TesselStore/InternalLinkScore.h>
#include <TesselStore/LinkGraph.h>

namespace pelmora {

class LinkScoreCache : public QObject {
    Q_OBJECT

public:
    explicit LinkScoreCache(QObject* parent = nullptr) : QObject(parent) {}

    // One normalised score per row; empty until loaded.
    const std::vector<double>& normalized() const noexcept { return normalized_; }

    bool isLoaded() const noexcept { return loaded_; }

    // Drops the scores and ranks.
    void reset() {
        loaded_ = false;
        if (normalized_.empty()) return;
        normalized_.clear();
        emit normalizedChanged();
    }

    // Scores the graph once per data set (the iteration is linear in the edges per round and
    // runs here, on the GUI thread); `done` runs before it returns.
    void ensureLoaded(const std::shared_ptr<const tessel::store::LinkGraph>& graph, const std::function<void()>& done) {
        if (!loaded_ && graph) {
            normalized_ = tessel::store::InternalLinkScore::compute(*graph, {}).normalized();
            loaded_ = true;
            emit normalizedChanged();
        }
        if (done) done();
    }

signals:
    void normalizedChanged();

private:
    std::vector<double> normalized_;
    bool loaded_ = false;
};

}  // namespace pelmora
