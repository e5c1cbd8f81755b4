// IntegrationError: the one error type of every client of an outside service, the mapping of a
// failed transport call into it and the classification of a non-success answer. Clients send
// through HTTPTransport::fetch; whatever that throws passes through
// TransportInvocation::mapTransportFailure and the result is thrown; the response passes
// through TransportInvocation::throwIfError before its body is read.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>

#include <TesselNet/HTTP.h>

namespace tessel::integrations {

class IntegrationError : public std::exception {
public:
    enum class Kind : std::uint8_t { network, quota, unauthorized, malformedResponse };

    static IntegrationError network(std::string text) { return {Kind::network, std::move(text), std::nullopt}; }
    static IntegrationError quota(std::optional<double> retryAfterSeconds) {
        return {Kind::quota, {}, retryAfterSeconds};
    }
    static IntegrationError unauthorized(std::string text) {
        return {Kind::unauthorized, std::move(text), std::nullopt};
    }
    static IntegrationError malformedResponse(std::string text) {
        return {Kind::malformedResponse, std::move(text), std::nullopt};
    }

    Kind kind() const noexcept { return kind_; }
    // The payload of network, unauthorized and malformedResponse; empty for quota.
    const std::string& text() const noexcept { return text_; }
    // The payload of quota.
    const std::optional<double>& retryAfterSeconds() const noexcept { return retryAfterSeconds_; }
    // Case name with its payload: network("timeout"), quota(retryAfterSeconds: 120).
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const IntegrationError& a, const IntegrationError& b) noexcept {
        return a.kind_ == b.kind_ && a.text_ == b.text_ && a.retryAfterSeconds_ == b.retryAfterSeconds_;
    }

private:
    IntegrationError(Kind kind, std::string text, std::optional<double> retryAfterSeconds);
    Kind kind_;
    std::string text_;
    std::optional<double> retryAfterSeconds_;
    std::string description_;
};

// The error of work that was asked to stop; it travels on unchanged, never as a network error.
class OperationCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "CancellationError"; }
};

// The error bodies of the Google APIs, read in their two JSON forms.
struct GoogleAPIErrorEnvelope {
    GoogleAPIErrorEnvelope() = delete;

    // A non-success answer as an IntegrationError: 429, or a quota reason of the first
    // "errors" entry (form A) or of "error.status" (form B, read only when form A is
    // unreadable), gives quota with the given seconds; then 401 and 403 give unauthorized with
    // the service's message; anything else malformedResponse("Unerwarteter Status <n>: <msg>").
    // The message falls back to "HTTP <status>". Never fails.
    static IntegrationError classify(int status, std::span<const std::uint8_t> body,
                                     std::optional<double> retryAfterSeconds);
};

struct TransportInvocation {
    TransportInvocation() = delete;

    // Returns for a status from 200 to 299; otherwise throws the classified error, with the
    // "retry-after" header read as plain seconds (an HTTP date, or anything else that is not a
    // finite, non-negative number, gives none).
    static void throwIfError(const net::HTTPResponse& response);

    // What to throw in place of a failure of fetch: a cancellation unchanged; a transport
    // failure as network with its case text (timeout, cancelled, connectionFailed("…")); any
    // other error as network with its own text.
    static std::exception_ptr mapTransportFailure(std::exception_ptr failure);
};

}  // namespace tessel::integrations
