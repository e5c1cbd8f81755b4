// The installation an update replaces: the folder of the running executable (a source build's
// build/app/bin, or <prefix>/bin after `cmake --install`).
//
// Only an installation the user owns and can write is touched: the folder and its parent belong
// to the user. A package-managed one (below /usr outside /usr/local, or a file dpkg knows) gets
// its updates from the package manager; any other belongs to someone else.
//
// Installing renames only: each top-level entry of the staged tree replaces the entry of the
// same name in the installation folder (the old one is moved aside first and put back if a later
// rename fails). Entries the update does not carry stay, so an installation folder shared with
// other programs (~/.local/bin) keeps them. Staging and backup live in the installation's parent,
// on the same file system, so every step is a rename.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace pelmora {

class UpdateInstallError : public std::runtime_error {
public:
    explicit UpdateInstallError(const std::string& what, std::filesystem::path keptOld = {})
        : std::runtime_error(what),
          keptOld_(std::move(keptOld)) {}
    // Where entries of the old version stayed when they could not be put back; empty when none.
    const std::filesystem::path& keptOld() const noexcept { return keptOld_; }

private:
    std::filesystem::path keptOld_;
};

struct UpdateInstallation {
    enum class Ownership : std::uint8_t { own, packageManaged, foreign };

    std::filesystem::path executable;  // absolute; its name is looked for in the update

    std::filesystem::path folder() const { return executable.parent_path(); }

    // Whether a package manager knows the file: the default asks `dpkg -S`.
    using PackageQuery = std::function<bool(const std::filesystem::path&)>;
    static bool dpkgKnows(const std::filesystem::path& file);

    // own: folder and parent are the effective user's and writable by them.
    Ownership ownership(const PackageQuery& packageKnows) const;

    // A new, empty staging folder beside the installation folder.
    std::filesystem::path makeStaging() const;

    // The root of the staged tree: the staging folder, or its only entry when that is a folder
    // (an archive that wraps everything in one folder). It must hold the executable's name as an
    // executable regular file; otherwise UpdateInstallError.
    std::filesystem::path stagedRoot(const std::filesystem::path& staging) const;

    // Where the old entries wait inside the staged tree while the new ones move in.
    static constexpr const char* asideName = ".pelmora-alt";

    // Moves the entries of `root` into the installation folder by renames (see above), then
    // removes the old entries. Throws UpdateInstallError (German text) after putting back what
    // was moved. The new executable's path is `executable`.
    void install(const std::filesystem::path& root) const;
};

}  // namespace pelmora
