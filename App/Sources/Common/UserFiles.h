// Reading and writing the JSON files the user exports and imports. Errors come back as text for
// the stores' status messages: the system's strerror text, never an exception.
#pragma once

#include <string>
#include <variant>

namespace pelmora {

class UserFiles {
public:
    UserFiles() = delete;

    // Files larger than this are refused: no settings or profile file comes near it.
    static constexpr long long maxReadBytes = 64LL * 1024 * 1024;

    struct Failure {
        std::string description;
    };

    // The whole file, or why it could not be read.
    static std::variant<std::string, Failure> read(const std::string& path);

    // Writes a temporary file in the target's folder and renames it over the target, so the
    // target is either replaced whole or left as it was. A new file gets mode 0644, a replaced
    // one keeps its mode. Returns the failure, if any.
    static std::variant<std::monostate, Failure> writeReplacing(const std::string& path, const std::string& bytes);
};

}  // namespace pelmora
