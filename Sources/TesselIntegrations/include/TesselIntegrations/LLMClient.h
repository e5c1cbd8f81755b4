// One chat completion (a system text and a user text) with one of four language-model services
// (OpenAI chat completions, Gemini generate content, Anthropic messages, a local Ollama chat
// server), and the answer text with the service's finish reason. A configured base address
// sends the request to a proxy or another compatible server. The application does not call
// it; it is a library operation for later features.
//
// A call checks the address (a base address must read as an absolute URL), then the key (not
// for Ollama), then encodes the body, sends one POST and never retries. The client has no rate
// limiter; the key comes from the configuration. Errors: IntegrationError (malformedResponse
// for a bad base address, unauthorized for an empty key, "Anfrage liess sich nicht kodieren: …"
// also for a temperature that is not a finite number, the mapped transport failure, the
// classified non-success answer, malformedResponse with the provider's prefix for an
// unreadable answer). An answer without text is an empty text, not an error.
//
// Threads: any; the client holds nothing that changes and calls block (run them on a worker).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <TesselCore/NormalizedURL.h>
#include <TesselNet/HTTP.h>

#include "TesselIntegrations/CredentialStore.h"

namespace tessel::integrations {

enum class LLMProvider : std::uint8_t { openAI, gemini, anthropic, ollama };

struct LLMProviders {
    LLMProviders() = delete;

    static constexpr std::array<LLMProvider, 4> allCases = {LLMProvider::openAI, LLMProvider::gemini,
                                                            LLMProvider::anthropic, LLMProvider::ollama};
    // "openAI", "gemini", "anthropic", "ollama"; exactly these texts back.
    static std::string_view rawValue(LLMProvider provider) noexcept;
    static std::optional<LLMProvider> fromRaw(std::string_view raw) noexcept;
};

struct LLMConfiguration {
    LLMProvider provider = LLMProvider::openAI;
    std::string model;                      // sent as it is (Gemini: in the path)
    std::string apiKey;                     // ignored for Ollama
    std::optional<std::string> baseURL;     // replaces scheme, host and port, and prefixes the path
    std::optional<double> temperature;      // not sent when absent
    std::optional<std::int64_t> maxTokens;  // not sent when absent (Anthropic: 1024); never to Ollama

    friend bool operator==(const LLMConfiguration&, const LLMConfiguration&) = default;
};

// A plain record for callers; the client builds its own messages.
struct LLMMessage {
    std::string role;
    std::string content;

    friend bool operator==(const LLMMessage&, const LLMMessage&) = default;
};

struct LLMResponse {
    std::string text;                         // may be empty
    std::optional<std::string> finishReason;  // the provider's own word

    friend bool operator==(const LLMResponse&, const LLMResponse&) = default;
};

class LLMClient {
public:
    static constexpr std::int64_t anthropicDefaultMaxTokens = 1024;
    static constexpr std::string_view anthropicVersion = "2023-06-01";

    // `credentials` is kept for the client's life; the key itself is the configuration's.
    LLMClient(LLMConfiguration configuration, std::shared_ptr<net::HTTPTransport> transport,
              std::shared_ptr<CredentialStore> credentials);

    const LLMConfiguration& configuration() const noexcept { return config_; }

    // One request, one answer (see the file comment for the errors).
    LLMResponse complete(const std::string& system, const std::string& user) const;

    // The address of a configuration: the provider's default, or the base address with the
    // provider's path joined to its own (the embedding client's reading and joining). Throws
    // malformedResponse for a base address that is not absolute.
    static core::NormalizedURL endpoint(const LLMConfiguration& configuration);
    // The provider's path: "/v1/chat/completions", "/v1beta/models/<encoded model>:generateContent",
    // "/v1/messages", "/api/chat".
    static std::string providerPath(const LLMConfiguration& configuration);
    // The provider's body for the two texts (before encoding).
    static nlohmann::json requestBody(const LLMConfiguration& configuration, const std::string& system,
                                      const std::string& user);

private:
    net::HTTPRequestHeaders authHeaders() const;
    LLMResponse decode(const net::HTTPResponse& response) const;

    LLMConfiguration config_;
    std::shared_ptr<net::HTTPTransport> transport_;
    std::shared_ptr<CredentialStore> credentials_;
};

}  // namespace tessel::integrations
