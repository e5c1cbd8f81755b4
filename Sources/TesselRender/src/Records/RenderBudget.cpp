/*
 * Tells whether the time since a start instant has reached the duration, with an exact match
 * counting as exhausted.
 */
#include "TesselRender/RenderBudget.h"

namespace tessel::render {

bool RenderBudget::isExhausted(net::Instant start, const net::Clock& clock) const {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now() - start);
    return ExactDuration::fromNanoseconds(elapsed) >= duration;
}

}  // namespace tessel::render
