// Resource bundles beside the programs: a folder named after the bundle, looked for first at
// <folder of the executable>/resources/<bundle>, then at <prefix>/share/pelmora/<bundle>. The
// build places every bundle in the first place, the install rules in the second, so both
// programs (and tests and benchmarks in the build's bin folder) find them.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tessel::core::resource_bundle {

// The bundle folders in search order.
std::vector<std::filesystem::path> bundleCandidates(std::string_view bundleName,
                                                    const std::filesystem::path& executableFolder,
                                                    const std::filesystem::path& installPrefix);

// The first candidate that exists as a folder; none when no candidate does.
std::optional<std::filesystem::path> locateBundle(const std::vector<std::filesystem::path>& candidates);

// The two candidates of the running program.
std::optional<std::filesystem::path> locateBundle(std::string_view bundleName);

// The folder of the running executable (from /proc/self/exe); empty when it cannot be read.
std::filesystem::path executableFolder();

// The installation prefix the libraries were built for.
std::filesystem::path installPrefix();

}  // namespace tessel::core::resource_bundle
