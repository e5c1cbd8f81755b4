/*
 * Converts credentials to and from their stored JSON text, and services to and from their raw
 * names. A credential is an object with one member, "apiKey" or "oauth", whose content sits under
 * "_0". Expiry times are written as seconds since a fixed reference date, so both directions go
 * through the two date functions here. Encoding and decoding report JSON failures as an empty
 * optional and not as an exception.
 */
#include "TesselIntegrations/Credentials.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include <TesselCore/JSONFields.h>

namespace tessel::integrations {

namespace {

// Indexed by the enum's numeric value in rawValue(), so the order must match the declaration of
// IntegrationService. A service added there needs its name at the same position here.
constexpr std::string_view rawValues[] = {"search-console", "pagespeed-insights", "chrome-ux-report", "ga4",
                                          "backlinks",      "google-sheets"};

// The reference date on the wall clock, as a count of the clock's own ticks.
constexpr WallClock::duration referenceDate = std::chrono::seconds(referenceDateUnixSeconds);

// Only accessToken is required. An expiresAt that is present but cannot be represented is an
// error; dropping it would turn the token into one without an expiry.
OAuthToken decodeToken(const core::JSONFields& fields) {
    OAuthToken token;
    token.accessToken = fields.requireString("accessToken");
    token.refreshToken = fields.optionalString("refreshToken");
    if (const auto seconds = fields.optionalNumber("expiresAt")) {
        token.expiresAt = dateFromReferenceSeconds(*seconds);
        if (!token.expiresAt) throw core::JSONDecodingError::dataCorrupted(fields.childPath("expiresAt"));
    }
    return token;
}

}  // namespace

std::string_view IntegrationServices::rawValue(IntegrationService service) noexcept {
    return rawValues[static_cast<std::size_t>(service)];
}

// Exact, case-sensitive match against the table; an unknown name gives nothing.
std::optional<IntegrationService> IntegrationServices::fromRaw(std::string_view raw) noexcept {
    for (const IntegrationService service : allCases) {
        if (rawValue(service) == raw) return service;
    }
    return std::nullopt;
}

std::optional<std::string> IntegrationCredential::apiKey() const {
    if (const auto* key = std::get_if<std::string>(&value_)) return *key;
    return std::nullopt;
}

std::optional<OAuthToken> IntegrationCredential::oauthToken() const {
    if (const auto* token = std::get_if<OAuthToken>(&value_)) return *token;
    return std::nullopt;
}

// Times before the reference date come out negative. The result is a double, so very fine ticks
// can be rounded.
double secondsSinceReferenceDate(WallClock::time_point time) noexcept {
    const auto sinceReference = time.time_since_epoch() - referenceDate;
    return std::chrono::duration<double>(sinceReference).count();
}

std::optional<WallClock::time_point> dateFromReferenceSeconds(double seconds) noexcept {
    if (!std::isfinite(seconds)) return std::nullopt;
    // Rounds to the nearest tick instead of cutting off, which absorbs small floating-point errors
    // from the round trip. With microsecond ticks, 1.5 seconds becomes 1500000.
    const double ticks = std::round(seconds * WallClock::period::den / WallClock::period::num);
    // Both ends stay well inside the 64-bit tick count, so adding the reference date cannot
    // overflow.
    static_assert(std::numeric_limits<WallClock::rep>::digits >= 63);
    // A signed 64-bit count ends near 9.22e18, which leaves about 1.2e18 ticks for the reference
    // date. The test must come before the cast, because converting an out-of-range double to an
    // integer is undefined.
    constexpr double limit = 8.0e18;
    if (ticks >= limit || ticks <= -limit) return std::nullopt;
    const WallClock::duration sinceReference(static_cast<WallClock::rep>(ticks));
    return WallClock::time_point(referenceDate + sinceReference);
}

std::optional<std::string> encodeCredential(const IntegrationCredential& credential) {
    nlohmann::json inner;
    if (const auto key = credential.apiKey()) {
        // The double braces make an object with one pair. The two assignments together give
        // {"apiKey":{"_0":"<key>"}}.
        inner = {{"_0", *key}};
        inner = {{"apiKey", std::move(inner)}};
    } else {
        // The dereference relies on a credential always holding one of the two kinds: no API key
        // means there is a token.
        const OAuthToken token = *credential.oauthToken();
        nlohmann::json object = {{"accessToken", token.accessToken}};
        // Absent optional values are left out and not written as null.
        if (token.refreshToken) object["refreshToken"] = *token.refreshToken;
        if (token.expiresAt) object["expiresAt"] = secondsSinceReferenceDate(*token.expiresAt);
        inner = {{"oauth", {{"_0", std::move(object)}}}};
    }
    try {
        return inner.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text that is not UTF-8
    }
}

// Every way of failing, from broken syntax to a missing "_0" or an unusable expiry, ends in an
// empty result, so callers cannot tell them apart.
std::optional<IntegrationCredential> decodeCredential(std::string_view json) {
    try {
        const nlohmann::json value = core::parseUserJSON(json);
        const core::JSONFields outer(value, "");
        const bool hasKey = value.contains("apiKey");
        const bool hasToken = value.contains("oauth");
        // contains() is false for anything but an object, so a JSON array or number would count as
        // neither name.
        if (hasKey == hasToken) return std::nullopt;  // both names or neither
        if (hasKey) {
            const core::JSONFields wrapper(outer.requireObject("apiKey"), "apiKey");
            return IntegrationCredential::apiKey(wrapper.requireString("_0"));
        }
        const core::JSONFields wrapper(outer.requireObject("oauth"), "oauth");
        const core::JSONFields token(wrapper.requireObject("_0"), "oauth._0");
        return IntegrationCredential::oauth(decodeToken(token));
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    } catch (const core::JSONDecodingError&) {
        return std::nullopt;
    }
}

}  // namespace tessel::integrations
