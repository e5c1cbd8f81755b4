// The time a render may wait for its page to finish loading.
#pragma once

#include <cstddef>
#include <functional>

#include <TesselNet/Clock.h>
#include <TesselRender/ExactDuration.h>

namespace tessel::render {

struct RenderBudget {
    ExactDuration duration;

    // 8 seconds (named so because `default` is a keyword).
    static RenderBudget defaultBudget() noexcept { return RenderBudget{ExactDuration::fromSeconds(8)}; }

    // True once the time from `start` to the clock's now is not less than the budget: an
    // elapsed time equal to the budget counts as exhausted.
    bool isExhausted(net::Instant start, const net::Clock& clock) const;

    friend bool operator==(const RenderBudget&, const RenderBudget&) = default;
};

}  // namespace tessel::render

template <>
struct std::hash<tessel::render::RenderBudget> {
    std::size_t operator()(const tessel::render::RenderBudget& b) const noexcept {
        return std::hash<tessel::render::ExactDuration>{}(b.duration);
    }
};
