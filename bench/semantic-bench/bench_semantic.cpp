// The semantic controller's requests, counted by a scripted embedding service in process, each
// beside the figure it must meet:
// - a pass over the default sample: one request per page, 200;
// - a later search: one request for the query, no page request;
// - a later clustering with the cache key still matching: no request.
// Run by hand: build/app/bin/bench_semantic
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <TesselIntegrations/CredentialStore.h>
#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>

#include <CrawlSettings/SecretBackend.h>
#include <Semantic/EmbeddingSecretStore.h>
#include <Semantic/SemanticController.h>
#include "Semantic/ScriptedEmbeddingTransport.h"
#include "common/OffscreenApplication.h"

using namespace pelmora;

namespace {

// A crawl of `rows` titled pages, more than any sample takes.
std::shared_ptr<const tessel::store::URLStore> titledStore(int rows) {
    auto store = std::make_shared<tessel::store::URLStore>();
    for (int i = 0; i < rows; ++i) {
        tessel::store::URLStore::Incoming in;
        in.host = "example.test";
        in.path = "/" + std::to_string(i);
        in.title = "Seite " + std::to_string(i);
        store->append(in);
    }
    return store;
}

// Runs one operation to its end on the event loop.
template <class Start>
void settle(Start start) {
    bool ended = false;
    start([&ended] { ended = true; });
    while (!ended) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool report(const char* what, std::size_t count, std::size_t goal) {
    std::printf("%-52s %6zu requests   (goal: %zu)\n", what, count, goal);
    return count == goal;
}

}  // namespace

int main(int argc, char** argv) {
    tessel::bench::OffscreenApplication application(argc, argv);
    EmbeddingSecretStore::setBackend(std::make_shared<InMemorySecretBackend>());
    auto transport = std::make_shared<testing::ScriptedEmbeddingTransport>();
    SemanticController::Setup setup;
    setup.transport = transport;
    setup.credentials = std::make_shared<tessel::integrations::InMemoryCredentialStore>();
    SemanticController controller(std::move(setup));
    controller.setQuery("Preise");

    const auto store = titledStore(1000);
    const auto index = tessel::store::RowIndex::identityUpTo(store->count());
    bool met = true;

    std::size_t before = transport->count();
    settle([&](auto done) { controller.ensureEmbedded(store, index, 1, done); });
    met &= report("pass over the default sample (200 pages)", transport->count() - before, 200);

    before = transport->count();
    settle([&](auto done) { controller.search(store, index, 1, done); });
    met &= report("later search", transport->count() - before, 1);

    before = transport->count();
    settle([&](auto done) { controller.cluster(store, index, 1, done); });
    met &= report("later clustering, cache key matching", transport->count() - before, 0);

    std::printf("%s\n", met ? "OK" : "FEHLGESCHLAGEN");
    return met ? EXIT_SUCCESS : EXIT_FAILURE;
}
