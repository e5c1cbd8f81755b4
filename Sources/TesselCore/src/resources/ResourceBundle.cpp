/*
 * Finds a named resource folder by trying one beside the running executable first and one under
 * the install prefix second.
 */
#include "TesselCore/ResourceBundle.h"

#include <system_error>

namespace tessel::core::resource_bundle {

std::vector<std::filesystem::path> bundleCandidates(std::string_view bundleName,
                                                    const std::filesystem::path& executableFolder,
                                                    const std::filesystem::path& installPrefix) {
    std::vector<std::filesystem::path> candidates;
    // An empty base is skipped, as joining onto it would give a path relative to the current
    // working directory.
    if (!executableFolder.empty()) candidates.push_back(executableFolder / "resources" / bundleName);
    if (!installPrefix.empty()) candidates.push_back(installPrefix / "share" / "pelmora" / bundleName);
    return candidates;
}

std::optional<std::filesystem::path> locateBundle(const std::vector<std::filesystem::path>& candidates) {
    for (const auto& candidate : candidates) {
        // With the error_code overload a candidate that cannot be examined counts as absent
        // instead of throwing, and the next one is tried.
        std::error_code error;
        if (std::filesystem::is_directory(candidate, error)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> locateBundle(std::string_view bundleName) {
    return locateBundle(bundleCandidates(bundleName, executableFolder(), installPrefix()));
}

std::filesystem::path executableFolder() {
    std::error_code error;
    // On Linux this link names the running binary. If it cannot be read, the empty result makes
    // bundleCandidates leave that place out.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return executable.parent_path();
}

std::filesystem::path installPrefix() { return PELMORA_INSTALL_PREFIX; }

}  // namespace tessel::core::resource_bundle
