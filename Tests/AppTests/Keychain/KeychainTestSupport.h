// What the Secret Service tests share: whether this run may touch a keyring at all, and the
// output of a command such as `secret-tool lookup`, which shows what other tools see.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace pelmora::testing {

// Only in the D-Bus session with an unlocked gnome-keyring that Scripts/test starts
// (PELMORA_KEYCHAIN_TESTS=1), so a developer's own keyring is never touched by accident.
inline bool keychainTestsEnabled() {
    const char* enabled = std::getenv("PELMORA_KEYCHAIN_TESTS");
    return enabled != nullptr && std::string(enabled) == "1";
}

inline const char* const keychainSkipReason =
    "needs the D-Bus session with an unlocked keyring that Scripts/test starts";

// Standard output of `command` run by the shell; empty when it cannot start.
inline std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[256];
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) {
        out.append(buffer, n);
    }
    pclose(pipe);
    return out;
}

}  // namespace pelmora::testing
