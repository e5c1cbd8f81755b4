/*
 * Fetches the process's arguments and answers questions about switches and their values.
 * commandLine() reads the list on its first call and keeps it in one shared CommandLine; the
 * lookups then scan that list from the front, and intArgument() builds on stringArgument().
 */
#include <PelmoraApp.h>

#include <QCoreApplication>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <TesselCore/Text.h>

namespace pelmora {

namespace {

// The arguments exactly as the process got them: QCoreApplication::arguments() would lack the
// options Qt took for itself, and exists only once the application object does.
std::vector<std::string> readProcessArguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    // Each element ends with a NUL byte: "a\0--b\0" gives "a" and "--b", and the last NUL adds no
    // empty element. An empty argument between two NULs is kept.
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\0', start);
        // A last element without its NUL runs to the end of the data.
        const std::size_t stop = end == std::string::npos ? bytes.size() : end;
        arguments.emplace_back(bytes, start, stop - start);
        start = stop + 1;
    }
    // Reached when the file gave nothing. Without an application object the list stays empty.
    if (arguments.empty() && QCoreApplication::instance() != nullptr) {
        for (const QString& argument : QCoreApplication::arguments()) arguments.push_back(argument.toStdString());
    }
    return arguments;
}

}  // namespace

bool CommandLine::contains(std::string_view name) const {
    return std::find(arguments_.begin(), arguments_.end(), name) != arguments_.end();
}

std::optional<std::string> CommandLine::stringArgument(std::string_view name) const {
    const auto found = std::find(arguments_.begin(), arguments_.end(), name);
    if (found == arguments_.end() || std::next(found) == arguments_.end()) return std::nullopt;
    return *std::next(found);
}

std::int64_t CommandLine::intArgument(std::string_view name, std::int64_t fallback) const {
    const auto value = stringArgument(name);
    if (!value) return fallback;
    // A missing value and an unreadable one both end in the fallback, so callers cannot tell them
    // apart.
    return tessel::core::text::parseStrictInteger(*value).value_or(fallback);
}

bool CommandLine::istKopfloserLauf() const {
    return std::any_of(arguments_.begin(), arguments_.end(), [](const std::string& argument) {
        // Position does not matter: an element that serves as another switch's value counts too.
        return std::find(PelmoraApp::kopfloseFlags.begin(), PelmoraApp::kopfloseFlags.end(), argument) !=
               PelmoraApp::kopfloseFlags.end();
    });
}

const CommandLine& PelmoraApp::commandLine() {
    // Initialised once, even with concurrent first callers; whatever the first call read stays for
    // the whole run.
    static const CommandLine line(readProcessArguments());
    return line;
}

}  // namespace pelmora
