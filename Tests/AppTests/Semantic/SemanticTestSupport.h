// What the semantic controller's tests share: a controller over the scripted embedding
// transport, in-memory credentials, the key in an in-memory secret store and a manual timer for
// the clustering's pause; small crawled stores; running an operation to its end.
#pragma once

#include <QSettings>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <TesselIntegrations/CredentialStore.h>
#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>

#include "AppTestSupport.h"
#include "Semantic/ScriptedEmbeddingTransport.h"
#include <Common/Preferences.h>
#include <CrawlSettings/SecretBackend.h>
#include <Semantic/EmbeddingSecretStore.h>
#include <Semantic/SemanticController.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora::testing {

// Builds small stores from rows of page texts and drives a SemanticController over them without
// network, system key store or real waiting. A test takes a controller from make(), scripts the
// shared transport, and passes both controller and store to run(), which starts one operation and
// polls until its callback fires. SetUp and TearDown swap the process-wide secret backend around
// each test.
struct SemanticRow {
    std::string path;
    std::string title;
    std::string h1;
    std::string description;
};

// Rows are appended in the given order, so the row index follows the vector. Empty fields stay
// empty, which lets a test build pages with no text to embed.
inline std::shared_ptr<const tessel::store::URLStore> semanticStore(const std::vector<SemanticRow>& rows) {
    auto store = std::make_shared<tessel::store::URLStore>();
    for (const SemanticRow& row : rows) {
        tessel::store::URLStore::Incoming in;
        in.host = "example.test";
        in.path = row.path;
        in.title = row.title;
        in.h1 = row.h1;
        in.metaDescription = row.description;
        store->append(in);
    }
    return store;
}

// Rows /0 … /<count - 1> titled "Seite <n>".
inline std::shared_ptr<const tessel::store::URLStore> titledStore(int count) {
    std::vector<SemanticRow> rows;
    for (int i = 0; i < count; ++i) rows.push_back({"/" + std::to_string(i), "Seite " + std::to_string(i), {}, {}});
    return semanticStore(rows);
}

// The bytes are written unchecked, so a test can plant malformed settings as well as valid ones.
inline void storeSemanticSettings(const QByteArray& bytes) {
    QSettings settings;
    settings.setValue(Preferences::semanticSettingsKey, bytes);
    settings.sync();
}

enum class Operation { embed, search, cluster };

class SemanticFixture : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings settings;
        settings.clear();
        settings.sync();
        // Remembered before the swap; read afterwards, it would be the test's own backend and
        // TearDown would restore nothing.
        previousBackend = EmbeddingSecretStore::backend();
        EmbeddingSecretStore::setBackend(secrets);
    }
    void TearDown() override { EmbeddingSecretStore::setBackend(previousBackend); }

    // Controllers made in one test share the fixture's transport and timer, so scripting those
    // affects them all; the credential store is new per call.
    std::unique_ptr<SemanticController> make() {
        SemanticController::Setup setup;
        setup.transport = transport;
        setup.credentials = std::make_shared<tessel::integrations::InMemoryCredentialStore>();
        setup.timer = timer;
        return std::make_unique<SemanticController>(std::move(setup));
    }

    // Runs the operation over every row of `store` and waits for its `done`, moving the manual
    // clock past the clustering's pause.
    void run(SemanticController& controller, Operation operation, const SemanticController::Store& store,
             std::int64_t generation = 1, std::stop_token stop = {}) {
        bool ended = false;
        // A null store gets an index over zero rows, so tests can pass one through the same path.
        const auto index = tessel::store::RowIndex::identityUpTo(store ? store->count() : 0);
        auto done = [&ended] { ended = true; };
        switch (operation) {
            case Operation::embed: controller.ensureEmbedded(store, index, generation, done, stop); break;
            case Operation::search: controller.search(store, index, generation, done, stop); break;
            case Operation::cluster: controller.cluster(store, index, generation, done, stop); break;
        }
        // The clock moves on at every poll because the pause may be scheduled only after earlier
        // work has finished; one advance up front could come too soon. A failed ASSERT leaves
        // run() only, not the calling test.
        ASSERT_TRUE(waitUntil([&] {
            timer->advance(SemanticController::clusterPause);
            return ended;
        }));
    }

    std::shared_ptr<ScriptedEmbeddingTransport> transport = std::make_shared<ScriptedEmbeddingTransport>();
    // Kept in memory so that tests leave the user's own stored key alone.
    std::shared_ptr<InMemorySecretBackend> secrets = std::make_shared<InMemorySecretBackend>();
    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    std::shared_ptr<SecretBackend> previousBackend;
};

}  // namespace pelmora::testing
