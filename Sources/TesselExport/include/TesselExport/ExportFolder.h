// ExportFolder: which file names an export may write in its folder. An export never silently
// replaces a file the user did not create with it. Replaceable are a file written earlier in
// the same run and, when the folder's "manifest.json" decodes as an ExportManifest (an earlier
// export), that manifest, the files it lists, "segmente.csv" and "duplikate.{csv,tsv,json,xlsx}".
// Any other existing entry of a wanted name is kept, and the new file goes beside it as
// "<stem>-2.<ext>", "-3", ...; every such rename is recorded for the caller to report. A caller
// whose files carry a mark of their own (a first line only it writes) may also name such a file
// replaceable by that mark.
//
// The preset runner and the export coordinator share one instance per export run, so the
// files of one run see each other. The check and the write are not one atomic step: a file
// that appears in between is replaced as it would have been had it been there before.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tessel::exporting {

class ExportFolder {
public:
    struct Renamed {
        std::string wanted;   // the name the file would have had
        std::string written;  // the name it got

        friend bool operator==(const Renamed&, const Renamed&) = default;
    };

    static constexpr std::string_view manifestFileName = "manifest.json";

    // Creates the folder with its missing parents (an existing one is used with its contents;
    // failure throws std::filesystem::filesystem_error) and reads an earlier export's manifest.
    explicit ExportFolder(std::filesystem::path folder);
    // Whether the existing regular file `entry` (claimed for `wanted`) is one the caller wrote
    // in an earlier export, so it may be replaced.
    using EarlierExport = std::function<bool(std::string_view wanted, const std::filesystem::path& entry)>;
    ExportFolder(std::filesystem::path folder, EarlierExport earlierExport);

    const std::filesystem::path& path() const noexcept { return path_; }
    // Whether the folder held a manifest of an earlier export when this was created.
    bool holdsEarlierExport() const noexcept { return earlierExport_; }

    // The name to write `wanted` (a plain file name) under: itself when no entry of that name
    // exists or it is a replaceable regular file, else the first such "<stem>-N.<ext>". The
    // name becomes replaceable for the rest of the run. Throws std::invalid_argument for a name
    // with a slash, "." or "..", and ExportError::cannotOpenFile when no name is left.
    std::string claim(std::string_view wanted);
    std::filesystem::path claimPath(std::string_view wanted) { return path_ / claim(wanted); }

    // Every claim that got another name than the wanted one, in the order of claiming.
    const std::vector<Renamed>& renamed() const noexcept { return renamed_; }

private:
    bool usable(const std::string& name, std::string_view wanted) const;

    std::filesystem::path path_;
    EarlierExport ownMark_;
    bool earlierExport_ = false;
    std::unordered_set<std::string> replaceable_;
    std::vector<Renamed> renamed_;
};

}  // namespace tessel::exporting
