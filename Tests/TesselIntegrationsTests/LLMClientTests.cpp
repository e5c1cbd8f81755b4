// The chat client per provider against a loopback fake standing in for each service: address,
// headers and body (compared as parsed JSON), the reading of each answer format, the order of
// its checks; and the prompt runner over it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include <TesselIntegrations/IntegrationError.h>
#include <TesselIntegrations/LLMClient.h>
#include <TesselIntegrations/LLMPromptRunner.h>

#include "FakeService.h"

namespace tessel::integrations {
namespace {

using Provider = LLMProvider;

// Sets only what the cases vary. The model is fixed, and temperature and token limit stay unset
// until with() fills them in.
LLMConfiguration configuration(Provider provider, std::optional<std::string> baseURL = std::nullopt,
                               std::string apiKey = "K") {
    return LLMConfiguration{provider, "modell", std::move(apiKey), std::move(baseURL), std::nullopt, std::nullopt};
}

// The fake's port is known only at run time, so the base address has to be put together for each
// test.
std::string baseText(const test::FakeService& fake, const std::string& path = "") {
    return "http://127.0.0.1:" + std::to_string(*fake.base().port) + path;
}

// The credential store is empty, so a key seen in a request can come only from the configuration.
std::shared_ptr<LLMClient> client(LLMConfiguration config) {
    return std::make_shared<LLMClient>(std::move(config), test::loopbackTransport(),
                                       std::make_shared<InMemoryCredentialStore>());
}

TEST(LLMClient, EndpointIsTheProvidersDefaultOrTheBaseAddressWithItsPath) {
    struct Case {
        Provider provider;
        std::optional<std::string> baseURL;
        std::string model;
        std::string expected;
    };
    // A given base address is normalized: scheme and host turn to lower case, the port and the
    // path /openai stay, its closing slash does not double, and query and fragment are dropped.
    // Gemini carries the model in the path, so "tuned/a:b" becomes "tuned%2Fa%3Ab" and its colon
    // cannot be confused with the one before generateContent.
    const Case cases[] = {
        {Provider::openAI, std::nullopt, "gpt", "https://api.openai.com/v1/chat/completions"},
        {Provider::gemini, std::nullopt, "gemini-1.5-pro",
         "https://generativelanguage.googleapis.com/v1beta/models/gemini-1.5-pro:generateContent"},
        {Provider::gemini, std::nullopt, "tuned/a:b",
         "https://generativelanguage.googleapis.com/v1beta/models/tuned%2Fa%3Ab:generateContent"},
        {Provider::anthropic, std::nullopt, "claude", "https://api.anthropic.com/v1/messages"},
        {Provider::ollama, std::nullopt, "llama", "http://localhost:11434/api/chat"},
        {Provider::openAI, "HTTPS://Proxy.Example.TEST:8443/openai/?key=1#x", "gpt",
         "https://proxy.example.test:8443/openai/v1/chat/completions"},
        {Provider::ollama, "http://gpu.test", "llama", "http://gpu.test/api/chat"},
        {Provider::gemini, "https://proxy.test/g", "m 1", "https://proxy.test/g/v1beta/models/m%201:generateContent"},
    };
    for (const Case& c : cases) {
        LLMConfiguration config = configuration(c.provider, c.baseURL);
        config.model = c.model;
        // The endpoint is computed from the configuration alone, so this test needs no fake.
        EXPECT_EQ(LLMClient::endpoint(config).absoluteString(), c.expected) << c.model;
    }
}

// One provider's request: what the fake must see and what the answer file gives.
struct ProviderCase {
    const char* name;
    LLMConfiguration config;
    // Used twice: as the path the fake answers on and as the path the request must show.
    const char* path;
    std::map<std::string, std::string> headers;  // "" for a header that must be absent
    // Points into a string that the test holds, which therefore has to outlive the list of cases.
    const char* body;
    const char* answer;
    LLMResponse expected;
};

// Takes the configuration by value and returns the changed copy, so it can be wrapped around
// configuration() inside a list of cases.
LLMConfiguration with(LLMConfiguration config, std::optional<double> temperature,
                      std::optional<std::int64_t> maxTokens) {
    config.temperature = temperature;
    config.maxTokens = maxTokens;
    return config;
}

TEST(LLMClient, EachProviderSendsItsHeadersAndBodyAndReadsItsAnswer) {
    // The ä checks that text outside ASCII reaches the service unchanged.
    const char* messages = R"([{"role":"system","content":"S"},{"role":"user","content":"U ä"}])";
    const std::string openAIPlain = std::string(R"({"model":"modell","messages":)") + messages + "}";
    const std::string openAIFull =
        std::string(R"({"model":"modell","temperature":0.25,"max_tokens":100,"messages":)") + messages + "}";
    // Streaming is switched off explicitly, and the temperature sits inside "options", not at the
    // top level as for OpenAI.
    const std::string ollamaBody =
        std::string(R"({"model":"modell","stream":false,"options":{"temperature":0.7},"messages":)") + messages + "}";
    const char* geminiParts =
        R"("systemInstruction":{"parts":[{"text":"S"}]},"contents":[{"role":"user","parts":[{"text":"U ä"}]}])";
    const std::string geminiPlain = std::string("{") + geminiParts + "}";
    // generationConfig appears only when an option is set and then holds only that option; the
    // plain body above leaves it out altogether.
    const std::string geminiLimit = std::string("{") + geminiParts + R"(,"generationConfig":{"maxOutputTokens":64}})";
    const std::string geminiBoth =
        std::string("{") + geminiParts + R"(,"generationConfig":{"temperature":0.5,"maxOutputTokens":64}})";
    // Anthropic gets a max_tokens of 1024 when none is configured, and the system prompt stands
    // beside the messages, not among them. Ollama is given a limit of 50 that its body must not
    // show, and its empty key must produce none of the three key headers.
    const ProviderCase cases[] = {
        {"OpenAI without options",
         configuration(Provider::openAI),
         "/v1/chat/completions",
         {{"Authorization", "Bearer K"}, {"x-api-key", ""}},
         openAIPlain.c_str(),
         "llm/openai.json",
         {"Antwort eins", "stop"}},
        {"OpenAI with both options",
         with(configuration(Provider::openAI), 0.25, 100),
         "/v1/chat/completions",
         {{"Authorization", "Bearer K"}},
         openAIFull.c_str(),
         "llm/openai.json",
         {"Antwort eins", "stop"}},
        {"Gemini without options",
         configuration(Provider::gemini),
         "/v1beta/models/modell:generateContent",
         {{"x-goog-api-key", "K"}, {"Authorization", ""}},
         geminiPlain.c_str(),
         "llm/gemini.json",
         {"ab", "STOP"}},
        {"Gemini with a token limit only",
         with(configuration(Provider::gemini), std::nullopt, 64),
         "/v1beta/models/modell:generateContent",
         {{"x-goog-api-key", "K"}},
         geminiLimit.c_str(),
         "llm/gemini.json",
         {"ab", "STOP"}},
        {"Gemini with both options",
         with(configuration(Provider::gemini), 0.5, 64),
         "/v1beta/models/modell:generateContent",
         {{"x-goog-api-key", "K"}},
         geminiBoth.c_str(),
         "llm/gemini.json",
         {"ab", "STOP"}},
        {"Anthropic without a token limit",
         configuration(Provider::anthropic),
         "/v1/messages",
         {{"x-api-key", "K"}, {"anthropic-version", "2023-06-01"}, {"Authorization", ""}},
         R"({"model":"modell","max_tokens":1024,"system":"S","messages":[{"role":"user","content":"U ä"}]})",
         "llm/anthropic.json",
         {"", "end_turn"}},
        {"Anthropic with options",
         with(configuration(Provider::anthropic), 1.0, 10),
         "/v1/messages",
         {{"x-api-key", "K"}},
         R"({"model":"modell","max_tokens":10,"temperature":1.0,"system":"S","messages":[{"role":"user","content":"U ä"}]})",
         "llm/anthropic.json",
         {"", "end_turn"}},
        {"Ollama with a token limit sends none",
         with(configuration(Provider::ollama, std::nullopt, ""), 0.7, 50),
         "/api/chat",
         {{"Authorization", ""}, {"x-api-key", ""}, {"x-goog-api-key", ""}},
         ollamaBody.c_str(),
         "llm/ollama.json",
         {"Hallo", "stop"}},
    };
    for (const ProviderCase& c : cases) {
        test::FakeService fake;
        fake.answer("POST", c.path, test::FakeAnswer::file(c.answer));
        // The cases are constant and the fake's address exists only now, so the base address goes
        // into a copy.
        LLMConfiguration config = c.config;
        config.baseURL = baseText(fake);
        EXPECT_EQ(client(config)->complete("S", "U ä"), c.expected) << c.name;
        const auto requests = fake.requests();
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_EQ(requests[0].method, "POST") << c.name;
        EXPECT_EQ(requests[0].path, c.path) << c.name;
        // No query at all: the key travels in a header for Gemini too, not in the address.
        EXPECT_EQ(requests[0].query, std::nullopt) << c.name;
        EXPECT_EQ(requests[0].header("Content-Type"), "application/json") << c.name;
        for (const auto& [name, value] : c.headers)
            EXPECT_EQ(requests[0].header(name), value) << c.name << ": " << name;
        // Comparing parsed JSON ignores the order of keys and the spacing, but an extra or a
        // missing key still fails.
        EXPECT_EQ(nlohmann::json::parse(requests[0].body), nlohmann::json::parse(c.body)) << c.name;
    }
}

TEST(LLMClient, AnswersWithoutTextGiveEmptyTextAndTheFinishReasonAsSent) {
    struct Case {
        Provider provider;
        const char* path;
        const char* body;
        LLMResponse expected;
    };
    // A missing, empty or null text gives an empty answer instead of an error. Gemini's parts are
    // read past an empty object and an empty text to "x", while for Anthropic only the first of
    // two texts counts. The finish reason keeps the provider's own wording and is absent if none
    // was sent.
    const Case cases[] = {
        {Provider::openAI, "/v1/chat/completions", R"({"choices":[]})", {"", std::nullopt}},
        {Provider::openAI, "/v1/chat/completions", R"({})", {"", std::nullopt}},
        {Provider::openAI, "/v1/chat/completions", R"({"choices":[{"finish_reason":"length"}]})", {"", "length"}},
        {Provider::openAI, "/v1/chat/completions", R"({"choices":[{"message":{"content":null}}]})", {"", std::nullopt}},
        {Provider::gemini,
         "/v1beta/models/modell:generateContent",
         R"({"candidates":[{"content":{}}]})",
         {"", std::nullopt}},
        {Provider::gemini,
         "/v1beta/models/modell:generateContent",
         R"({"candidates":[{"content":{"parts":[{},{"text":""},{"text":"x"}]},"finishReason":"SAFETY"}]})",
         {"x", "SAFETY"}},
        {Provider::anthropic,
         "/v1/messages",
         R"({"content":[{"text":"eins"},{"text":"zwei"}]})",
         {"eins", std::nullopt}},
        {Provider::anthropic, "/v1/messages", R"({"stop_reason":"max_tokens"})", {"", "max_tokens"}},
        {Provider::ollama, "/api/chat", R"({"done":true})", {"", std::nullopt}},
    };
    for (const Case& c : cases) {
        test::FakeService fake;
        fake.answer("POST", c.path, test::FakeAnswer::json(c.body));
        EXPECT_EQ(client(configuration(c.provider, baseText(fake)))->complete("s", "u"), c.expected) << c.body;
    }
}

TEST(LLMClient, AnswersItCannotReadFailWithTheProvidersPrefix) {
    struct Case {
        Provider provider;
        const char* path;
        const char* body;
        const char* prefix;
    };
    // The whole answer is decoded, not only the part that is used. A wrong finish_reason in the
    // second OpenAI choice, or a wrong text in the second Anthropic block, fails the call even
    // though a correct one there would be ignored.
    const Case cases[] = {
        {Provider::openAI, "/v1/chat/completions", R"({"choices":[{"message":{"content":1}}]})",
         "OpenAI chat/completions: "},
        {Provider::openAI, "/v1/chat/completions", R"({"choices":[{},{"finish_reason":3}]})",
         "OpenAI chat/completions: "},
        {Provider::gemini, "/v1beta/models/modell:generateContent", R"({"candidates":{}})", "Gemini generateContent: "},
        {Provider::gemini, "/v1beta/models/modell:generateContent",
         R"({"candidates":[{"content":{"parts":[{"text":1}]}}]})", "Gemini generateContent: "},
        {Provider::anthropic, "/v1/messages", R"({"content":[{"text":"a"},{"text":false}]})", "Anthropic messages: "},
        {Provider::anthropic, "/v1/messages", "[]", "Anthropic messages: "},
        {Provider::ollama, "/api/chat", R"({"message":"Hallo"})", "Ollama /api/chat: "},
        {Provider::ollama, "/api/chat", "not json", "Ollama /api/chat: "},
    };
    for (const Case& c : cases) {
        test::FakeService fake;
        fake.answer("POST", c.path, test::FakeAnswer::json(c.body));
        const auto error = test::thrown<IntegrationError>(
            [&] { (void)client(configuration(c.provider, baseText(fake)))->complete("s", "u"); });
        ASSERT_TRUE(error) << c.body;
        EXPECT_EQ(error->kind(), IntegrationError::Kind::malformedResponse);
        // Only the prefix is compared, because what follows is the detail of the decoding failure.
        EXPECT_TRUE(error->text().starts_with(c.prefix)) << error->text();
    }
}

TEST(LLMClient, BadAddressThenEmptyKeyAreReportedBeforeAnythingIsSent) {
    test::FakeService fake;
    // The first two cases have both a bad address and an empty key, and the address is what must
    // be reported. That fixes the order of the checks. "localhost:11434" shows that host and port
    // without a scheme are not enough. Ollama is not listed, since it works without a key.
    const std::pair<LLMConfiguration, IntegrationError> cases[] = {
        {configuration(Provider::openAI, "", ""),
         IntegrationError::malformedResponse("baseURL lässt sich nicht als absolute URL lesen: ")},
        {configuration(Provider::anthropic, "localhost:11434", ""),
         IntegrationError::malformedResponse("baseURL lässt sich nicht als absolute URL lesen: localhost:11434")},
        {configuration(Provider::openAI, baseText(fake), ""),
         IntegrationError::unauthorized("Kein API-Schlüssel für OpenAI gesetzt (LLMConfiguration.apiKey).")},
        {configuration(Provider::gemini, baseText(fake), ""),
         IntegrationError::unauthorized("Kein API-Schlüssel für Gemini gesetzt (LLMConfiguration.apiKey).")},
        {configuration(Provider::anthropic, baseText(fake), ""),
         IntegrationError::unauthorized("Kein API-Schlüssel für Anthropic gesetzt (LLMConfiguration.apiKey).")},
    };
    for (const auto& [config, expected] : cases) {
        EXPECT_EQ(test::thrown<IntegrationError>([&] { (void)client(config)->complete("s", "u"); }), expected);
    }
    // The last three cases point at this fake, so an empty list shows that the key is checked
    // before sending.
    EXPECT_TRUE(fake.requests().empty());
}

TEST(LLMClient, TemperatureThatIsNotFiniteFailsAsUnwritableAndNothingIsSent) {
    // JSON has no notation for NaN or infinity, and nlohmann::json would write null for them. The
    // client has to refuse such a value before it sends anything, for every provider.
    for (const double temperature : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        for (const Provider provider : LLMProviders::allCases) {
            test::FakeService fake;
            // The address and the key are valid here, so the temperature is the only thing that
            // can fail.
            const auto error = test::thrown<IntegrationError>([&] {
                (void)client(with(configuration(provider, baseText(fake)), temperature, std::nullopt))
                    ->complete("s", "u");
            });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), IntegrationError::Kind::malformedResponse);
            EXPECT_TRUE(error->text().starts_with("Anfrage liess sich nicht kodieren: ")) << error->text();
            EXPECT_TRUE(fake.requests().empty()) << LLMProviders::rawValue(provider);
        }
    }
}

TEST(LLMClient, ProvidersHaveTheirRawValues) {
    for (const Provider provider : LLMProviders::allCases) {
        EXPECT_EQ(LLMProviders::fromRaw(LLMProviders::rawValue(provider)), provider);
    }
    EXPECT_EQ(LLMProviders::rawValue(Provider::openAI), "openAI");
    // The lookup is exact about case: the raw values begin with a small letter, so "Gemini" is not
    // recognized.
    EXPECT_EQ(LLMProviders::fromRaw("Gemini"), std::nullopt);
}

TEST(LLMPromptRunner, EveryPromptGetsAResultAndAFailureBecomesItsLine) {
    test::FakeService fake;
    // One scripted answer serves each request to this path, so both prompts that get through
    // receive "Hallo".
    fake.answer("POST", "/api/chat", test::FakeAnswer::file("llm/ollama.json"));
    const LLMPromptRunner runner(client(configuration(Provider::ollama, baseText(fake))), "System");
    // The second template cannot be encoded: it fails before sending, and the third still runs.
    const std::vector<LLMPromptResult> results = runner.run(
        {{"eins", "A {{content}} B {{content}}"}, {"zwei", "\xFF {{content}}"}, {"drei", "ohne Platzhalter"}}, "Seite");
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0], (LLMPromptResult{"eins", "Hallo"}));
    EXPECT_EQ(results[1].name, "zwei");
    // The failure takes the place of the output, with the prompt's name and the error in it, so
    // the caller still gets one result per prompt, in the order given.
    EXPECT_TRUE(
        results[1].output.starts_with("Fehler beim Ausführen von „zwei“: malformedResponse(\"Anfrage liess sich "
                                      "nicht kodieren: "))
        << results[1].output;
    EXPECT_EQ(results[2], (LLMPromptResult{"drei", "Hallo"}));

    const auto requests = fake.requests();
    // Two requests for three prompts: the one that failed to encode never left the client, so
    // requests[1] belongs to "drei".
    ASSERT_EQ(requests.size(), 2u);
    // Index 1 is the user message; index 0 holds the system prompt, which is checked below.
    const auto userText = [](const test::RecordedRequest& request) {
        return nlohmann::json::parse(request.body).at("messages").at(1).at("content").get<std::string>();
    };
    // Both placeholders in the template are filled, not only the first.
    EXPECT_EQ(userText(requests[0]), "A Seite B Seite");
    EXPECT_EQ(userText(requests[1]), "ohne Platzhalter");
    EXPECT_EQ(nlohmann::json::parse(requests[0].body).at("messages").at(0).at("content"), "System");
}

TEST(LLMPromptRunner, NoPromptsSendNothing) {
    test::FakeService fake;
    const LLMPromptRunner runner(client(configuration(Provider::ollama, baseText(fake))), "System");
    EXPECT_TRUE(runner.run({}, "Seite").empty());
    EXPECT_TRUE(fake.requests().empty());
}

TEST(LLMPromptRunner, PlaceholderIsReplacedLiterallyAndCaseSensitively) {
    // Only the exact text {{content}} counts; other case, inner blanks or missing braces leave the
    // template as it is. In the third case the inserted page text itself contains the placeholder
    // and must not be searched again, or the replacement would never end.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"{{content}}{{content}}", "x", "xx"},
        {"{{Content}} {{ content }}", "x", "{{Content}} {{ content }}"},
        {"{{content}}", "{{content}}", "{{content}}"},
        {"a{{content", "x", "a{{content"},
        {"", "x", ""},
    };
    for (const auto& [templateText, content, expected] : cases) {
        EXPECT_EQ(LLMPromptRunner::userText(templateText, content), expected) << templateText;
    }
}

}  // namespace
}  // namespace tessel::integrations
