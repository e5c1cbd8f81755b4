// SemanticController: semantic search and clustering over the embedded pages of the window's
// data set. Created with its default transport and credential store; creation and reset are
// what the window model needs, the embeddings arrive with the semantic-analysis subsystem.
//
// GUI thread only.
#pragma once

#include <QObject>

namespace pelmora {

class SemanticController : public QObject {
    Q_OBJECT

public:
    explicit SemanticController(QObject* parent = nullptr) : QObject(parent) {}

    // Drops embeddings, search results, clusters and the cluster map.
    void reset() {}
};

}  // namespace pelmora
