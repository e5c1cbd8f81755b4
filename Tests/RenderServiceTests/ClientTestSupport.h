// Helpers of the render-service client's tests: the error a call throws, elapsed real time,
// whether a process has gone, and the processes below one.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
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

// Every live descendant of `root` (browsers and their helpers), from /proc.
inline std::set<pid_t> liveDescendants(pid_t root) {
    std::map<pid_t, pid_t> parents;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (state != 'Z' && state != 'X') parents[std::stoi(name)] = static_cast<pid_t>(parent);
    }
    std::set<pid_t> found;
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parents) {
            if ((parent == root || found.count(parent)) && found.insert(pid).second) grew = true;
        }
    }
    return found;
}

}  // namespace pelmora::renderservice::test
