// ExportPresetRunner: writes a preset into a folder: one file per report ("<id>.<ext>"), then
// the full URL table ("alle-urls.<ext>") when the preset asks for it, and last
// "manifest.json" in one write. Names follow ExportFolder's rule, and the manifest records the
// names written. Every file goes through FileExportSink, so it appears complete or not at all.
//
// Runs synchronously on the calling thread; the stores behind the context must not change
// until it returns. A failure stops the run where it happens: files completed before it stay,
// and no manifest is written.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "TesselExport/ExportFolder.h"
#include "TesselExport/ExportManifest.h"
#include "TesselExport/ExportPreset.h"
#include "TesselExport/ReportContext.h"

namespace tessel::exporting {

struct ExportPresetRunner {
    ExportPresetRunner() = delete;

    static constexpr std::string_view fullTableID = "alle-urls";
    static constexpr std::string_view fullTableTitle = "Alle URLs";

    // Creates the folder with its parents, runs the preset and returns the manifest it wrote.
    // Throws the platform's error (std::filesystem::filesystem_error) when the folder cannot
    // be made, ExportError::unknownReport for an id the catalogue does not hold,
    // ExportError::cannotOpenFile for a file that cannot be created, and the sink's
    // std::system_error for a failed write.
    static ExportManifest run(const ExportPreset& preset, const ReportContext& context, const std::string& crawlSource,
                              const std::filesystem::path& folder, std::chrono::system_clock::time_point generatedAt);

    // The same into a folder the caller shares with its other files of the run; its renamed()
    // lists every target that went beside an existing file.
    static ExportManifest run(const ExportPreset& preset, const ReportContext& context, const std::string& crawlSource,
                              ExportFolder& folder, std::chrono::system_clock::time_point generatedAt);
};

}  // namespace tessel::exporting
