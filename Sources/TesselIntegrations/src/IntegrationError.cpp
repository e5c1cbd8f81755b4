#include "TesselIntegrations/IntegrationError.h"

#include <fmt/format.h>

#include <TesselNet/HTTP.h>

namespace tessel::integrations {

namespace {

std::string describe(IntegrationError::Kind kind, const std::string& text, const std::optional<double>& seconds) {
    switch (kind) {
    case IntegrationError::Kind::network:
        return fmt::format("network(\"{}\")", text);
    case IntegrationError::Kind::quota:
        return seconds ? fmt::format("quota(retryAfterSeconds: {})", *seconds) : std::string("quota(retryAfterSeconds: nil)");
    case IntegrationError::Kind::unauthorized:
        return fmt::format("unauthorized(\"{}\")", text);
    case IntegrationError::Kind::malformedResponse:
        return fmt::format("malformedResponse(\"{}\")", text);
    }
    return {};
}

}  // namespace

IntegrationError::IntegrationError(Kind kind, std::string text, std::optional<double> retryAfterSeconds)
    : kind_(kind),
      text_(std::move(text)),
      retryAfterSeconds_(retryAfterSeconds),
      description_(describe(kind_, text_, retryAfterSeconds_)) {}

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
