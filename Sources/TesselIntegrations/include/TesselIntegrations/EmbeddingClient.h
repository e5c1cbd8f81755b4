// One text to one embedding vector, through a local Ollama server or the OpenAI embeddings
// service. The client has no rate limiter and keeps nothing between calls; the key comes from
// the configuration, never from the credential store.
//
// A call checks the address (a configured base address must read as an absolute URL), then the
// key (OpenAI only), then sends one POST. Errors: IntegrationError (malformedResponse for a bad
// base address, unauthorized for a missing OpenAI key, the mapped transport failure, the
// classified non-success answer, malformedResponse("Ollama /api/embed: …" or "OpenAI
// embeddings: …") for an unreadable answer). An answer without vectors is the empty vector.
//
// Threads: any; the client holds nothing that changes and calls block (run them on a worker).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselNet/HTTP.h>

#include "TesselIntegrations/CredentialStore.h"

namespace tessel::integrations {

enum class EmbeddingProvider : std::uint8_t { ollama, openAI };

struct EmbeddingProviders {
    EmbeddingProviders() = delete;

    static constexpr std::array<EmbeddingProvider, 2> allCases = {EmbeddingProvider::ollama, EmbeddingProvider::openAI};
    // "ollama", "openAI"; exactly these two texts back.
    static std::string_view rawValue(EmbeddingProvider provider) noexcept;
    static std::optional<EmbeddingProvider> fromRaw(std::string_view raw) noexcept;
};

struct EmbeddingConfiguration {
    EmbeddingProvider provider = EmbeddingProvider::ollama;
    std::string model;                   // sent to the service as it is
    std::string apiKey;                  // OpenAI only; empty: no key
    std::optional<std::string> baseURL;  // replaces the provider's default endpoint

    friend bool operator==(const EmbeddingConfiguration&, const EmbeddingConfiguration&) = default;
};

struct Embedding {
    std::vector<double> vector;

    friend bool operator==(const Embedding&, const Embedding&) = default;
};

class EmbeddingClient {
public:
    static constexpr std::string_view ollamaPath = "/api/embed";
    static constexpr std::string_view openAIPath = "/v1/embeddings";
    static constexpr std::string_view missingKeyText =
        "Kein API-Schlüssel für OpenAI gesetzt (EmbeddingConfiguration.apiKey).";

    // `credentials` is kept for the client's life; the key itself is the configuration's.
    EmbeddingClient(EmbeddingConfiguration configuration, std::shared_ptr<net::HTTPTransport> transport,
                    std::shared_ptr<CredentialStore> credentials);

    Embedding embed(const std::string& text) const;

    // The address a configuration sends to: the provider's default (Ollama on the loopback host,
    // port 11434; OpenAI on its API host), or the base address with the provider's path joined
    // to its own. Throws malformedResponse for a base address that is not absolute.
    static core::NormalizedURL endpoint(const EmbeddingConfiguration& configuration);

    // An absolute address as a base for requests: its scheme and host lower-cased, its port when
    // it names one, its path; user, query and fragment dropped. None when the text does not read
    // as a URL with a scheme and a host.
    static std::optional<core::NormalizedURL> parseBaseURL(std::string_view text);
    // malformedResponse("baseURL lässt sich nicht als absolute URL lesen: <text>").
    static core::NormalizedURL requireBaseURL(const std::string& text);

    // The base path and the suffix with one "/" between them: an empty base counts as "/", one
    // trailing "/" of the base and one leading "/" of the suffix go, nothing else is touched
    // ("/v1" + "/v1/embeddings" is "/v1/v1/embeddings").
    static std::string joinPath(std::string_view base, std::string_view suffix);

private:
    net::HTTPRequestHeaders authHeaders() const;
    Embedding decode(const net::HTTPResponse& response) const;

    EmbeddingConfiguration config_;
    std::shared_ptr<net::HTTPTransport> transport_;
    std::shared_ptr<CredentialStore> credentials_;
};

}  // namespace tessel::integrations
