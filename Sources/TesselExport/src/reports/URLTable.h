// URLTable: rows by their URL text through one flat hash table (internal to the reports).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <TesselStore/ByteKeyTable.h>
#include <TesselStore/URLStore.h>
#include <TesselStore/URLTypes.h>

namespace tessel::exporting {

// The rows of an index by URL text, found through one flat hash table. A node-based map of
// strings, with every page's alternates kept as strings beside it, spread 100,000 pages over
// tens of megabytes, so each lookup and each scan of a target's alternates for the return link
// missed the cache and the analysis grew about twice as fast as the rows. The table keeps no
// texts either: a slot whose hash matches is checked against its row's URL made from the store
// (the rows of one slot share their text), so 100,000 pages take 8 bytes each and no fresh
// memory for strings. Not for concurrent use (one text buffer is reused).
class URLTable {
public:
    URLTable(const store::URLStore& store, std::size_t count) : store_(store) {
        pages_.reserve(count);
        slots_.reserve(count);
    }

    // The slot of `url`, made when new; a later row with the same text takes the slot over.
    std::int32_t add(std::string_view url, store::URLID row) {
        const std::uint64_t hash = std::hash<std::string_view>{}(url);
        // One look-up of the hash for both the search and the new slot's chain: past the
        // caches each look-up is a miss.
        const std::int32_t head = slots_.find({0, hash});
        if (const std::int32_t slot = inChain(head, url); slot >= 0) {
            pages_[static_cast<std::size_t>(slot)].row = row;
            return slot;
        }
        const auto slot = static_cast<std::int32_t>(pages_.size());
        pages_.push_back({row, head});
        slots_.assign({0, hash}, slot);
        return slot;
    }

    // The slot of `url`, or -1 outside the index.
    std::int32_t find(std::string_view url) const {
        return inChain(slots_.find({0, std::hash<std::string_view>{}(url)}), url);
    }

    std::size_t size() const noexcept { return pages_.size(); }
    store::URLID row(std::int32_t slot) const { return page(slot).row; }
    // The slot's URL text; valid until the next call on this table.
    std::string_view url(std::int32_t slot) const {
        text_.clear();
        store_.appendAbsoluteString(text_, page(slot).row);
        return text_;
    }

private:
    struct Page {
        store::URLID row;
        std::int32_t next = -1;  // the previous slot with the same hash
    };

    const Page& page(std::int32_t slot) const { return pages_[static_cast<std::size_t>(slot)]; }
    std::int32_t inChain(std::int32_t slot, std::string_view url) const {
        for (; slot >= 0; slot = page(slot).next) {
            if (this->url(slot) == url) return slot;
        }
        return -1;
    }

    const store::URLStore& store_;
    std::vector<Page> pages_;
    store::ByteKeyTable::SlotMap slots_;
    mutable std::string text_;
};

}  // namespace tessel::exporting
