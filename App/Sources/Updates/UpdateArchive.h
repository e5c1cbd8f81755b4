// Unpacking a verified update archive (zip, or tar with gzip or xz) into a staging folder.
//
// The archive comes from outside, so every entry is checked before anything is written: only
// relative paths without "..", only regular files and folders (no links, devices or fifos), no
// entry twice, and at most `maxTotalBytes` unpacked. Files are created with O_EXCL|O_NOFOLLOW
// below the staging folder, which must be new and empty, so nothing can land outside it.
// Callers unpack only an archive whose signature has been verified.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>

namespace pelmora {

class UpdateArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct UpdateArchive {
    static constexpr std::uint64_t maxTotalBytes = 4ull << 30;
    static constexpr std::uint64_t maxEntries = 100'000;

    // Unpacks `bytes` into `staging`. `progress` gets the share of the archive read (0 to 1).
    // Throws UpdateArchiveError (German text); what was unpacked until then stays in `staging`
    // for the caller to remove.
    static void extract(std::span<const std::uint8_t> bytes, const std::filesystem::path& staging,
                        const std::function<void(double)>& progress = {});
};

}  // namespace pelmora
