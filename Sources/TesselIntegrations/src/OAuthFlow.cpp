/*
 * Carries out the client side of an OAuth authorization code sign-in with PKCE. authorizationURL
 * makes or reuses a session of verifier, state and redirect address, and puts the verifier into
 * the link only as a hash; exchange needs that same session back to compare the state and send the
 * verifier itself. refresh trades a stored refresh token for a new access token. Both end in
 * requestToken, which posts the form and turns the JSON answer into an OAuthToken or throws.
 * Response text quoted in a failure first has its token values blanked and its length limited.
 */
#include "TesselIntegrations/OAuthFlow.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include <TesselCore/JSONFields.h>
#include <TesselCore/Text.h>
#include <TesselCore/URLNormalizer.h>

#include "TesselIntegrations/IntegrationError.h"
#include "TesselIntegrations/RequestEncoding.h"

namespace tessel::integrations {

namespace {

// These are the unreserved characters of a URL, which are also the ones PKCE allows in a verifier.
// The assertion ties the alphabet to the 66 that the explanation in randomToken counts with.
constexpr std::string_view tokenAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
static_assert(tokenAlphabet.size() == 66);

// Counted in decoded characters, not bytes; see cutAfterCharacters.
constexpr std::size_t quotedResponseLimit = 1000;

// None for a service without a Google scope, which makes Configuration::google return none as
// well. The switch has no default, so a compiler can warn when a new service is not handled.
std::optional<std::string> googleScopePath(IntegrationService service) {
    switch (service) {
        case IntegrationService::searchConsole: return "/auth/webmasters.readonly";
        case IntegrationService::analytics: return "/auth/analytics.readonly";
        case IntegrationService::sheets: return "/auth/spreadsheets";
        case IntegrationService::pageSpeedInsights:
        case IntegrationService::chromeUXReport:
        case IntegrationService::backlinks: break;
    }
    return std::nullopt;
}

// name=value pairs joined with "&", names and values percent-encoded.
std::string encodedPairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        out += RequestEncoding::percentEncoded(name);
        out += '=';
        out += RequestEncoding::percentEncoded(value);
    }
    return out;
}

// The end of the JSON string whose content starts at `from` (the index of its closing quote),
// or npos when the text ends inside it.
std::size_t endOfJSONString(std::string_view text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        // A backslash skips the character after it, so an escaped quote does not end the string:
        // for the content a\"b" the result is 4, the index of the last quote.
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i;
        }
    }
    return std::string_view::npos;
}

// At `at` (a quote): the length of `"<secret key>"` when one of the token keys starts there.
std::size_t secretKeyLength(std::string_view text, std::size_t at) {
    static constexpr std::array<std::string_view, 3> keys = {"access_token", "refresh_token", "id_token"};
    for (const std::string_view key : keys) {
        // The size test guarantees that the position of the closing quote exists before it is
        // read. Requiring that quote keeps longer names such as "access_token_type" from matching.
        if (text.size() > at + key.size() + 1 && text.substr(at + 1, key.size()) == key &&
            text[at + 1 + key.size()] == '"')
            return key.size() + 2;
    }
    return 0;
}

// Copies the text and replaces the string value behind each token key, so {"id_token": "abc"}
// becomes {"id_token": "…"}. It scans characters instead of parsing, because it must also work on
// answers that are not valid JSON.
std::string withoutTokenValues(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t keyLength = text[i] == '"' ? secretKeyLength(text, i) : 0;
        if (keyLength == 0) {
            out += text[i++];
            continue;
        }
        out.append(text.substr(i, keyLength));
        i += keyLength;
        std::size_t j = i;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n')) ++j;
        // The key is already copied and i stands right behind it, so going on here loses nothing:
        // the blanks that j skipped are copied by the normal path.
        if (j >= text.size() || text[j] != ':') continue;
        ++j;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n')) ++j;
        if (j >= text.size() || text[j] != '"') continue;
        out.append(text.substr(i, j - i));
        out += "\"…";
        const std::size_t end = endOfJSONString(text, j + 1);
        if (end == std::string_view::npos) return out;  // cut inside the value: nothing of it shown
        out += '"';
        i = end + 1;
    }
    return out;
}

// Cuts between characters, never inside a multi-byte one. The step of at least 1 keeps the loop
// moving even if a decoded length were 0, and the min keeps resize from lengthening the text when
// the last step passes its end.
std::string cutAfterCharacters(std::string text, std::size_t limit) {
    std::size_t offset = 0;
    for (std::size_t count = 0; count < limit && offset < text.size(); ++count) {
        offset += std::max<std::size_t>(1, core::text::decodeScalar(text, offset).length);
    }
    text.resize(std::min(offset, text.size()));
    return text;
}

std::string describe(OAuthFlow::Failure::Kind kind, int status, const std::string& text) {
    switch (kind) {
        case OAuthFlow::Failure::Kind::authorizationDenied: return "Die Anmeldung wurde abgelehnt: " + text;
        case OAuthFlow::Failure::Kind::tokenRequestFailed:
            return "Token-Anfrage fehlgeschlagen (HTTP " + std::to_string(status) + "): " + text;
        case OAuthFlow::Failure::Kind::malformedTokenResponse: return "Token-Antwort nicht lesbar: " + text;
        case OAuthFlow::Failure::Kind::stateMismatch:
            return "Die Antwort gehört nicht zu dieser Anmeldung (state passt nicht).";
    }
    return {};
}

// Seconds of validity as a point on the wall clock; none when the sum leaves the clock's range
// (centuries), which no provider means.
std::optional<WallClock::time_point> expiryAfter(WallClock::time_point now, double seconds) {
    constexpr double limit = 1.0e10;  // about 317 years
    if (!std::isfinite(seconds) || std::abs(seconds) > limit) return std::nullopt;
    return now + std::chrono::duration_cast<WallClock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

// The description is built from the members because the parameter text has been moved from by
// then. This relies on description_ being declared after the other three, since members are
// initialized in declaration order.
OAuthFlow::Failure::Failure(Kind kind, int status, std::string text)
    : kind_(kind),
      status_(status),
      text_(std::move(text)),
      description_(describe(kind_, status_, text_)) {}

OAuthFlow::Failure OAuthFlow::Failure::authorizationDenied(std::string text) {
    return {Kind::authorizationDenied, 0, std::move(text)};
}
OAuthFlow::Failure OAuthFlow::Failure::tokenRequestFailed(int status, std::string responseText) {
    return {Kind::tokenRequestFailed, status, std::move(responseText)};
}
OAuthFlow::Failure OAuthFlow::Failure::malformedTokenResponse(std::string text) {
    return {Kind::malformedTokenResponse, 0, std::move(text)};
}
OAuthFlow::Failure OAuthFlow::Failure::stateMismatch() { return {Kind::stateMismatch, 0, {}}; }

// Returns none when the service has no Google scope or when an endpoint cannot be normalized.
// Other exceptions pass through to the caller.
std::optional<OAuthFlow::Configuration> OAuthFlow::Configuration::google(std::string clientID,
                                                                         std::optional<std::string> clientSecret,
                                                                         IntegrationService service,
                                                                         const ServiceHosts& hosts) {
    const std::optional<std::string> scopePath = googleScopePath(service);
    if (!scopePath) return std::nullopt;
    try {
        const auto& policy = core::NormalizationPolicy::crawl();
        Configuration config;
        config.clientID = std::move(clientID);
        config.clientSecret = std::move(clientSecret);
        // The scope is itself a URL but is sent as plain text, so unlike the two endpoints it is
        // not normalized.
        config.scopes = {ServiceHosts::at(hosts.scopes, *scopePath).absoluteString()};
        config.authorizationEndpoint = core::URLNormalizer::normalize(
            ServiceHosts::at(hosts.accounts, "/o/oauth2/v2/auth").absoluteString(), policy);
        config.tokenEndpoint =
            core::URLNormalizer::normalize(ServiceHosts::at(hosts.oauthToken, "/token").absoluteString(), policy);
        return config;
    } catch (const core::URLNormalizer::Failure&) {
        return std::nullopt;
    }
}

OAuthFlow::OAuthFlow(Configuration configuration, std::shared_ptr<net::HTTPTransport> transport, WallClockNow now)
    : config_(std::move(configuration)),
      transport_(std::move(transport)),
      now_(std::move(now)) {
    // Without this fallback an empty clock function would throw std::bad_function_call at the
    // first answer that carries an expiry.
    if (!now_) now_ = [] { return WallClock::now(); };
}

OAuthFlow::AuthorizationRequest OAuthFlow::authorizationURL(const std::string& redirectURI,
                                                            const std::optional<Session>& session) const {
    AuthorizationRequest request;
    // A session passed in is used whole, so its redirect address wins over the redirectURI
    // argument. A new one gets a 64 character verifier, within the 43 to 128 that PKCE permits.
    request.session = session ? *session : Session{randomToken(64), randomToken(32), redirectURI};
    std::string scope;
    for (const std::string& each : config_.scopes) {
        if (!scope.empty()) scope += ' ';
        scope += each;
    }
    Form parameters = {
        {"client_id", config_.clientID},
        {"redirect_uri", request.session.redirectURI},
        {"response_type", "code"},
        {"scope", scope},
        {"state", request.session.state},
        {"code_challenge", codeChallenge(request.session.codeVerifier)},
        {"code_challenge_method", "S256"},
        {"access_type", "offline"},
        {"prompt", "consent"},
    };
    // Sorting by name gives the link a fixed order, from access_type and client_id to scope and
    // state, however the list above is arranged.
    std::stable_sort(parameters.begin(), parameters.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The "?" is added unconditionally, so the configured endpoint must not carry a query of its
    // own.
    request.url = config_.authorizationEndpoint.absoluteString() + "?" + encodedPairs(parameters);
    return request;
}

OAuthToken OAuthFlow::exchange(const std::string& code, const std::string& state, const Session& session) const {
    // Compared before anything is sent, so a redirect that belongs to another sign-in never
    // reaches the token endpoint. The session must be the one returned by authorizationURL,
    // because the server compares the redirect address and the verifier with what that link
    // announced.
    if (state != session.state) throw Failure::stateMismatch();
    return requestToken({
        {"grant_type", "authorization_code"},
        {"code", code},
        {"redirect_uri", session.redirectURI},
        {"code_verifier", session.codeVerifier},
    });
}

OAuthToken OAuthFlow::refresh(const OAuthToken& token) const {
    if (!token.refreshToken) throw Failure::malformedTokenResponse("Kein refresh_token vorhanden.");
    OAuthToken renewed = requestToken({{"grant_type", "refresh_token"}, {"refresh_token", *token.refreshToken}});
    // A server may leave the refresh token out when renewing. The old one is then carried over;
    // otherwise the next refresh would fail at the check above.
    if (!renewed.refreshToken) renewed.refreshToken = token.refreshToken;
    return renewed;
}

// Shared by exchange and refresh. The caller's fields go between client_id and the optional
// client_secret, the two extra places reserved here.
OAuthToken OAuthFlow::requestToken(const Form& form) const {
    Form parameters;
    parameters.reserve(form.size() + 2);
    parameters.emplace_back("client_id", config_.clientID);
    parameters.insert(parameters.end(), form.begin(), form.end());
    if (config_.clientSecret) parameters.emplace_back("client_secret", *config_.clientSecret);
    const std::string body = encodedPairs(parameters);

    net::HTTPRequest request;
    request.url = config_.tokenEndpoint;
    request.method = net::HTTPMethod::post;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    request.body = net::Bytes(body.begin(), body.end());
    request.maxBodyBytes = responseBodyCap;

    net::HTTPResponse response;
    try {
        response = transport_->fetch(request);
    } catch (...) {
        // Only the fetch stands inside the try, so the failures thrown further down reach the
        // caller without being mapped as transport errors.
        std::rethrow_exception(TransportInvocation::mapTransportFailure(std::current_exception()));
    }
    // Lossy decoding lets a body with broken UTF-8 still be quoted in a failure.
    const std::string text = core::text::decodeUTF8Lossy(response.body);
    // The status is judged before parsing, so an error answer is reported with its HTTP status
    // whether or not its body is JSON.
    if (response.status < 200 || response.status > 299) {
        throw Failure::tokenRequestFailed(response.status, quotableResponseText(text));
    }

    nlohmann::json answer;
    try {
        answer = core::parseUserJSON(text);
    } catch (const nlohmann::json::exception&) {
        throw Failure::malformedTokenResponse(quotableResponseText(text));
    } catch (const core::JSONDecodingError& error) {
        // Quoting the first thousand brackets would tell the user nothing.
        throw Failure::malformedTokenResponse(error.what());
    }
    const auto accessToken = answer.is_object() ? answer.find("access_token") : answer.end();
    // An array or bare value counts as malformed, just like a missing or non-string token. The
    // order of the tests matters: the iterator is dereferenced only once a member was found.
    if (!answer.is_object() || accessToken == answer.end() || !accessToken->is_string()) {
        throw Failure::malformedTokenResponse(quotableResponseText(text));
    }
    OAuthToken token;
    token.accessToken = accessToken->get<std::string>();
    // The refresh token and the expiry are optional. One that is absent or of the wrong type, such
    // as an expires_in sent as a string, is left empty and does not fail the answer.
    if (const auto refreshToken = answer.find("refresh_token");
        refreshToken != answer.end() && refreshToken->is_string())
        token.refreshToken = refreshToken->get<std::string>();
    if (const auto expiresIn = answer.find("expires_in"); expiresIn != answer.end() && expiresIn->is_number()) {
        token.expiresAt = expiryAfter(now_(), expiresIn->get<double>());
    }
    return token;
}

// Draws 64 random bytes at a time until enough of them have been accepted, and drops what is left
// over.
std::string OAuthFlow::randomToken(std::size_t length) {
    // 256 is not a multiple of 66: bytes from 198 (3 × 66) up are drawn again, so every
    // character is equally likely.
    constexpr unsigned acceptedBelow = 256 / tokenAlphabet.size() * tokenAlphabet.size();
    std::string out;
    out.reserve(length);
    std::array<unsigned char, 64> buffer{};
    while (out.size() < length) {
        // The result must be checked: on failure the buffer does not hold usable random bytes, and
        // a predictable verifier or state would defeat its purpose.
        if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
            throw std::runtime_error("Kein sicherer Zufall verfügbar (RAND_bytes)");
        }
        for (const unsigned char byte : buffer) {
            if (byte >= acceptedBelow) continue;
            // Byte 66 gives index 0, "A"; byte 197, the highest accepted, gives 65, "~".
            out += tokenAlphabet[byte % tokenAlphabet.size()];
            if (out.size() == length) break;
        }
    }
    return out;
}

// The S256 challenge of PKCE: the SHA-256 of the verifier in unpadded base64url. The 32 byte
// digest encodes to 44 characters, of which one is "=", so the result has 43.
std::string OAuthFlow::codeChallenge(std::string_view verifier) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digestLength = 0;
    if (EVP_Digest(verifier.data(), verifier.size(), digest.data(), &digestLength, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 nicht verfügbar (EVP_Digest)");
    }
    // Base64 of n bytes takes 4 * ceil(n / 3) characters plus the terminating NUL.
    std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> encoded{};
    // The returned length does not include the terminating NUL.
    const int encodedLength = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(digestLength));
    std::string out;
    out.reserve(static_cast<std::size_t>(encodedLength));
    for (int i = 0; i < encodedLength; ++i) {
        const char c = static_cast<char>(encoded[static_cast<std::size_t>(i)]);
        if (c == '=') continue;
        // The two characters in which base64url differs from plain base64.
        out += c == '+' ? '-' : c == '/' ? '_' : c;
    }
    return out;
}

// Values are blanked before the cut, so the limit applies to the shortened text and a long token
// does not use it up.
std::string OAuthFlow::quotableResponseText(std::string_view text) {
    return cutAfterCharacters(withoutTokenValues(text), quotedResponseLimit);
}

}  // namespace tessel::integrations
