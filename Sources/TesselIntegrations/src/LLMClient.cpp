/*
 * Sends one system text and one user text to OpenAI, Gemini, Anthropic or Ollama and brings the
 * answer into a common LLMResponse with a text and an optional finish reason. complete runs the
 * steps in order: address, headers, body, send, status check, decoding. Address, headers, body and
 * decoding each switch on the configured provider, so a new provider needs a case in all of them,
 * as well as in rawValue and decodingPrefix. The answer readers treat most fields as optional,
 * which is why the status has to be checked before decoding.
 */
#include "TesselIntegrations/LLMClient.h"

#include <fmt/format.h>

#include <cmath>

#include <TesselCore/JSONFields.h>

#include "ClientCalls.h"
#include "TesselIntegrations/EmbeddingClient.h"
#include "TesselIntegrations/IntegrationError.h"
#include "TesselIntegrations/RequestEncoding.h"
#include "TesselIntegrations/ServiceHosts.h"

namespace tessel::integrations {

namespace {

using core::JSONFields;
using detail::forEachObject;

// {"role":"system",…} then {"role":"user",…}, also with an empty system text.
nlohmann::json messageArray(const std::string& system, const std::string& user) {
    return nlohmann::json::array({{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", user}}});
}

// Passed to readAnswer by decode, to tell which provider's answer was being read.
std::string_view decodingPrefix(LLMProvider provider) {
    switch (provider) {
        case LLMProvider::openAI: return "OpenAI chat/completions: ";
        case LLMProvider::gemini: return "Gemini generateContent: ";
        case LLMProvider::anthropic: return "Anthropic messages: ";
        case LLMProvider::ollama: return "Ollama /api/chat: ";
    }
    return {};
}

// {"choices":[{"message":{"content"},"finish_reason"}]}: the first choice.
LLMResponse openAIAnswer(const JSONFields& top) {
    LLMResponse response;
    forEachObject(top, "choices", [&](std::size_t i, const JSONFields& choice) {
        std::optional<std::string> content;
        if (const nlohmann::json* message = choice.optionalObject("message")) {
            content = JSONFields(*message, choice.childPath("message")).optionalString("content");
        }
        std::optional<std::string> reason = choice.optionalString("finish_reason");
        // Stands after the reads on purpose: later choices are dropped, but a wrong type in one of
        // them still fails the answer.
        if (i > 0) return;
        // A choice without content gives an empty text, not an error; the finish reason may then
        // tell why.
        response.text = content.value_or("");
        response.finishReason = std::move(reason);
    });
    return response;
}

// {"candidates":[{"content":{"parts":[{"text"}]},"finishReason"}]}: the first candidate's part
// texts joined without a separator.
LLMResponse geminiAnswer(const JSONFields& top) {
    LLMResponse response;
    forEachObject(top, "candidates", [&](std::size_t i, const JSONFields& candidate) {
        std::string text;
        if (const nlohmann::json* content = candidate.optionalObject("content")) {
            forEachObject(JSONFields(*content, candidate.childPath("content")), "parts",
                          [&](std::size_t, const JSONFields& part) {
                              // Parts without a text are passed over: "Hel", a part with no text
                              // and "lo" give "Hello".
                              if (auto piece = part.optionalString("text")) text += *piece;
                          });
        }
        std::optional<std::string> reason = candidate.optionalString("finishReason");
        // As in openAIAnswer, later candidates are read for their types and then dropped.
        if (i > 0) return;
        response.text = std::move(text);
        response.finishReason = std::move(reason);
    });
    return response;
}

// {"content":[{"text"}],"stop_reason"}: the first block only.
LLMResponse anthropicAnswer(const JSONFields& top) {
    LLMResponse response;
    forEachObject(top, "content", [&](std::size_t i, const JSONFields& block) {
        // Read for every block so that a wrong type is noticed anywhere. If the first block has no
        // text the result is empty, even when a later block has one.
        std::optional<std::string> text = block.optionalString("text");
        if (i == 0) response.text = text.value_or("");
    });
    // Here the reason belongs to the whole answer and not to a list entry, so it is read outside
    // the loop.
    response.finishReason = top.optionalString("stop_reason");
    return response;
}

// {"message":{"content"},"done_reason"}.
LLMResponse ollamaAnswer(const JSONFields& top) {
    LLMResponse response;
    if (const nlohmann::json* message = top.optionalObject("message")) {
        // There is a single message object and no list; without it the text keeps its default.
        response.text = JSONFields(*message, "message").optionalString("content").value_or("");
    }
    response.finishReason = top.optionalString("done_reason");
    return response;
}

}  // namespace

// These names are what fromRaw reads back, so changing one makes values written under the old name
// unreadable.
std::string_view LLMProviders::rawValue(LLMProvider provider) noexcept {
    switch (provider) {
        case LLMProvider::openAI: return "openAI";
        case LLMProvider::gemini: return "gemini";
        case LLMProvider::anthropic: return "anthropic";
        case LLMProvider::ollama: return "ollama";
    }
    return {};
}

// Searches through rawValue instead of keeping a second table, so the two directions cannot
// disagree. The match is exact: "openAI" is found, "openai" gives nothing. A provider left out of
// allCases would not be found either.
std::optional<LLMProvider> LLMProviders::fromRaw(std::string_view raw) noexcept {
    for (const LLMProvider provider : allCases) {
        if (raw == rawValue(provider)) return provider;
    }
    return std::nullopt;
}

LLMClient::LLMClient(LLMConfiguration configuration, std::shared_ptr<net::HTTPTransport> transport,
                     std::shared_ptr<CredentialStore> credentials)
    : config_(std::move(configuration)),
      transport_(std::move(transport)),
      credentials_(std::move(credentials)) {}

// Gemini names the model in the path, the others in the body. The model name is encoded as one
// segment so that a "/" in it cannot alter the path.
std::string LLMClient::providerPath(const LLMConfiguration& configuration) {
    switch (configuration.provider) {
        case LLMProvider::openAI: return "/v1/chat/completions";
        case LLMProvider::gemini:
            return "/v1beta/models/" + RequestEncoding::percentEncoded(configuration.model) + ":generateContent";
        case LLMProvider::anthropic: return "/v1/messages";
        case LLMProvider::ollama: return "/api/chat";
    }
    return {};
}

// A configured base address takes precedence over the provider's default host. Its own path is
// kept and the provider path joined to it, so a service behind a path prefix can be reached.
core::NormalizedURL LLMClient::endpoint(const LLMConfiguration& configuration) {
    const std::string path = providerPath(configuration);
    if (configuration.baseURL) {
        core::NormalizedURL url = EmbeddingClient::requireBaseURL(*configuration.baseURL);
        url.path = EmbeddingClient::joinPath(url.path, path);
        return url;
    }
    const ServiceHosts hosts;
    switch (configuration.provider) {
        case LLMProvider::openAI: return ServiceHosts::at(hosts.openAI, path);
        case LLMProvider::gemini: return ServiceHosts::at(hosts.gemini, path);
        case LLMProvider::anthropic: return ServiceHosts::at(hosts.anthropic, path);
        case LLMProvider::ollama: return ServiceHosts::at(hosts.ollama, path);
    }
    return {};
}

// An empty key fails here as unauthorized, before anything goes over the network. Ollama needs no
// key, so a configured one is not sent.
net::HTTPRequestHeaders LLMClient::authHeaders() const {
    // Has to run before the header is built in each case that uses the key; the argument serves
    // the error text alone.
    const auto requireKey = [this](std::string_view service) {
        if (config_.apiKey.empty()) {
            throw IntegrationError::unauthorized(
                fmt::format("Kein API-Schlüssel für {} gesetzt (LLMConfiguration.apiKey).", service));
        }
    };
    switch (config_.provider) {
        case LLMProvider::openAI: requireKey("OpenAI"); return {{"Authorization", "Bearer " + config_.apiKey}};
        case LLMProvider::gemini: requireKey("Gemini"); return {{"x-goog-api-key", config_.apiKey}};
        case LLMProvider::anthropic:
            requireKey("Anthropic");
            return {{"x-api-key", config_.apiKey}, {"anthropic-version", std::string(anthropicVersion)}};
        case LLMProvider::ollama: return {};
    }
    return {};
}

// Optional settings are written only when set, which leaves the choice to the service otherwise.
// The texts go in as they are, even when empty.
nlohmann::json LLMClient::requestBody(const LLMConfiguration& configuration, const std::string& system,
                                      const std::string& user) {
    const auto& temperature = configuration.temperature;
    const auto& maxTokens = configuration.maxTokens;
    nlohmann::json body = nlohmann::json::object();
    switch (configuration.provider) {
        case LLMProvider::openAI:
            body["model"] = configuration.model;
            body["messages"] = messageArray(system, user);
            if (temperature) body["temperature"] = *temperature;
            if (maxTokens) body["max_tokens"] = *maxTokens;
            break;
        case LLMProvider::gemini: {
            // Gemini takes the system text apart from the conversation, so contents holds just the
            // user's turn.
            body["systemInstruction"] = {{"parts", nlohmann::json::array({{{"text", system}}})}};
            body["contents"] =
                nlohmann::json::array({{{"role", "user"}, {"parts", nlohmann::json::array({{{"text", user}}})}}});
            nlohmann::json generation = nlohmann::json::object();
            if (temperature) generation["temperature"] = *temperature;
            if (maxTokens) generation["maxOutputTokens"] = *maxTokens;
            // Omitted when neither setting is given; a temperature of 0.5 without a token limit
            // gives {"temperature":0.5}.
            if (!generation.empty()) body["generationConfig"] = std::move(generation);
            break;
        }
        case LLMProvider::anthropic:
            body["model"] = configuration.model;
            // The Messages API requires max_tokens, so a default stands in when none is
            // configured.
            body["max_tokens"] = maxTokens.value_or(anthropicDefaultMaxTokens);
            // The system text is a top-level field here, not a message with a role as in
            // messageArray.
            body["system"] = system;
            body["messages"] = nlohmann::json::array({{{"role", "user"}, {"content", user}}});
            if (temperature) body["temperature"] = *temperature;
            break;
        case LLMProvider::ollama:
            body["model"] = configuration.model;
            body["messages"] = messageArray(system, user);
            // Ollama streams unless told otherwise and would send a series of JSON objects; decode
            // parses the body as one document and would fail on them.
            body["stream"] = false;
            // Ollama reads the temperature from options, not from the top level as OpenAI and
            // Anthropic do.
            if (temperature) body["options"] = {{"temperature", *temperature}};
            break;
    }
    return body;
}

// Expects the body of a successful call. An Ollama error body such as {"error":"x"} would pass
// here as an answer with no finish reason, because the fields it lacks are optional.
LLMResponse LLMClient::decode(const net::HTTPResponse& response) const {
    return detail::readAnswer(decodingPrefix(config_.provider), [&] {
        const nlohmann::json answer = core::parseUserJSON(detail::text(response.body));
        const JSONFields top(answer, "");
        switch (config_.provider) {
            case LLMProvider::openAI: return openAIAnswer(top);
            case LLMProvider::gemini: return geminiAnswer(top);
            case LLMProvider::anthropic: return anthropicAnswer(top);
            case LLMProvider::ollama: return ollamaAnswer(top);
        }
        return LLMResponse{};
    });
}

// Makes a single attempt. Nothing is retried here, so acting on the delay in a quota error is up
// to the caller.
LLMResponse LLMClient::complete(const std::string& system, const std::string& user) const {
    // In this order: a bad address before a missing key, both before anything is encoded.
    const core::NormalizedURL url = endpoint(config_);
    // Fetched before the body is built, so a missing key is reported ahead of an unusable
    // temperature.
    const net::HTTPRequestHeaders headers = authHeaders();
    // The JSON writer turns NaN and the infinities into null without failing; the service would
    // read that as no temperature at all, so such a temperature fails here as unwritable.
    if (config_.temperature && !std::isfinite(*config_.temperature)) {
        throw IntegrationError::malformedResponse(fmt::format(
            "Anfrage liess sich nicht kodieren: Temperatur {} ist keine endliche Zahl", *config_.temperature));
    }
    const net::HTTPRequest request =
        net::HTTPRequest::json(url, detail::encodeBody(requestBody(config_, system, user)), headers);
    const net::HTTPResponse response = detail::send(*transport_, request);
    // Must come before decode, which does not look at the status.
    TransportInvocation::throwIfError(response);
    return decode(response);
}

}  // namespace tessel::integrations
