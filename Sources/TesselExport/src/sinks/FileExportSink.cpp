#include <cerrno>
#include <system_error>

#include "TesselExport/ExportError.h"
#include "TesselExport/ExportSink.h"
#include <TesselStore/SnapshotFraming.h>

namespace tessel::exporting {

namespace {

// A file failure of the shared writer as the system error it was; EIO where the writer had no
// number to give.
[[noreturn]] void throwAsSystemError(const store::SnapshotFailure& failure, const char* operation) {
    const int code = failure.errorNumber() != 0 ? failure.errorNumber() : EIO;
    throw std::system_error(code, std::generic_category(), operation);
}

}  // namespace

FileExportSink::FileExportSink(const std::string& path) : path_(path) {
    try {
        writer_ = std::make_unique<store::framing::ReplacingFileWriter>(path);
    } catch (const store::SnapshotFailure&) {
        throw ExportError::cannotOpenFile(path);
    }
}

// Dropping the writer without a commit removes the temporary file.
FileExportSink::~FileExportSink() = default;

std::string FileExportSink::temporaryPath() const { return writer_ ? writer_->temporaryPath() : std::string(); }

void FileExportSink::write(std::string_view text) { writeRaw(text.data(), text.size()); }

void FileExportSink::write(std::span<const std::uint8_t> bytes) { writeRaw(bytes.data(), bytes.size()); }

void FileExportSink::writeRaw(const void* data, std::size_t size) {
    if (size == 0) return;
    if (!writer_) throw std::system_error(EBADF, std::generic_category(), "export file already finished");
    try {
        writer_->file().write(data, size);
    } catch (const store::SnapshotFailure& failure) {
        writer_.reset();  // the partial temporary file goes now; the target stays as it was
        throwAsSystemError(failure, "writing the export file");
    }
}

void FileExportSink::close() {
    if (!writer_) throw std::system_error(EBADF, std::generic_category(), "export file already finished");
    auto writer = std::move(writer_);
    try {
        writer->commit();
    } catch (const store::SnapshotFailure& failure) {
        throwAsSystemError(failure, "finishing the export file");
    }
}

}  // namespace tessel::exporting
