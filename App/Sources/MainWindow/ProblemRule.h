// A problem rule of the sidebar's catalogue. So far only its severity, which the user's
// overrides (ProblemRuleSetting) store; the catalogue itself joins this type.
#pragma once

#include <cstdint>
#include <optional>

namespace pelmora {

struct ProblemRule {
    // Stored and read as its raw value.
    enum class Severity : std::uint8_t { critical = 0, warning = 1, notice = 2 };

    // Nothing for any number but 0, 1 and 2.
    static std::optional<Severity> severity(std::int64_t rawValue) noexcept {
        if (rawValue < 0 || rawValue > 2) {
            return std::nullopt;
        }
        return static_cast<Severity>(rawValue);
    }
};

}  // namespace pelmora
