// Sign-in to the Google services with the OAuth 2.0 authorisation-code grant, a loopback
// redirect, PKCE (S256) and a `state` value: the address the browser opens, the exchange of the
// returned code for a token, and the renewal of a token with its refresh token. Opening the
// browser, receiving the redirect (LoopbackRedirectListener) and storing the token are the
// caller's.
//
// Secrets: failure texts are shown to the user, so the string values of "access_token",
// "refresh_token" and "id_token" in a quoted response are replaced by "…", and a quoted response
// is cut after 1,000 characters.
//
// Threads: a flow holds no mutable state; exchange() and refresh() block in the transport (run
// them on a worker). A fetch in flight ends at the transport's time-out.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselNet/HTTP.h>

#include "TesselIntegrations/Credentials.h"
#include "TesselIntegrations/ServiceHosts.h"

namespace tessel::integrations {

class OAuthFlow {
public:
    struct Configuration {
        std::string clientID;
        std::optional<std::string> clientSecret;  // sent to the token endpoint only when present
        std::vector<std::string> scopes;          // requested in this order
        core::NormalizedURL authorizationEndpoint;
        core::NormalizedURL tokenEndpoint;

        // The configuration of a service with scopes (searchConsole, analytics, sheets); none for
        // the others, or when an endpoint of `hosts` does not normalise.
        static std::optional<Configuration> google(std::string clientID, std::optional<std::string> clientSecret,
                                                   IntegrationService service, const ServiceHosts& hosts = {});
    };

    // What the caller keeps between the two halves of a sign-in.
    struct Session {
        std::string codeVerifier;
        std::string state;
        std::string redirectURI;

        friend bool operator==(const Session&, const Session&) = default;
    };

    struct AuthorizationRequest {
        std::string url;
        Session session;
    };

    class Failure : public std::exception {
    public:
        enum class Kind : std::uint8_t {
            authorizationDenied,
            tokenRequestFailed,
            malformedTokenResponse,
            stateMismatch
        };

        static Failure authorizationDenied(std::string text);
        static Failure tokenRequestFailed(int status, std::string responseText);
        static Failure malformedTokenResponse(std::string text);
        static Failure stateMismatch();

        Kind kind() const noexcept { return kind_; }
        int status() const noexcept { return status_; }
        const std::string& text() const noexcept { return text_; }
        // The German text for the user, such as "Token-Anfrage fehlgeschlagen (HTTP 400): …".
        const std::string& description() const noexcept { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

        friend bool operator==(const Failure& a, const Failure& b) noexcept {
            return a.kind_ == b.kind_ && a.status_ == b.status_ && a.text_ == b.text_;
        }

    private:
        Failure(Kind kind, int status, std::string text);
        Kind kind_;
        int status_ = 0;
        std::string text_;
        std::string description_;
    };

    using WallClockNow = std::function<WallClock::time_point()>;

    // `now` is read when a token answer has arrived, for its expiry; the system clock by default.
    OAuthFlow(Configuration configuration, std::shared_ptr<net::HTTPTransport> transport, WallClockNow now = {});

    const Configuration& configuration() const noexcept { return config_; }

    // The browser's address (the nine parameters sorted by name, names and values
    // percent-encoded) and the session to keep. A passed session is used unchanged, its own
    // redirect URI included; otherwise a fresh verifier (64 characters) and state (32) are made.
    AuthorizationRequest authorizationURL(const std::string& redirectURI,
                                          const std::optional<Session>& session = std::nullopt) const;

    // Checks `state` against the session before anything is sent (stateMismatch), then trades the
    // code for a token. Throws Failure, or what TransportInvocation::mapTransportFailure gives.
    OAuthToken exchange(const std::string& code, const std::string& state, const Session& session) const;

    // A new token for the token's refresh token; the old refresh token stays when the answer
    // brings none. Without a refresh token: malformedTokenResponse("Kein refresh_token vorhanden.").
    OAuthToken refresh(const OAuthToken& token) const;

    // `length` characters drawn uniformly from A-Z a-z 0-9 "-._~" with OpenSSL's secure random
    // source (rejection sampling, no modulo bias). Throws std::runtime_error when the source fails.
    static std::string randomToken(std::size_t length);
    // SHA-256 of the verifier's UTF-8 bytes as unpadded base64url (43 characters).
    static std::string codeChallenge(std::string_view verifier);

    // The response text as a failure may quote it: token values replaced by "…", at most
    // 1,000 characters.
    static std::string quotableResponseText(std::string_view text);

    static constexpr std::int64_t responseBodyCap = 8'388'608;

private:
    using Form = std::vector<std::pair<std::string, std::string>>;
    OAuthToken requestToken(const Form& form) const;

    Configuration config_;
    std::shared_ptr<net::HTTPTransport> transport_;
    WallClockNow now_;
};

}  // namespace tessel::integrations
