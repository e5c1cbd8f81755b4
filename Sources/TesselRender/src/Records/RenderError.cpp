/*
 * Represents a rendering failure as a case plus the payload that case needs: a text, a duration or
 * nothing. The named factories pair the two correctly, and the constructor builds the description
 * once from both. The accessors can be called for any case and fall back to an empty value when
 * the payload is of another kind.
 */
#include "TesselRender/RenderError.h"

#include <TesselCore/Describe.h>
#include <TesselCore/Text.h>

namespace tessel::render {

namespace {

// std::get throws if the payload does not fit the case, so a new case needs a factory that
// supplies the type read here.
std::string describe(RenderError::Case kind, const std::variant<std::monostate, std::string, ExactDuration>& payload) {
    switch (kind) {
        case RenderError::Case::rendererUnavailable:
            return core::describeCase("rendererUnavailable", std::get<std::string>(payload));
        case RenderError::Case::rendererHung:
            return core::describeCase("rendererHung", std::get<ExactDuration>(payload));
        case RenderError::Case::webKitUnavailable: return core::describeCase("webKitUnavailable");
        case RenderError::Case::poolShutDown: return core::describeCase("poolShutDown");
    }
    return {};
}

}  // namespace

// The description reads the stored members, not the moved-from parameter, so case_ and payload_
// must be declared before description_ in the class.
RenderError::RenderError(Case kind, std::variant<std::monostate, std::string, ExactDuration> payload)
    : case_(kind), payload_(std::move(payload)), description_(describe(case_, payload_)) {}

RenderError RenderError::rendererUnavailable(std::string what) {
    return RenderError(Case::rendererUnavailable, std::move(what));
}
RenderError RenderError::rendererHung(ExactDuration waited) { return RenderError(Case::rendererHung, waited); }
RenderError RenderError::webKitUnavailable() { return RenderError(Case::webKitUnavailable, std::monostate{}); }
RenderError RenderError::poolShutDown() { return RenderError(Case::poolShutDown, std::monostate{}); }

const std::string& RenderError::text() const noexcept {
    // The fallback is static because the function returns a reference, which has to outlive the
    // call.
    static const std::string none;
    const auto* text = std::get_if<std::string>(&payload_);
    return text != nullptr ? *text : none;
}

ExactDuration RenderError::duration() const noexcept {
    const auto* d = std::get_if<ExactDuration>(&payload_);
    return d != nullptr ? *d : ExactDuration{};
}

bool operator==(const RenderError& a, const RenderError& b) {
    // Once the cases match, both payloads hold the same type, so the std::get on b below cannot
    // throw.
    if (a.case_ != b.case_) return false;
    if (const auto* text = std::get_if<std::string>(&a.payload_)) {
        return core::text::canonicallyEqual(*text, std::get<std::string>(b.payload_));
    }
    return a.payload_ == b.payload_;
}

}  // namespace tessel::render
