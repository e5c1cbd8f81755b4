// IntegrationError: the one error type of every client of an outside service, and the mapping
// of a failed transport call into it. Clients send through HTTPTransport::fetch; whatever that
// throws passes through TransportInvocation::mapTransportFailure and the result is thrown.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace tessel::integrations {

class IntegrationError : public std::exception {
public:
    enum class Kind : std::uint8_t { network, quota, unauthorized, malformedResponse };

    static IntegrationError network(std::string text) { return {Kind::network, std::move(text), std::nullopt}; }
    static IntegrationError quota(std::optional<double> retryAfterSeconds) { return {Kind::quota, {}, retryAfterSeconds}; }
    static IntegrationError unauthorized(std::string text) { return {Kind::unauthorized, std::move(text), std::nullopt}; }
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

struct TransportInvocation {
    // What to throw in place of a failure of fetch: a cancellation unchanged; a transport
    // failure as network with its case text (timeout, cancelled, connectionFailed("…")); any
    // other error as network with its own text.
    static std::exception_ptr mapTransportFailure(std::exception_ptr failure);
};

}  // namespace tessel::integrations
