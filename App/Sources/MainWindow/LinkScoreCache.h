// LinkScoreCache: the internal link scores of the window's link graph, computed once per data
// set. Creation and reset are what the window model needs; the scores arrive with the overview
// subsystem.
//
// GUI thread only.
#pragma once

#include <QObject>

#include <vector>

namespace pelmora {

class LinkScoreCache : public QObject {
    Q_OBJECT

public:
    explicit LinkScoreCache(QObject* parent = nullptr) : QObject(parent) {}

    // One normalised score per row; empty until loaded.
    const std::vector<double>& normalized() const noexcept { return normalized_; }

    // Drops the scores and ranks.
    void reset() {
        if (normalized_.empty()) return;
        normalized_.clear();
        emit normalizedChanged();
    }

signals:
    void normalizedChanged();

private:
    std::vector<double> normalized_;
};

}  // namespace pelmora
