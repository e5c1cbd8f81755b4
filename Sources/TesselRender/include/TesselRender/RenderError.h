// The one error type of rendering. Its text form is the case name with the payload in
// parentheses where the case has one: poolShutDown, rendererUnavailable("..."),
// rendererHung(4.0 seconds).
#pragma once

#include <exception>
#include <string>
#include <variant>

#include <TesselRender/ExactDuration.h>

namespace tessel::render {

class RenderError : public std::exception {
public:
    enum class Case {
        rendererUnavailable,  // text: what went wrong (raised by the service client)
        rendererHung,         // duration: how long the client waited
        webKitUnavailable,    // declared for an unusable browser engine; nothing raises it
        poolShutDown,         // render on a pool that has been shut down
    };

    static RenderError rendererUnavailable(std::string what);
    static RenderError rendererHung(ExactDuration waited);
    static RenderError webKitUnavailable();
    static RenderError poolShutDown();

    Case kind() const noexcept { return case_; }
    // The payload of rendererUnavailable, else empty.
    const std::string& text() const noexcept;
    // The payload of rendererHung, else zero.
    ExactDuration duration() const noexcept;

    const char* what() const noexcept override { return description_.c_str(); }
    const std::string& description() const noexcept { return description_; }

    // Same case and equal payloads (texts by canonical equivalence, durations by value).
    friend bool operator==(const RenderError& a, const RenderError& b);

private:
    RenderError(Case kind, std::variant<std::monostate, std::string, ExactDuration> payload);

    Case case_;
    std::variant<std::monostate, std::string, ExactDuration> payload_;
    std::string description_;
};

}  // namespace tessel::render
