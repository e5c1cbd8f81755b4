// UpdateMetadata: what the running program says about itself to its updater. The build writes it
// as an XML property list, "Info.plist", into the resources beside the executables (and the
// install rules into <prefix>/share/pelmora), so a program finds it as it finds its resource
// bundles. Feed address and public key are build settings and empty by default: a plain source
// build has no feed, and its updater does not start.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace pelmora {

struct UpdateMetadata {
    static constexpr const char* fileName = "Info.plist";
    static constexpr const char* bundleVersionKey = "CFBundleVersion";
    static constexpr const char* shortVersionKey = "CFBundleShortVersionString";
    static constexpr const char* feedURLKey = "UpdateFeedURL";
    static constexpr const char* publicEDKeyKey = "UpdatePublicEDKey";
    static constexpr const char* automaticChecksKey = "UpdateAutomaticChecks";

    std::string bundleVersion;  // compared with the feed's versions
    std::string shortVersion;   // shown to the user
    std::string feedURL;        // empty: none given
    std::string publicEDKey;    // Base64 of the raw 32-byte Ed25519 public key; empty: none
    bool automaticChecks = false;

    // The metadata file of the running program: <exe folder>/resources/Info.plist, then
    // <prefix>/share/pelmora/Info.plist; nothing when neither exists.
    static std::optional<std::filesystem::path> locate();
    // The metadata file that belongs to the executables in `folder` (an installation's, or an
    // update's staged tree): <folder>/resources/Info.plist, whether it exists or not.
    static std::filesystem::path besideExecutables(const std::filesystem::path& folder);

    // Reads an XML property list. Throws UpdateMetadataError (German text) when the file cannot
    // be read, is no property list with a dictionary at its root, or lacks CFBundleVersion.
    // Keys of the wrong type count as absent.
    static UpdateMetadata read(const std::filesystem::path& file);
    // The entries as the file has them, none required: missing ones stay empty (and the short
    // version is not filled in). Throws UpdateMetadataError as `read` does for the file itself.
    static UpdateMetadata readEntries(const std::filesystem::path& file);
};

class UpdateMetadataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace pelmora
