/*
 * Turns one text into a vector through one of two providers. The configuration decides the
 * address, the headers and the format in which the answer is read, so endpoint, authHeaders and
 * decode must agree on the provider. embed() runs them in order: address, headers, body, send,
 * status check, decode. A configured base URL is parsed with curl's URL functions and gets the
 * provider's path appended; without one the default host is used.
 */
#include "TesselIntegrations/EmbeddingClient.h"

#include <curl/curl.h>

#include <charconv>

#include <nlohmann/json.hpp>

#include <TesselCore/JSONFields.h>
#include <TesselCore/Text.h>

#include "ClientCalls.h"
#include "TesselIntegrations/IntegrationError.h"
#include "TesselIntegrations/ServiceHosts.h"

namespace tessel::integrations {

namespace {

using core::JSONFields;

// unique_ptr skips the deleter for a null pointer, so a failed curl_url() needs no special care.
struct CurlURLDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
// Strings from curl_url_get belong to the caller and must go back through curl_free, not delete.
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// One part of a parsed URL; none when the URL has no such part.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
    char* raw = nullptr;
    // With flags 0 curl adds no default port, so a URL without an explicit port reports none.
    if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
    const std::unique_ptr<char, CurlTextDeleter> owned(raw);
    return std::string(raw);
}

// The numbers of one vector; anything but a number fails the answer.
std::vector<double> numbers(const nlohmann::json& array, const std::string& path) {
    std::vector<double> out;
    out.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        const nlohmann::json& element = array[i];
        // The error names the exact position, for instance the third element of the second vector,
        // not just the list.
        if (!element.is_number()) throw core::JSONDecodingError::typeMismatch(JSONFields::elementPath(path, i));
        out.push_back(element.get<double>());
    }
    return out;
}

const nlohmann::json& arrayAt(const nlohmann::json& value, const std::string& path) {
    if (!value.is_array()) throw core::JSONDecodingError::typeMismatch(path);
    return value;
}

// {"embeddings": [[…], …]}: the first vector. Every vector is read for its types.
std::vector<double> ollamaVector(const nlohmann::json& answer) {
    const JSONFields top(answer, "");
    const nlohmann::json* embeddings = top.optionalArray("embeddings");
    // A missing list gives an empty vector and no error; the same holds for an empty list.
    if (embeddings == nullptr) return {};
    std::vector<double> first;
    for (std::size_t i = 0; i < embeddings->size(); ++i) {
        const std::string path = JSONFields::elementPath("embeddings", i);
        std::vector<double> vector = numbers(arrayAt((*embeddings)[i], path), path);
        // The loop goes on after the first vector: [[1,2],[3,"x"]] fails as a whole although only
        // [1,2] would be returned.
        if (i == 0) first = std::move(vector);
    }
    return first;
}

// {"data": [{"embedding": […]}, …]}: the first object's vector. Every object is read for its
// types.
std::vector<double> openAIVector(const nlohmann::json& answer) {
    // Stays empty when the list is missing or the first object has no embedding. A later object's
    // vector is checked but never takes its place.
    std::vector<double> first;
    detail::forEachObject(JSONFields(answer, ""), "data", [&](std::size_t i, const JSONFields& item) {
        if (const nlohmann::json* embedding = item.optionalArray("embedding")) {
            std::vector<double> vector = numbers(*embedding, item.childPath("embedding"));
            if (i == 0) first = std::move(vector);
        }
    });
    return first;
}

}  // namespace

std::string_view EmbeddingProviders::rawValue(EmbeddingProvider provider) noexcept {
    return provider == EmbeddingProvider::openAI ? "openAI" : "ollama";
}

// Matches the two raw names exactly, including the capitals in "openAI".
std::optional<EmbeddingProvider> EmbeddingProviders::fromRaw(std::string_view raw) noexcept {
    for (const EmbeddingProvider provider : allCases) {
        if (raw == rawValue(provider)) return provider;
    }
    return std::nullopt;
}

EmbeddingClient::EmbeddingClient(EmbeddingConfiguration configuration, std::shared_ptr<net::HTTPTransport> transport,
                                 std::shared_ptr<CredentialStore> credentials)
    : config_(std::move(configuration)),
      transport_(std::move(transport)),
      credentials_(std::move(credentials)) {}

// Takes over scheme, host, port and path only; a query, fragment or login in the text is not read.
// Scheme and host are lowercased, while the path keeps its case. Any failure gives an empty
// result, which requireBaseURL turns into an error.
std::optional<core::NormalizedURL> EmbeddingClient::parseBaseURL(std::string_view text) {
    const std::unique_ptr<CURLU, CurlURLDeleter> url(curl_url());
    if (!url) return std::nullopt;
    // Any scheme, as a general URL parser reads it; the path as written, dot segments included.
    const std::string input(text);
    // curl needs a terminated string, which a string_view does not promise, hence the copy above.
    // The first flag admits schemes curl cannot transfer, the second stops it from resolving "..".
    if (curl_url_set(url.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK)
        return std::nullopt;
    std::optional<std::string> scheme = urlPart(url.get(), CURLUPART_SCHEME);
    std::optional<std::string> host = urlPart(url.get(), CURLUPART_HOST);
    // Both are needed to form an address, so a text such as "localhost/api" without a scheme is
    // refused.
    if (!scheme || scheme->empty() || !host || host->empty()) return std::nullopt;
    // curl also reads "http:/host" and "http:host" as having a host; an absolute URL names its
    // host after "//".
    if (text.size() < scheme->size() + 3 || text.substr(scheme->size(), 3) != "://") return std::nullopt;

    core::NormalizedURL base{core::text::lowercased(*scheme), core::text::lowercased(*host), std::nullopt, "/",
                             std::nullopt};
    if (const std::optional<std::string> port = urlPart(url.get(), CURLUPART_PORT)) {
        std::int64_t number = 0;
        const auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), number);
        // The whole port text must be digits that fit the number; stopping early counts as a
        // failure too.
        if (error != std::errc() || end != port->data() + port->size()) return std::nullopt;
        base.port = number;
    }
    base.path = urlPart(url.get(), CURLUPART_PATH).value_or("");
    return base;
}

core::NormalizedURL EmbeddingClient::requireBaseURL(const std::string& text) {
    std::optional<core::NormalizedURL> base = parseBaseURL(text);
    if (!base) throw IntegrationError::malformedResponse("baseURL lässt sich nicht als absolute URL lesen: " + text);
    return std::move(*base);
}

// Leaves exactly one slash at the seam when each side brings at most one: "/v1/" and "/x" give
// "/v1/x", and an empty base with "x" gives "/x". Only one slash is taken from each side, so
// "/v1//" and "x" keep a double slash.
std::string EmbeddingClient::joinPath(std::string_view base, std::string_view suffix) {
    if (base.empty()) base = "/";
    if (base.ends_with('/')) base.remove_suffix(1);
    if (suffix.starts_with('/')) suffix.remove_prefix(1);
    std::string out(base);
    out += '/';
    out += suffix;
    return out;
}

// The provider's path is appended to a configured base URL, so the base must not already contain
// it. A path prefix in the base, such as that of a proxy, is kept.
core::NormalizedURL EmbeddingClient::endpoint(const EmbeddingConfiguration& configuration) {
    const bool openAI = configuration.provider == EmbeddingProvider::openAI;
    const std::string_view path = openAI ? openAIPath : ollamaPath;
    if (!configuration.baseURL) {
        const ServiceHosts hosts;
        return ServiceHosts::at(openAI ? hosts.openAI : hosts.ollama, std::string(path));
    }
    core::NormalizedURL url = requireBaseURL(*configuration.baseURL);
    url.path = joinPath(url.path, path);
    return url;
}

// Only openAI gets a header. For the other provider a configured key is neither required nor sent.
net::HTTPRequestHeaders EmbeddingClient::authHeaders() const {
    if (config_.provider != EmbeddingProvider::openAI) return {};
    if (config_.apiKey.empty()) throw IntegrationError::unauthorized(std::string(missingKeyText));
    return {{"Authorization", "Bearer " + config_.apiKey}};
}

Embedding EmbeddingClient::decode(const net::HTTPResponse& response) const {
    // The configured provider decides the format, not the look of the answer.
    const bool openAI = config_.provider == EmbeddingProvider::openAI;
    // The prefix tells the reader of an error which provider's format was expected.
    return detail::readAnswer(openAI ? "OpenAI embeddings: " : "Ollama /api/embed: ", [&] {
        const nlohmann::json answer = core::parseUserJSON(detail::text(response.body));
        return Embedding{openAI ? openAIVector(answer) : ollamaVector(answer)};
    });
}

Embedding EmbeddingClient::embed(const std::string& text) const {
    // A bad address is reported before a missing key, both before anything is sent.
    const core::NormalizedURL url = endpoint(config_);
    const net::HTTPRequestHeaders headers = authHeaders();
    // Model and text go out unchanged. If either is not valid UTF-8, encodeBody throws before
    // anything is sent.
    const nlohmann::json body = {{"model", config_.model}, {"input", text}};
    const net::HTTPRequest request = net::HTTPRequest::json(url, detail::encodeBody(body), headers);
    const net::HTTPResponse response = detail::send(*transport_, request);
    // Must precede decode: an error body without the expected list would otherwise pass as an
    // empty vector.
    TransportInvocation::throwIfError(response);
    return decode(response);
}

}  // namespace tessel::integrations
