// Helpers of the render-service client's tests: the error a call throws, elapsed real time, and
// whether a process has gone.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include <TesselRender/RenderError.h>

namespace pelmora::renderservice::test {

using Clock = std::chrono::steady_clock;

// The RenderError a call throws; fails the test when it throws none.
template <class F>
tessel::render::RenderError errorOf(F call) {
    try {
        call();
    } catch (const tessel::render::RenderError& error) {
        return error;
    }
    ADD_FAILURE() << "no RenderError";
    return tessel::render::RenderError::webKitUnavailable();
}

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Gone once signal 0 fails with ESRCH; an unreaped zombie is not gone.
inline bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

inline bool goneWithin(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!gone(pid)) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace pelmora::renderservice::test
