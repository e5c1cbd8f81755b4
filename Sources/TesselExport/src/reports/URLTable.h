// URLTable: rows by their URL text through one flat hash table (internal to the reports).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <TesselStore/ByteKeyTable.h>
#include <TesselStore/URLTypes.h>

namespace tessel::exporting {

// The rows of an index by URL text, found through one flat hash table. A node-based map of
// strings, with every page's alternates kept as strings beside it, spread 100,000 pages over
// tens of megabytes, so each lookup and each scan of a target's alternates for the return link
// missed the cache and the analysis grew about twice as fast as the rows.
class URLTable {
public:
    explicit URLTable(std::size_t count) {
        pages_.reserve(count);
        slots_.reserve(count);
    }

    // The slot of `url`, made when new; a later row with the same text takes the slot over.
    std::int32_t add(std::string_view url, store::URLID row) {
        const std::uint64_t hash = std::hash<std::string_view>{}(url);
        if (const std::int32_t slot = find(url, hash); slot >= 0) {
            pages_[static_cast<std::size_t>(slot)].row = row;
            return slot;
        }
        const auto slot = static_cast<std::int32_t>(pages_.size());
        pages_.push_back({std::string(url), row, slots_.find({0, hash})});
        slots_.assign({0, hash}, slot);
        return slot;
    }

    // The slot of `url`, or -1 outside the index.
    std::int32_t find(std::string_view url) const { return find(url, std::hash<std::string_view>{}(url)); }

    std::size_t size() const noexcept { return pages_.size(); }
    std::string_view url(std::int32_t slot) const { return page(slot).url; }
    store::URLID row(std::int32_t slot) const { return page(slot).row; }

private:
    // A string per page: one buffer of every text measured slower from 100,000 rows on, as a
    // large block is fresh memory faulted in page by page where small strings reuse freed ones.
    struct Page {
        std::string url;
        store::URLID row;
        std::int32_t next = -1;  // the previous slot with the same hash
    };

    const Page& page(std::int32_t slot) const { return pages_[static_cast<std::size_t>(slot)]; }
    std::int32_t find(std::string_view url, std::uint64_t hash) const {
        for (std::int32_t slot = slots_.find({0, hash}); slot >= 0; slot = page(slot).next) {
            if (page(slot).url == url) return slot;
        }
        return -1;
    }

    std::vector<Page> pages_;
    store::ByteKeyTable::SlotMap slots_;
};

}  // namespace tessel::exporting
