// The embedding client: where it sends (default endpoints, configured base addresses and the
// joining of paths), its key header per provider, and the reading of both answer formats,
// against a loopback fake standing in for the Ollama server and the OpenAI service.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include <TesselIntegrations/EmbeddingClient.h>
#include <TesselIntegrations/IntegrationError.h>

#include "FakeService.h"

namespace tessel::integrations {
namespace {

using Provider = EmbeddingProvider;

EmbeddingConfiguration configuration(Provider provider, std::string apiKey = "",
                                     std::optional<std::string> baseURL = std::nullopt) {
    return EmbeddingConfiguration{provider, "modell", std::move(apiKey), std::move(baseURL)};
}

// The fake's address as a base text, with `path`.
std::string baseText(const test::FakeService& fake, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(*fake.base().port) + path;
}

EmbeddingClient client(EmbeddingConfiguration config) {
    return EmbeddingClient(std::move(config), test::loopbackTransport(), std::make_shared<InMemoryCredentialStore>());
}

TEST(EmbeddingClient, EndpointIsTheDefaultOrTheBaseAddressWithThePathJoined) {
    struct Case {
        Provider provider;
        std::optional<std::string> baseURL;
        std::string expected;
    };
    const Case cases[] = {
        {Provider::ollama, std::nullopt, "http://localhost:11434/api/embed"},
        {Provider::openAI, std::nullopt, "https://api.openai.com/v1/embeddings"},
        {Provider::openAI, "HTTP://EXAMPLE.Test:8080/v1/?q=1#frag", "http://example.test:8080/v1/v1/embeddings"},
        {Provider::ollama, "http://user:secret@host.test/ollama/", "http://host.test/ollama/api/embed"},
        {Provider::ollama, "http://host.test", "http://host.test/api/embed"},
        {Provider::ollama, "http://host.test/", "http://host.test/api/embed"},
        {Provider::ollama, "http://host.test//", "http://host.test//api/embed"},
        {Provider::openAI, "https://[::1]:9/a/../b", "https://[::1]:9/a/../b/v1/embeddings"},
        {Provider::ollama, "custom://host.test/p%20q", "custom://host.test/p%20q/api/embed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EmbeddingClient::endpoint(configuration(c.provider, "", c.baseURL)).absoluteString(), c.expected)
            << c.baseURL.value_or("(default)");
    }
}

TEST(EmbeddingClient, BaseAddressWithoutSchemeOrHostIsRefusedWithItsText) {
    const char* cases[] = {"",        "not a url",     "localhost:11434", "http:/host.test",   "http:host.test",
                           "http://", "file:///tmp/x", "mailto:a@b.test", " http://host.test", "http://ho st.test/"};
    for (const char* text : cases) {
        const auto error = test::thrown<IntegrationError>(
            [&] { (void)EmbeddingClient::endpoint(configuration(Provider::ollama, "", std::string(text))); });
        EXPECT_EQ(error, IntegrationError::malformedResponse(
                             std::string("baseURL lässt sich nicht als absolute URL lesen: ") + text))
            << text;
    }
}

TEST(EmbeddingClient, JoinPathPutsOneSlashBetweenAndTouchesNothingElse) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"", "/api/embed", "/api/embed"},
        {"/", "/api/embed", "/api/embed"},
        {"/ollama/", "/api/embed", "/ollama/api/embed"},
        {"/v1", "/v1/embeddings", "/v1/v1/embeddings"},
        {"//", "//x", "///x"},
        {"/a", "b", "/a/b"},
        {"", "", "/"},
    };
    for (const auto& [base, suffix, expected] : cases) EXPECT_EQ(EmbeddingClient::joinPath(base, suffix), expected);
}

TEST(EmbeddingClient, OllamaSendsNoKeyAndOpenAIItsBearerToTheirPaths) {
    struct Case {
        Provider provider;
        const char* key;
        const char* basePath;
        const char* requestPath;
        const char* authorization;
        const char* answer;
        std::vector<double> vector;
    };
    const Case cases[] = {
        {Provider::ollama, "ignored", "", "/api/embed", "", "embedding/ollama.json", {0.25, -1, 3.5}},
        {Provider::openAI,
         "K",
         "/",
         "/v1/embeddings",
         "Bearer K",
         "embedding/openai.json",
         {0.0023064255, -0.009327292, 0.015797347}},
        {Provider::openAI, " K", "/v1/?q=1", "/v1/v1/embeddings", "Bearer  K", "embedding/openai-empty.json", {}},
    };
    for (const Case& c : cases) {
        test::FakeService fake;
        fake.answer("POST", c.requestPath, test::FakeAnswer::file(c.answer));
        const Embedding embedding =
            client(configuration(c.provider, c.key, baseText(fake, c.basePath))).embed("Text ä");
        EXPECT_EQ(embedding.vector, c.vector) << c.requestPath;
        const auto requests = fake.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, c.requestPath);
        EXPECT_EQ(requests[0].query, std::nullopt) << "the base address's query is dropped";
        EXPECT_EQ(requests[0].header("Authorization"), c.authorization);
        EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
        EXPECT_EQ(nlohmann::json::parse(requests[0].body), (nlohmann::json{{"model", "modell"}, {"input", "Text ä"}}));
    }
}

TEST(EmbeddingClient, UpperCaseBaseAddressReachesTheFakeWithoutItsQuery) {
    test::FakeService fake;
    fake.answer("POST", "/v1/v1/embeddings", test::FakeAnswer::file("embedding/openai.json"));
    const std::string base = "HTTP://127.0.0.1:" + std::to_string(*fake.base().port) + "/v1/?q=1";
    EXPECT_EQ(client(configuration(Provider::openAI, "K", base)).embed("x").vector.size(), 3u);
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].path, "/v1/v1/embeddings");
    EXPECT_EQ(fake.requests()[0].query, std::nullopt);
}

TEST(EmbeddingClient, BadBaseAddressComesBeforeAMissingKeyAndBothBeforeSending) {
    const auto bad = test::thrown<IntegrationError>(
        [&] { (void)client(configuration(Provider::openAI, "", "::nonsense")).embed("x"); });
    EXPECT_EQ(bad, IntegrationError::malformedResponse("baseURL lässt sich nicht als absolute URL lesen: ::nonsense"));

    test::FakeService fake;
    const auto missing = test::thrown<IntegrationError>(
        [&] { (void)client(configuration(Provider::openAI, "", baseText(fake, "/"))).embed("x"); });
    EXPECT_EQ(missing,
              IntegrationError::unauthorized("Kein API-Schlüssel für OpenAI gesetzt (EmbeddingConfiguration.apiKey)."));
    EXPECT_TRUE(fake.requests().empty());
}

TEST(EmbeddingClient, TheProviderChoosesTheFormatAndAnswersWithoutVectorsAreEmpty) {
    struct Case {
        Provider provider;
        const char* body;
        std::vector<double> vector;
    };
    const Case cases[] = {
        {Provider::ollama, R"({})", {}},
        {Provider::ollama, R"({"embeddings":null})", {}},
        {Provider::ollama, R"({"embeddings":[]})", {}},
        {Provider::ollama, R"({"embeddings":[[1,2],[3]]})", {1, 2}},
        {Provider::ollama, R"({"data":[{"embedding":[1]}]})", {}},
        {Provider::openAI, R"({"data":[]})", {}},
        {Provider::openAI, R"({"data":[{"index":0},{"embedding":[5]}]})", {}},
        {Provider::openAI, R"({"data":[{"embedding":null}]})", {}},
        {Provider::openAI, R"({"embeddings":[[1]]})", {}},
    };
    for (const Case& c : cases) {
        test::FakeService fake;
        fake.answer("POST", c.provider == Provider::ollama ? "/api/embed" : "/v1/embeddings",
                    test::FakeAnswer::json(c.body));
        EXPECT_EQ(client(configuration(c.provider, "K", baseText(fake, ""))).embed("x").vector, c.vector) << c.body;
    }
}

TEST(EmbeddingClient, AnswersItCannotReadFailWithTheProvidersPrefix) {
    struct Case {
        Provider provider;
        const char* body;
    };
    const Case cases[] = {
        {Provider::ollama, R"({"embeddings":[[1,"2"]]})"},
        {Provider::ollama, R"({"embeddings":[[1],{"a":1}]})"},
        {Provider::ollama, R"({"embeddings":{"a":[1]}})"},
        {Provider::ollama, R"([])"},
        {Provider::openAI, R"({"data":[{"embedding":[1]},{"embedding":[null]}]})"},
        {Provider::openAI, R"({"data":[3]})"},
        {Provider::openAI, R"({"data":{}})"},
        {Provider::openAI, "<html>"},
    };
    for (const Case& c : cases) {
        test::FakeService fake;
        fake.answer("POST", c.provider == Provider::ollama ? "/api/embed" : "/v1/embeddings",
                    test::FakeAnswer::json(c.body));
        const auto error = test::thrown<IntegrationError>(
            [&] { (void)client(configuration(c.provider, "K", baseText(fake, ""))).embed("x"); });
        ASSERT_TRUE(error) << c.body;
        EXPECT_EQ(error->kind(), IntegrationError::Kind::malformedResponse);
        EXPECT_TRUE(
            error->text().starts_with(c.provider == Provider::ollama ? "Ollama /api/embed: " : "OpenAI embeddings: "))
            << error->text();
    }
}

TEST(EmbeddingClient, NonSuccessStatusIsClassifiedAndAClosedPortIsANetworkError) {
    test::FakeService fake;
    fake.answer("POST", "/api/embed", test::FakeAnswer::json(R"({"error":{"message":"model not found"}})", 404));
    EXPECT_EQ(test::thrown<IntegrationError>(
                  [&] { (void)client(configuration(Provider::ollama, "", baseText(fake, ""))).embed("x"); }),
              IntegrationError::malformedResponse("Unerwarteter Status 404: model not found"));

    std::string closed;
    {
        test::FakeService gone;
        closed = baseText(gone, "");
    }
    const auto error =
        test::thrown<IntegrationError>([&] { (void)client(configuration(Provider::ollama, "", closed)).embed("x"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), IntegrationError::Kind::network);
}

TEST(EmbeddingClient, ProvidersHaveTheirRawValues) {
    EXPECT_EQ(EmbeddingProviders::allCases, (std::array{Provider::ollama, Provider::openAI}));
    EXPECT_EQ(EmbeddingProviders::fromRaw("ollama"), Provider::ollama);
    EXPECT_EQ(EmbeddingProviders::fromRaw("openAI"), Provider::openAI);
    EXPECT_EQ(EmbeddingProviders::fromRaw("openai"), std::nullopt);
    EXPECT_EQ(EmbeddingProviders::rawValue(Provider::openAI), "openAI");
}

}  // namespace
}  // namespace tessel::integrations
