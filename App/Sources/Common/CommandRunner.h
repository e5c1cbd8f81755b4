// CommandRunner: runs a helper program (systemctl) once and collects what it said. The program
// is started with posix_spawn from an absolute path and an argument list, never through a shell,
// so no text in the arguments (a plan name, a folder) can change what runs. Standard output and
// standard error share one pipe, read to its end before the wait, so a child that writes more
// than a pipe holds still finishes. Standard input is /dev/null.
//
// Synchronous: the calling thread waits for the child to end.
#pragma once

#include <string>
#include <vector>

namespace pelmora {

struct CommandResult {
    bool ok = false;     // started and exited with status 0
    std::string output;  // both outputs as UTF-8 (invalid sequences replaced), trimmed
};

class CommandRunner {
public:
    CommandRunner() = delete;

    // Not startable: ok false and the system's reason as output.
    static CommandResult run(const std::string& program, const std::vector<std::string>& arguments);
};

}  // namespace pelmora
