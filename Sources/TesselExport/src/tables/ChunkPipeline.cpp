/*
 * Builds a long text in chunks of rows on several threads and writes them in row order. The
 * calling thread builds the first piece, whose row count becomes the chunk size, and then shares
 * the other chunks with the helpers through one counter. Finished chunks wait in a ring guarded by
 * a mutex. Only the calling thread calls write, so the output is the same however the builders are
 * scheduled.
 */
#include "TesselExport/ChunkPipeline.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tessel::exporting {

unsigned ChunkPipeline::helperCount() noexcept {
    // Three helpers beside the calling thread keep up with a plain write; more would only take
    // cores from the crawl or the window.
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 for unknown; that case also gets no helper, and cores - 1
    // can't wrap. Eight cores give 3.
    return cores <= 1 ? 0 : std::min(cores - 1, 3u);
}

void ChunkPipeline::run(std::string prefix, std::int64_t rowCount, std::size_t pieceBytes, const Build& build,
                        const Write& write, std::string_view suffix) {
    // The first piece, row by row up to the piece size.
    const std::size_t prefixBytes = prefix.size();
    std::int64_t first = 0;
    while (first < rowCount && prefix.size() - prefixBytes < pieceBytes) {
        build(0, prefix, first, first + 1);
        ++first;
    }
    if (first >= rowCount) {
        prefix += suffix;
        write(prefix);
        return;
    }
    write(prefix);
    // With a piece size of 0 the loop above takes no row, and the chunk size must not become 0.
    const std::int64_t rowsPerChunk = std::max<std::int64_t>(first, 1);
    // Rounds up: with 1000 rows and 300 in the first piece, 700 remain, so (700 + 299) / 300 gives
    // 3 chunks, the last holding rows 900 to 999.
    const std::int64_t chunks = (rowCount - first + rowsPerChunk - 1) / rowsPerChunk;
    const auto rangeOf = [&](std::int64_t chunk) {
        const std::int64_t begin = first + chunk * rowsPerChunk;
        return std::pair{begin, std::min(rowCount, begin + rowsPerChunk)};
    };
    // The calling thread builds too, so a single remaining chunk needs no helper.
    const auto helpers = static_cast<unsigned>(std::min<std::int64_t>(helperCount(), chunks - 1));
    if (helpers == 0) {
        std::string text;
        for (std::int64_t chunk = 0; chunk < chunks; ++chunk) {
            const auto [begin, end] = rangeOf(chunk);
            text.clear();
            build(0, text, begin, end);
            if (chunk + 1 == chunks) text += suffix;
            write(text);
        }
        return;
    }

    // A ring of finished chunks: chunk c waits in slot c % slots until the writer took it.
    struct Slot {
        std::string text;
        std::int64_t chunk = -1;
        std::exception_ptr failure;
    };
    // Three helpers give 8 slots; chunk 8 may enter slot 0 only once chunk 0 is written.
    const std::int64_t slots = 2 * (static_cast<std::int64_t>(helpers) + 1);
    std::vector<Slot> ring(static_cast<std::size_t>(slots));
    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable freed;
    std::int64_t claimed = 0;
    std::int64_t written = 0;
    bool stopping = false;

    const auto work = [&](unsigned builder) {
        std::string text;
        for (;;) {
            std::int64_t chunk;
            {
                const std::lock_guard lock(mutex);
                if (stopping || claimed >= chunks) return;
                chunk = claimed++;
            }
            text.clear();
            std::exception_ptr failure;
            try {
                const auto [begin, end] = rangeOf(chunk);
                build(builder, text, begin, end);
            } catch (...) {
                failure = std::current_exception();
            }
            {
                std::unique_lock lock(mutex);
                // Until then the slot may still hold the chunk that is 'slots' places earlier.
                freed.wait(lock, [&] { return stopping || chunk < written + slots; });
                if (stopping) return;
                Slot& slot = ring[static_cast<std::size_t>(chunk % slots)];
                slot.text.swap(text);
                slot.chunk = chunk;
                // A failure travels in the slot like a text, so it surfaces on the calling thread
                // after the earlier chunks are written.
                slot.failure = failure;
            }
            ready.notify_all();
            if (failure) return;
        }
    };

    std::vector<std::jthread> threads;
    try {
        threads.reserve(helpers);
        for (unsigned builder = 1; builder <= helpers; ++builder) threads.emplace_back(work, builder);
        // The calling thread builds too whenever the chunk it is to write next is not ready.
        std::string own;
        for (std::int64_t chunk = 0; chunk < chunks; ++chunk) {
            Slot& slot = ring[static_cast<std::size_t>(chunk % slots)];
            for (std::unique_lock lock(mutex); slot.chunk != chunk;) {
                // The second test keeps this thread from claiming a chunk whose slot is still
                // taken: it could not wait for room, being the only one that advances 'written'.
                if (claimed < chunks && claimed < written + slots) {
                    const std::int64_t mine = claimed++;
                    lock.unlock();
                    own.clear();
                    const auto [begin, end] = rangeOf(mine);
                    build(0, own, begin, end);
                    lock.lock();
                    Slot& target = ring[static_cast<std::size_t>(mine % slots)];
                    target.text.swap(own);
                    target.chunk = mine;
                    continue;
                }
                ready.wait(lock);
            }
            // No lock is needed here: builders leave this slot alone until 'written' moves on.
            if (slot.failure) std::rethrow_exception(slot.failure);
            if (chunk + 1 == chunks) slot.text += suffix;
            write(slot.text);
            {
                const std::lock_guard lock(mutex);
                slot.chunk = -1;
                ++written;
            }
            freed.notify_all();
        }
    } catch (...) {
        {
            const std::lock_guard lock(mutex);
            // Must be set before the join, or helpers waiting for a free slot would never return.
            stopping = true;
        }
        freed.notify_all();
        threads.clear();  // joins
        throw;
    }
    threads.clear();
}

}  // namespace tessel::exporting
