// The program's command line: switches and their values, read once from the process.
//
// A switch is a whole, case-sensitive element wherever it stands ("--records=5" or "--recordsX"
// is no "--records"); its value is the element after its first occurrence. `CommandLine` works
// over any list (tests give their own); `PelmoraApp` answers for the process's own arguments.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

class CommandLine {
public:
    // Element 0 is the program.
    explicit CommandLine(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

    const std::vector<std::string>& arguments() const noexcept { return arguments_; }

    bool contains(std::string_view name) const;
    // The strict decimal integer after the first `name` (an optional single sign, ASCII digits,
    // 64-bit range); `fallback` when `name` is missing or last or the next element is no such
    // integer.
    std::int64_t intArgument(std::string_view name, std::int64_t fallback) const;
    // The element after the first `name`, unchanged (also when it begins with "--"); nothing when
    // `name` is missing or last.
    std::optional<std::string> stringArgument(std::string_view name) const;
    // Whether any element is one of the headless switches.
    bool istKopfloserLauf() const;

private:
    std::vector<std::string> arguments_;
};

struct PelmoraApp {
    // The switches of runs without the normal desktop application's extras (no update
    // controller).
    static constexpr std::array<std::string_view, 14> kopfloseFlags{
        "--run-schedule", "--table-benchmark", "--render-bench", "--window-check", "--render-check",
        "--axe-check", "--notify-check", "--xpc-check", "--diff-check", "--journal-check",
        "--ui-check", "--integrations-check", "--open-check", "--update-check",
    };

    // The process's arguments, read from /proc/self/cmdline on first use and fixed from then on.
    static const CommandLine& commandLine();
    static const std::vector<std::string>& arguments() { return commandLine().arguments(); }
    static bool contains(std::string_view name) { return commandLine().contains(name); }
    static std::int64_t intArgument(std::string_view name, std::int64_t fallback) {
        return commandLine().intArgument(name, fallback);
    }
    static std::optional<std::string> stringArgument(std::string_view name) {
        return commandLine().stringArgument(name);
    }
    static bool istKopfloserLauf() { return commandLine().istKopfloserLauf(); }
};

}  // namespace pelmora
