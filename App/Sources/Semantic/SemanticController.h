// SemanticController: semantic search and clustering over the embedded pages of the window's
// data set. Created with its default transport and credential store; creation and reset are
// what the window model needs, the embeddings arrive with the semantic-analysis subsystem.
//
// GUI thread only.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>

namespace pelmora {

class SemanticController : public QObject {
    Q_OBJECT

public:
    explicit SemanticController(QObject* parent = nullptr) : QObject(parent) {}

    // Drops embeddings, search results, clusters and the cluster map.
    void reset() {}

    // Embedding, search and clustering over the rows of `index`. `generation` is the window's
    // storeGeneration, so a result of an earlier data set can be told from a current one.
    // `done` runs on the GUI thread when the step has ended (at once until the embeddings
    // arrive).
    using Store = std::shared_ptr<const tessel::store::URLStore>;
    void ensureEmbedded(Store store, tessel::store::RowIndex index, std::int64_t generation,
                        const std::function<void()>& done) {
        finish(std::move(store), std::move(index), generation, done);
    }
    void search(Store store, tessel::store::RowIndex index, std::int64_t generation, const std::function<void()>& done) {
        finish(std::move(store), std::move(index), generation, done);
    }
    void cluster(Store store, tessel::store::RowIndex index, std::int64_t generation, const std::function<void()>& done) {
        finish(std::move(store), std::move(index), generation, done);
    }

private:
    static void finish(Store, tessel::store::RowIndex, std::int64_t, const std::function<void()>& done) {
        if (done) done();
    }
};

}  // namespace pelmora
