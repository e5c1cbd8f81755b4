// ExportSink: where every table writer puts its output. A writer hands the sink finished pieces
// in order (blocks of whole lines or records, archive headers) and closes it once after the
// last one; it never seeks. Three sinks: a file, a text in memory and bytes in memory.
//
// A sink belongs to one writer at a time and has no locking.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::store::framing {
class ReplacingFileWriter;
}

namespace tessel::exporting {

class ExportSink {
public:
    virtual ~ExportSink() = default;
    // Appends the bytes of a UTF-8 text.
    virtual void write(std::string_view text) = 0;
    // Appends bytes as they are.
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    // Finishes the output. Writers call it once, after a complete and successful output.
    virtual void close() = 0;
};

// Collects a writer's lines or records into blocks of about `blockBytes` and hands each block to
// the sink in one write: a file export then costs one system call per block, not per line. A
// block always ends after a whole piece, so no UTF-8 sequence is split between two writes.
class ExportBlock {
public:
    static constexpr std::size_t blockBytes = 256 * 1024;

    explicit ExportBlock(ExportSink& sink)
        : ExportBlock([&sink](std::string_view block) { sink.write(block); }) {}
    // Hands each block to `write` instead (an archive entry that checksums what it passes on).
    explicit ExportBlock(std::function<void(std::string_view)> write) : write_(std::move(write)) {
        text_.reserve(blockBytes + blockBytes / 4);
    }
    ExportBlock(const ExportBlock&) = delete;
    ExportBlock& operator=(const ExportBlock&) = delete;

    // Where the writer appends its pieces.
    std::string& text() noexcept { return text_; }
    // Called after each whole piece: writes the block once it is full.
    void endPiece() {
        if (text_.size() >= blockBytes) flush();
    }
    // Writes what has been collected (nothing when empty). After the last piece.
    void flush() {
        if (text_.empty()) return;
        write_(std::string_view(text_));
        text_.clear();
    }

private:
    std::function<void(std::string_view)> write_;
    std::string text_;
};

// A file that is replaced only by a complete export: the bytes go to a temporary file created
// exclusively beside the target (mode 0666 less the umask, or that of the file it replaces),
// which close() syncs and renames over the target. A sink dropped without a successful close()
// removes its temporary file, so a failed export leaves the user's old file as it was.
// Every write goes to the file at once (no buffer of its own), looping over short writes.
class FileExportSink final : public ExportSink {
public:
    // Throws ExportError::cannotOpenFile(path) when no temporary file can be created beside
    // the target (missing or unwritable folder, a target that is no regular file).
    explicit FileExportSink(const std::string& path);
    ~FileExportSink() override;
    FileExportSink(const FileExportSink&) = delete;
    FileExportSink& operator=(const FileExportSink&) = delete;

    // An empty text or byte sequence changes nothing. A failed write throws std::system_error
    // with the system's error number; the sink accepts nothing afterwards.
    void write(std::string_view text) override;
    void write(std::span<const std::uint8_t> bytes) override;
    // Syncs, closes and renames the file over the target; failures throw std::system_error and
    // leave the target untouched (the temporary file is gone either way).
    void close() override;

    const std::string& path() const noexcept { return path_; }
    // Where the bytes go until close() (empty once closed or failed).
    std::string temporaryPath() const;

private:
    void writeRaw(const void* data, std::size_t size);

    std::string path_;
    std::unique_ptr<store::framing::ReplacingFileWriter> writer_;
};

// Collects the output as text. Ill-formed UTF-8 in anything written reads as U+FFFD, as
// core::text::decodeUTF8Lossy gives it. close() does nothing; writes after it still append.
class StringExportSink final : public ExportSink {
public:
    void write(std::string_view text) override;
    void write(std::span<const std::uint8_t> bytes) override;
    void close() override {}

    const std::string& text() const noexcept { return text_; }

private:
    std::string text_;
};

// Collects the output as bytes, exactly as written. close() does nothing.
class DataExportSink final : public ExportSink {
public:
    void write(std::string_view text) override;
    void write(std::span<const std::uint8_t> bytes) override;
    void close() override {}

    const std::vector<std::uint8_t>& data() const noexcept { return data_; }

private:
    std::vector<std::uint8_t> data_;
};

}  // namespace tessel::exporting
