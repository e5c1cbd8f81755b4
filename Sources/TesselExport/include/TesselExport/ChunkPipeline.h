// ChunkPipeline: builds the text of a long table on helper threads, a range of rows at a time,
// while the calling thread hands the finished ranges to the writer in row order (and builds the
// next range itself when it is not ready). Writing and building then overlap, and building the
// cells (the larger cost) is shared out.
//
// Only the calling thread writes, so a sink still sees one writer; a failing write stops the
// helpers before the failure passes on, and a failure while building passes on when its range
// is due. The helpers are joined before run() returns or throws. `build` runs on several
// threads at once: each call gets its builder's number, so state such as a scratch buffer can
// be kept per builder; the rows it reads must not change meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tessel::exporting {

class ChunkPipeline {
public:
    // Appends rows [first, end) to `out`. `builder` is 0 on the calling thread and 1..helperCount()
    // on the helpers.
    using Build = std::function<void(unsigned builder, std::string& out, std::int64_t first, std::int64_t end)>;
    using Write = std::function<void(std::string_view text)>;

    // The helper threads a pipeline uses on this machine (0: all work on the calling thread).
    static unsigned helperCount() noexcept;

    // Writes `prefix`, the rows 0..rowCount-1, then `suffix` (with the last rows). The first
    // piece is the prefix and rows built on the calling thread up to `pieceBytes` of rows; its
    // row count becomes the size of every later range, so pieces stay near `pieceBytes` for rows
    // of one kind. A table of one piece or a machine without spare cores starts no thread.
    static void run(std::string prefix, std::int64_t rowCount, std::size_t pieceBytes, const Build& build,
                    const Write& write, std::string_view suffix = {});
};

}  // namespace tessel::exporting
