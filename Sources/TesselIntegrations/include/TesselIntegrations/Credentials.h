// The vocabulary every client of an outside service shares: which services exist, what a
// stored credential is (an API key or an OAuth token) and its stored JSON form.
//
// A credential is a secret: no text produced here (what() of an error, a description) ever
// carries the key or a token.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tessel::integrations {

enum class IntegrationService : std::uint8_t {
    searchConsole,
    pageSpeedInsights,
    chromeUXReport,
    analytics,
    backlinks,
    sheets,
};

struct IntegrationServices {
    IntegrationServices() = delete;

    // In declaration order.
    static constexpr std::array<IntegrationService, 6> allCases = {
        IntegrationService::searchConsole, IntegrationService::pageSpeedInsights, IntegrationService::chromeUXReport,
        IntegrationService::analytics,     IntegrationService::backlinks,         IntegrationService::sheets,
    };

    // "search-console", "pagespeed-insights", "chrome-ux-report", "ga4", "backlinks",
    // "google-sheets".
    static std::string_view rawValue(IntegrationService service) noexcept;
    // Exactly one of the six raw values, case-sensitive; anything else gives none.
    static std::optional<IntegrationService> fromRaw(std::string_view raw) noexcept;
};

using WallClock = std::chrono::system_clock;

struct OAuthToken {
    std::string accessToken;
    std::optional<std::string> refreshToken;
    std::optional<WallClock::time_point> expiresAt;  // absent: the provider gave no lifetime

    // Expired when the expiry is at or before `now`; without an expiry, never. No margin.
    bool isExpired(WallClock::time_point now) const noexcept { return expiresAt && *expiresAt <= now; }

    friend bool operator==(const OAuthToken&, const OAuthToken&) = default;
};

class IntegrationCredential {
public:
    static IntegrationCredential apiKey(std::string key) { return IntegrationCredential(Value(std::move(key))); }
    static IntegrationCredential oauth(OAuthToken token) { return IntegrationCredential(Value(std::move(token))); }

    bool isAPIKey() const noexcept { return std::holds_alternative<std::string>(value_); }
    bool isOAuth() const noexcept { return std::holds_alternative<OAuthToken>(value_); }
    // The key of an apiKey credential, none for oauth.
    std::optional<std::string> apiKey() const;
    // The token of an oauth credential, none for apiKey.
    std::optional<OAuthToken> oauthToken() const;

    friend bool operator==(const IntegrationCredential&, const IntegrationCredential&) = default;

private:
    using Value = std::variant<std::string, OAuthToken>;
    explicit IntegrationCredential(Value value) : value_(std::move(value)) {}
    Value value_;
};

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC, the reference date of stored times.
inline constexpr std::int64_t referenceDateUnixSeconds = 978'307'200;

// Seconds since 2001-01-01 UTC, with fraction, and back (rounded to the clock's resolution);
// none for a value the clock cannot hold (not finite, or beyond about ±292 years).
double secondsSinceReferenceDate(WallClock::time_point time) noexcept;
std::optional<WallClock::time_point> dateFromReferenceSeconds(double seconds) noexcept;

// The stored form: {"apiKey":{"_0":k}} or {"oauth":{"_0":{"accessToken":…,"refreshToken"?:…,
// "expiresAt"?:seconds}}}, compact UTF-8 JSON. None when a text is not valid UTF-8.
std::optional<std::string> encodeCredential(const IntegrationCredential& credential);
// Strict about types, lenient about extra members, null as absent, exactly one of "apiKey" and
// "oauth". Nothing for anything unreadable.
std::optional<IntegrationCredential> decodeCredential(std::string_view json);

}  // namespace tessel::integrations
