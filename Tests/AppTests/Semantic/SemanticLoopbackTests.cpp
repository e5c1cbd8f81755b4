// The semantic controller with the system transport against the loopback fake service standing
// in for a local Ollama server: what goes over the wire for a pass and a search.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "Semantic/SemanticTestSupport.h"
#include "TesselIntegrationsTests/FakeService.h"

namespace pelmora {
namespace {

namespace tit = tessel::integrations::test;

using testing::Operation;

// Runs a search over two unembedded pages through a real HTTP round trip, then checks the recorded
// requests, their order and the ranking that the canned vectors force.
class SemanticLoopbackTest : public testing::SemanticFixture {};

TEST_F(SemanticLoopbackTest, PassAndSearchPostOneTextEachToTheConfiguredServer) {
    tit::FakeService fake;
    // The answers are handed out in request order: [1,0] goes to page "A", [0,1] to "B b" and
    // [0.1,1] to the query. Reordering them changes the ranking.
    fake.answerInTurn("POST", "/ollama/api/embed",
                      {tit::FakeAnswer::json(R"({"embeddings":[[1,0]]})"), tit::FakeAnswer::json(R"({"embeddings":[[0,1]]})"),
                       tit::FakeAnswer::json(R"({"embeddings":[[0.1,1]]})")});
    SemanticController::Setup setup;
    setup.transport = tit::loopbackTransport();
    setup.credentials = std::make_shared<tessel::integrations::InMemoryCredentialStore>();
    setup.timer = timer;
    SemanticController controller(std::move(setup));
    // The base URL carries a path and a trailing slash; the requests must still arrive at
    // /ollama/api/embed, without a doubled slash.
    controller.setSettings({"ollama", "nomic-embed-text", "http://127.0.0.1:" + std::to_string(*fake.base().port) + "/ollama/", 200});
    controller.setQuery("Frage");

    run(controller, Operation::search, testing::semanticStore({{"/a", "A", {}, {}}, {"/b", {}, "B", "b"}}));

    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 3u);
    // Pages come first in row order, the query last. "B b" is the H1 and description of /b joined
    // by a space.
    const char* inputs[] = {"A", "B b", "Frage"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].path, "/ollama/api/embed");
        EXPECT_EQ(requests[i].header("Authorization"), "");
        const auto body = nlohmann::json::parse(requests[i].body);
        EXPECT_EQ(body, (nlohmann::json{{"model", "nomic-embed-text"}, {"input", inputs[i]}}));
    }
    ASSERT_EQ(controller.searchResults().size(), 2u);
    // The query [0.1,1] lies almost along /b's [0,1] (cosine about 0.995) and far from /a's [1,0]
    // (about 0.1).
    EXPECT_EQ(controller.searchResults()[0].url, "https://example.test/b");
    EXPECT_EQ(controller.status(), QStringLiteral("2 ähnliche Seiten gefunden."));
}

}  // namespace
}  // namespace pelmora
