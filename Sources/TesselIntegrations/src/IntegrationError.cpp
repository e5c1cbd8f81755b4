/*
 * Turns failed HTTP answers and transport failures into IntegrationError, which carries a kind, a
 * text, an optional retry delay and a finished description. throwIfError lets a 2xx status pass
 * and hands anything else to classify, which looks for a reason and a message in the body and then
 * picks the kind. mapTransportFailure handles the case where an exception came instead of an
 * answer. A body that cannot be parsed or decoded yields empty wording, so the status alone then
 * decides.
 */
#include "TesselIntegrations/IntegrationError.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>

#include <TesselCore/JSONFields.h>
#include <TesselCore/Text.h>
#include <TesselNet/HTTP.h>

namespace tessel::integrations {

namespace {

// A quota error shows its delay and not its text: 1.5 seconds gives "quota(retryAfterSeconds:
// 1.5)", an unknown delay gives "nil".
std::string describe(IntegrationError::Kind kind, const std::string& text, const std::optional<double>& seconds) {
    switch (kind) {
        case IntegrationError::Kind::network: return fmt::format("network(\"{}\")", text);
        case IntegrationError::Kind::quota:
            return seconds ? fmt::format("quota(retryAfterSeconds: {})", *seconds)
                           : std::string("quota(retryAfterSeconds: nil)");
        case IntegrationError::Kind::unauthorized: return fmt::format("unauthorized(\"{}\")", text);
        case IntegrationError::Kind::malformedResponse: return fmt::format("malformedResponse(\"{}\")", text);
    }
    return {};
}

// What an error body says: the reason (lower case) and the service's message.
struct ErrorWording {
    // Must be lower case, since isQuotaReason compares exactly.
    std::optional<std::string> reason;
    std::optional<std::string> message;
};

// Form A: {"error":{"code"?:int,"message"?:string,"errors"?:[{"reason"?,"message"?}]}}. Every
// entry is read (a wrong type anywhere makes the form unreadable); only the first is used.
ErrorWording readFormA(const nlohmann::json& root) {
    const core::JSONFields top(root, "");
    const core::JSONFields error(top.requireObject("error"), "error");
    (void)error.optionalInt("code");  // read for its type only
    ErrorWording wording;
    const std::optional<std::string> message = error.optionalString("message");
    std::optional<ErrorWording> first;
    if (const nlohmann::json* errors = error.optionalArray("errors")) {
        for (std::size_t i = 0; i < errors->size(); ++i) {
            const core::JSONFields detail((*errors)[i], core::JSONFields::elementPath("error.errors", i));
            ErrorWording entry{detail.optionalString("reason"), detail.optionalString("message")};
            if (!first) first = std::move(entry);
        }
    }
    // The first entry's own message wins over the outer one. With an outer message "Limit" and a
    // first entry holding just the reason "quotaExceeded", the result is "quotaexceeded" with
    // "Limit". Without entries there is no reason.
    if (first) {
        if (first->reason) wording.reason = core::text::lowercased(*first->reason);
        wording.message = first->message ? first->message : message;
    } else {
        wording.message = message;
    }
    return wording;
}

// Form B: {"error":{"code"?:int,"message"?:string,"status"?:string}}.
ErrorWording readFormB(const nlohmann::json& root) {
    const core::JSONFields top(root, "");
    const core::JSONFields error(top.requireObject("error"), "error");
    (void)error.optionalInt("code");
    ErrorWording wording;
    wording.message = error.optionalString("message");
    if (const auto status = error.optionalString("status")) wording.reason = core::text::lowercased(*status);
    return wording;
}

// Parsing and decoding errors end here as empty wording; letting them out would hide the HTTP
// failure being reported.
ErrorWording readErrorBody(std::span<const std::uint8_t> body) {
    nlohmann::json root;
    try {
        root = core::parseUserJSON(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    } catch (const nlohmann::json::exception&) {
        return {};
    } catch (const core::JSONDecodingError&) {
        return {};  // nested too deep: a body that says nothing readable
    }
    try {
        return readFormA(root);
    } catch (const core::JSONDecodingError&) {}
    try {
        return readFormB(root);
    } catch (const core::JSONDecodingError&) {}
    return {};
}

// Whole-string match against lower-case names; the caller has to lower-case the reason first.
bool isQuotaReason(const std::string& reason) {
    static constexpr std::array<std::string_view, 5> reasons = {
        "quotaexceeded", "dailylimitexceeded", "ratelimitexceeded", "userratelimitexceeded", "resource_exhausted"};
    for (const std::string_view known : reasons) {
        if (reason == known) return true;
    }
    return false;
}

// A plain decimal number of seconds, read without the locale. Non-finite or negative values
// would ask callers to wait forever or not at all, so they count as no answer.
std::optional<double> plainSeconds(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The whole text must be a number: "120" gives 120, while "120s" and the HTTP-date form of the
    // header give nothing.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
    return seconds;
}

}  // namespace

// The order of the tests matters. 429 is a quota error whatever the body says, and a quota reason
// is looked at before 401 and 403: a 403 with "userRateLimitExceeded" becomes quota, a 403 without
// a quota reason becomes unauthorized. The status must already be known as a failure, since a 200
// would end as malformedResponse.
IntegrationError GoogleAPIErrorEnvelope::classify(int status, std::span<const std::uint8_t> body,
                                                  std::optional<double> retryAfterSeconds) {
    const ErrorWording wording = readErrorBody(body);
    // A 503 without readable wording gets "HTTP 503" as its message. Quota errors do not carry the
    // message.
    const std::string message = wording.message.value_or("HTTP " + std::to_string(status));
    if (status == 429) return IntegrationError::quota(retryAfterSeconds);
    if (wording.reason && isQuotaReason(*wording.reason)) return IntegrationError::quota(retryAfterSeconds);
    if (status == 401 || status == 403) return IntegrationError::unauthorized(message);
    return IntegrationError::malformedResponse("Unerwarteter Status " + std::to_string(status) + ": " + message);
}

// Redirects count as failures too: whatever lies outside 200 to 299 throws.
void TransportInvocation::throwIfError(const net::HTTPResponse& response) {
    if (response.status >= 200 && response.status <= 299) return;
    std::optional<double> seconds;
    // A missing header and one that plainSeconds cannot read look the same to the caller: a quota
    // error without a delay.
    if (const auto header = response.headers.find("retry-after"); header != response.headers.end()) {
        seconds = plainSeconds(header->second);
    }
    throw GoogleAPIErrorEnvelope::classify(response.status, response.body, seconds);
}

// The description is built from the members, because the text parameter has been moved from by
// then. This relies on description_ being declared after the other three, as members are
// initialised in declaration order.
IntegrationError::IntegrationError(Kind kind, std::string text, std::optional<double> retryAfterSeconds)
    : kind_(kind),
      text_(std::move(text)),
      retryAfterSeconds_(retryAfterSeconds),
      description_(describe(kind_, text_, retryAfterSeconds_)) {}

// Rethrows the exception just to learn its type, so the pointer must not be null. Cancellation is
// handled first and returned unchanged, which lets callers tell a stop from a broken connection.
std::exception_ptr TransportInvocation::mapTransportFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const OperationCancelled&) {
        return failure;
    } catch (const net::HTTPTransportError& error) {
        return std::make_exception_ptr(IntegrationError::network(error.what()));
    } catch (const std::exception& error) {
        return std::make_exception_ptr(IntegrationError::network(error.what()));
    } catch (...) {
        return std::make_exception_ptr(IntegrationError::network("unknown"));
    }
}

}  // namespace tessel::integrations
