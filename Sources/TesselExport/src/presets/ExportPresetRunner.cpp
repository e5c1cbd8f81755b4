#include "TesselExport/ExportPresetRunner.h"

#include "TesselExport/ExportError.h"
#include "TesselExport/ExportSink.h"
#include "TesselExport/ReportCatalog.h"
#include "TesselExport/TableExporter.h"

namespace tessel::exporting {

namespace {

std::string withExtension(std::string_view stem, TableFormat format) {
    return std::string(stem) + "." + std::string(fileExtension(format));
}

// The report's rows are listed in full before its file is opened. CSV and TSV are written
// from the listing one row at a time; JSON and XLSX type their columns from every cell first,
// so they take the rows as texts.
ExportManifest::FileEntry writeReport(const AnyNamedReport& report, const ReportContext& context, TableFormat format,
                                      ExportFolder& folder) {
    const ReportRows rows = report.listed(context);
    const std::string fileName = folder.claim(withExtension(report.id, format));
    FileExportSink sink((folder.path() / fileName).string());
    if (format == TableFormat::csv || format == TableFormat::tsv) {
        ReportRow cells;
        TableExporter::writeTable(format, report.columns, static_cast<std::int64_t>(rows.size()), sink,
                                  [&](std::int64_t row) {
                                      rows.cellsOf(static_cast<std::size_t>(row), cells);
                                      return std::span<const std::string>(cells);
                                  });
    } else {
        TableExporter::writeMatrix(format, report.columns, rows.table(), sink);
    }
    return {report.id, report.title, fileName, static_cast<std::int64_t>(rows.size())};
}

// Streamed from the store row by row; never held in memory.
ExportManifest::FileEntry writeFullTable(const ExportPreset& preset, const ReportContext& context,
                                         ExportFolder& folder) {
    const std::string fileName = folder.claim(withExtension(ExportPresetRunner::fullTableID, preset.format));
    FileExportSink sink((folder.path() / fileName).string());
    TableExporter::writeStoreTable(preset.format, preset.columns, context.store(), context.index(), sink);
    return {std::string(ExportPresetRunner::fullTableID), std::string(ExportPresetRunner::fullTableTitle), fileName,
            context.index().count()};
}

}  // namespace

ExportManifest ExportPresetRunner::run(const ExportPreset& preset, const ReportContext& context,
                                       const std::string& crawlSource, const std::filesystem::path& folder,
                                       std::chrono::system_clock::time_point generatedAt) {
    ExportFolder exportFolder(folder);
    return run(preset, context, crawlSource, exportFolder, generatedAt);
}

ExportManifest ExportPresetRunner::run(const ExportPreset& preset, const ReportContext& context,
                                       const std::string& crawlSource, ExportFolder& folder,
                                       std::chrono::system_clock::time_point generatedAt) {
    ExportManifest manifest{preset.name, generatedAt, crawlSource, std::string(rawValue(preset.format)), {}};
    for (const std::string& id : preset.reportIDs) {
        const AnyNamedReport* report = ReportCatalog::report(id);
        if (report == nullptr) throw ExportError::unknownReport(id);
        manifest.files.push_back(writeReport(*report, context, preset.format, folder));
    }
    if (preset.includesFullTable) manifest.files.push_back(writeFullTable(preset, context, folder));

    // Last, and in one write: its presence means every file above is complete.
    const std::string text = manifest.encode();
    FileExportSink sink(folder.claimPath(ExportFolder::manifestFileName).string());
    sink.write(text);
    sink.close();
    return manifest;
}

}  // namespace tessel::exporting
