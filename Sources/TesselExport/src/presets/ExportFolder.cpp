#include "TesselExport/ExportFolder.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "TesselExport/ExportError.h"
#include "TesselExport/ExportManifest.h"
#include "TesselExport/TableFormat.h"

namespace tessel::exporting {

namespace fs = std::filesystem;

namespace {

// A manifest of a few hundred reports stays far below this; anything larger is not ours.
constexpr std::uintmax_t maximumManifestBytes = 4u << 20;
// How far the "-N" suffix goes before the folder counts as full.
constexpr int maximumSuffix = 9999;

bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::optional<ExportManifest> earlierManifest(const fs::path& file) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(file, error);
    if (error || status.type() != fs::file_type::regular) return std::nullopt;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error || size > maximumManifestBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        return ExportManifest::decode(text);
    } catch (const ExportManifest::DecodingError&) {
        return std::nullopt;
    }
}

// "alle-urls.csv" -> "alle-urls-2.csv"; a name without an extension (or a dot file) gets the
// suffix at its end.
std::string suffixed(std::string_view name, int n) {
    const std::size_t dot = name.rfind('.');
    const std::string suffix = "-" + std::to_string(n);
    if (dot == std::string_view::npos || dot == 0) return std::string(name) + suffix;
    return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

}  // namespace

ExportFolder::ExportFolder(fs::path folder) : path_(std::move(folder)) {
    fs::create_directories(path_);
    const auto manifest = earlierManifest(path_ / manifestFileName);
    if (!manifest) return;
    earlierExport_ = true;
    replaceable_.insert(std::string(manifestFileName));
    replaceable_.insert("segmente.csv");
    for (const TableFormat format : allTableFormats) {
        replaceable_.insert("duplikate." + std::string(fileExtension(format)));
    }
    // Names only: a listed path leading elsewhere names no file of this folder.
    for (const ExportManifest::FileEntry& entry : manifest->files) {
        if (isPlainName(entry.fileName)) replaceable_.insert(entry.fileName);
    }
}

ExportFolder::ExportFolder(fs::path folder, EarlierExport earlierExport) : ExportFolder(std::move(folder)) {
    ownMark_ = std::move(earlierExport);
}

bool ExportFolder::usable(const std::string& name, std::string_view wanted) const {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path_ / name, error);
    if (status.type() == fs::file_type::not_found) return true;
    // A link, a folder or an entry that cannot be looked at is never replaced.
    if (error || status.type() != fs::file_type::regular) return false;
    return replaceable_.contains(name) || (ownMark_ && ownMark_(wanted, path_ / name));
}

std::string ExportFolder::claim(std::string_view wanted) {
    if (!isPlainName(wanted)) throw std::invalid_argument("not a plain file name: " + std::string(wanted));
    std::string name(wanted);
    for (int n = 2; !usable(name, wanted); ++n) {
        if (n > maximumSuffix) throw ExportError::cannotOpenFile((path_ / wanted).string());
        name = suffixed(wanted, n);
    }
    if (name != wanted) renamed_.push_back(Renamed{std::string(wanted), name});
    replaceable_.insert(name);
    return name;
}

}  // namespace tessel::exporting
