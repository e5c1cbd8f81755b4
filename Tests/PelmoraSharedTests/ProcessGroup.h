// Whether a process group has ended, for tests of the service's lifetime.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <sys/types.h>

namespace pelmora::testing {

struct ProcessState {
    char state = 0;
    long parent = 0;
    long group = 0;
};

// Every process's state, parent and group from /proc.
template <class F>
void forEachProcess(F visit) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        ProcessState process;
        rest >> process.state >> process.parent >> process.group;
        visit(process);
    }
}

// Processes of the group that still run; killed ones may linger as zombies until their new
// parent reaps them, and those count as gone.
inline int liveMembers(pid_t group) {
    int count = 0;
    forEachProcess([&](const ProcessState& p) {
        if (p.group == group && p.state != 'Z' && p.state != 'X') ++count;
    });
    return count;
}

// The process groups of a process's children (a browser may lead a group of its own).
inline std::set<pid_t> childGroups(pid_t parent) {
    std::set<pid_t> groups;
    forEachProcess([&](const ProcessState& p) {
        if (p.parent == parent) groups.insert(static_cast<pid_t>(p.group));
    });
    return groups;
}

// Waits (generously: the machine may be loaded) until no process of the group runs.
inline bool groupEnds(pid_t group) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (liveMembers(group) != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace pelmora::testing
