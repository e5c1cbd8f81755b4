// URLTexts: the URL texts a report looks up (pages and the targets they name), resolved to rows
// of an index in one pass (internal to the reports).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <TesselCore/Prefetch.h>
#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>
#include <TesselStore/URLTypes.h>
#include "reports/ReportCells.h"

namespace tessel::exporting {

// Every distinct text named gets an id; `resolve` then goes through the index rows in order,
// makes the URL of each row shaped like a target (see URLShapes) and gives each target id the
// last row whose URL is its text. A table of every row's
// URL had one entry per row: past 100,000 rows it outgrew the caches, and each row's insertion
// and each target's look-up was a miss, so the hreflang reports grew about twice as fast as
// the rows. This table holds only the named texts (a tenth of the rows or so on a site with
// alternates), 8 bytes an entry, and the rows are read sequentially. Texts compare byte-exact.
class URLTexts {
public:
    // The hash that places texts in the table; equal hashes only ask for a byte comparison, so a
    // weak one (the tests force collisions) changes no result.
    using Hash = std::uint64_t (*)(std::string_view) noexcept;
    static std::uint64_t standardHash(std::string_view text) noexcept { return std::hash<std::string_view>{}(text); }

    // The table exists from the start, so every look-up has slots to probe, texts added or not.
    explicit URLTexts(Hash hash = standardHash) : hash_(hash) { grow(0); }

    // Texts to add in one go; a `target` is one whose row `resolve` looks up: only targets need
    // rows, so the rows whose URLs can be none of them are passed over without making their
    // URLs. A text is stored once, where it is queued: the id of a text is the place of its
    // first queueing (ids are below size(), not every number below it is one). See addQueued.
    void queue(std::string_view url, bool target) {
        texts_.append(url);
        ends_.push_back(texts_.size());
        wanted_.push_back(target);
    }
    // Gives the queued texts their ids, in the order queued. The table is given room for all
    // first, and each text's hash is made a few texts ahead and its slot asked for then: past
    // the caches a look-up one by one waits for each slot in turn.
    std::vector<std::int32_t> addQueued() {
        const std::size_t first = added_;
        const std::size_t count = ends_.size() - first;
        grow(ends_.size());
        constexpr std::size_t ahead = 8;
        std::array<std::uint64_t, ahead> hashes{};
        const auto hashAhead = [&](std::size_t k) {
            hashes[k % ahead] = hash_(text(static_cast<std::int32_t>(first + k)));
            core::prefetch(&entries_[home(hashes[k % ahead])]);
        };
        for (std::size_t k = 0; k < std::min(ahead, count); ++k) hashAhead(k);
        std::vector<std::int32_t> ids(count);
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint64_t hash = hashes[k % ahead];
            if (k + ahead < count) hashAhead(k + ahead);
            const auto item = static_cast<std::int32_t>(first + k);
            const std::int32_t id = add(item, hash);
            ids[k] = id;
            if (id != item && wanted_[first + k]) {
                wanted_[static_cast<std::size_t>(id)] = true;
                wanted_[first + k] = false;  // not an id: never looked up
            }
        }
        added_ = ends_.size();
        return ids;
    }

    // The id of each of `count` texts (`textOf(k)` gives the k-th), -1 for a text not added;
    // adds none. A text that is only compared with the added ones (a page's own URL, when only
    // other texts are looked up by it) need not be stored. Hashed and asked for ahead as in
    // addQueued.
    template <class TextOf>
    std::vector<std::int32_t> idsOf(std::size_t count, TextOf textOf) const {
        std::vector<std::int32_t> ids(count, -1);
        constexpr std::size_t ahead = 8;
        std::array<std::uint64_t, ahead> hashes{};
        const auto hashAhead = [&](std::size_t k) {
            hashes[k % ahead] = hash_(textOf(k));
            core::prefetch(&entries_[home(hashes[k % ahead])]);
        };
        for (std::size_t k = 0; k < std::min(ahead, count); ++k) hashAhead(k);
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint64_t hash = hashes[k % ahead];
            if (k + ahead < count) hashAhead(k + ahead);
            ids[k] = find(textOf(k), hash);
        }
        return ids;
    }

    // Every target id's row: the last row of `index` whose URL is the id's text, none for a text
    // no row of the index has (and for ids never queued as a target). Ids added later have no
    // row until the next call.
    void resolve(const store::URLStore& store, const store::RowIndex& index) {
        rows_.assign(added_, store::URLID::none);
        const std::uint32_t* rows = index.begin();
        const auto count = static_cast<std::size_t>(index.count());
        // The positions whose URLs are made are found from the fixed columns in row order, a
        // window ahead of the one made: a list of them all took 8 bytes a row past a million.
        const URLShapes shapes(store, *this);
        constexpr std::size_t window = 32;  // a power of two beyond urlColumnsAhead
        static_assert(window > cells::urlColumnsAhead && window > cells::urlPathAhead);
        std::array<std::uint32_t, window> ahead{};
        std::size_t found = 0;  // positions found so far; ahead[n % window] holds the n-th
        std::size_t scanned = 0;
        const auto findUpTo = [&](std::size_t wanted) {
            while (found < wanted && scanned < count) {
                if (shapes.mayMatch(rows[scanned])) ahead[found++ % window] = static_cast<std::uint32_t>(scanned);
                ++scanned;
            }
        };
        // The rows made lie apart in the store: their URL parts are asked for a few rows ahead.
        // Each URL is looked up `lag` URLs after it is made, its slot asked for when it is made:
        // past the caches a look-up waits for its slot, which then arrives meanwhile. Looked up
        // in the order made, so the last row of a text still wins.
        constexpr std::size_t lag = 8;
        struct Made {
            std::string url;  // reused: its storage grows to the longest URL once
            std::uint64_t hash = 0;
            std::uint32_t row = 0;
        };
        std::array<Made, lag> ring;
        const auto lookUp = [&](const Made& made) {
            if (const std::int32_t id = find(made.url, made.hash); id >= 0 && isWanted(id)) {
                rows_[static_cast<std::size_t>(id)] = store::URLID{made.row};
            }
        };
        std::size_t m = 0;
        for (;; ++m) {
            findUpTo(m + cells::urlColumnsAhead + 1);
            if (m >= found) break;
            if (m + cells::urlColumnsAhead < found) {
                store.prefetchURLColumns(store::URLID{rows[ahead[(m + cells::urlColumnsAhead) % window]]});
            }
            if (m + cells::urlPathAhead < found) {
                store.prefetchURLPath(store::URLID{rows[ahead[(m + cells::urlPathAhead) % window]]});
            }
            Made& next = ring[m % lag];
            if (m >= lag) lookUp(next);
            next.row = rows[ahead[m % window]];
            next.url.clear();
            store.appendAbsoluteString(next.url, store::URLID{next.row});
            next.hash = hash_(next.url);
            core::prefetch(&entries_[home(next.hash)]);
        }
        for (std::size_t k = m > lag ? m - lag : 0; k < m; ++k) lookUp(ring[k % lag]);
    }

    std::size_t size() const noexcept { return added_; }
    store::URLID row(std::int32_t id) const { return rows_[static_cast<std::size_t>(id)]; }
    std::string_view text(std::int32_t id) const {
        const auto i = static_cast<std::size_t>(id);
        const std::size_t start = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(texts_).substr(start, ends_[i] - start);
    }

private:
    // The id of the text queued at `item`: that of an equal text added before, or `item`.
    std::int32_t add(std::int32_t item, std::uint64_t hash) {
        const std::string_view url = text(item);
        std::size_t at = home(hash);
        for (const auto tag = static_cast<std::uint32_t>(hash); entries_[at].id >= 0; at = (at + 1) & mask_) {
            if (entries_[at].tag == tag && text(entries_[at].id) == url) return entries_[at].id;
        }
        entries_[at] = {static_cast<std::uint32_t>(hash), item};
        return item;
    }

    bool isWanted(std::int32_t id) const noexcept {
        return static_cast<std::size_t>(id) < wanted_.size() && wanted_[static_cast<std::size_t>(id)];
    }

    // What a row's URL can be told by without making it: its scheme, host and length, all read
    // from the store's fixed columns in row order. The URL made of a row is "http" or "https",
    // "://", the host, ":" and the port when it is not 0, and the path; a text named as a
    // target gives a shape for every host of the store it starts with. A row whose shape no
    // target has cannot be any target, so its URL (a miss in the text blob per row, past the
    // caches) is not made. Ill-formed host or path bytes make the URL longer than its parts
    // (each bad sequence reads as U+FFFD), but such a URL holds U+FFFD, and with a target that
    // holds it every row is made.
    class URLShapes {
    public:
        URLShapes(const store::URLStore& store, const URLTexts& texts);
        // False only for a row whose URL is none of the targets.
        bool mayMatch(std::uint32_t row) const noexcept;

    private:
        static constexpr std::uint32_t noHost = 0xFFFF'FFFF;
        static std::uint64_t key(bool plain, std::uint32_t host, std::size_t length) noexcept {
            return (static_cast<std::uint64_t>(length) << 33) ^ (static_cast<std::uint64_t>(host) << 1) ^
                   (plain ? 1U : 0U);
        }
        std::size_t bit(std::uint64_t key) const noexcept {
            return static_cast<std::size_t>((key * 0x9E37'79B9'7F4A'7C15ULL) >> shift_);
        }
        void mark(std::uint64_t key) {
            const std::size_t b = bit(key);
            bits_[b / 64] |= std::uint64_t{1} << (b % 64);
        }

        bool all_ = true;
        std::vector<std::uint64_t> bits_;
        unsigned shift_ = 64;
        std::vector<std::uint32_t> hostLength_;  // per host id of the store's pool
        store::Column<store::URLFlags> flags_;
        store::Column<std::uint16_t> port_;
        store::Column<std::uint32_t> hostID_;
        store::Column<std::uint32_t> pathOffset_;
        store::Column<std::uint16_t> pathLength_;
        std::size_t blobSize_ = 0;
    };

    struct Entry {
        std::uint32_t tag = 0;  // the hash's low half: a text is compared only when it matches
        std::int32_t id = -1;   // -1: empty
    };

    std::size_t home(std::uint64_t hash) const noexcept {
        return static_cast<std::size_t>((hash * 0x9E37'79B9'7F4A'7C15ULL) >> shift_);
    }

    // The id of `url`, or -1 when it was never added.
    std::int32_t find(std::string_view url, std::uint64_t hash) const {
        const auto tag = static_cast<std::uint32_t>(hash);
        for (std::size_t at = home(hash); entries_[at].id >= 0; at = (at + 1) & mask_) {
            if (entries_[at].tag == tag && text(entries_[at].id) == url) return entries_[at].id;
        }
        return -1;
    }

    // Room for `count` texts at most three quarters full: probe runs stay short, and past a
    // million rows a table half full at most was 8 MB of fresh memory per report.
    void grow(std::size_t count) {
        std::size_t buckets = 16;
        unsigned bits = 4;
        while (buckets / 4 * 3 < count + 1) {
            buckets *= 2;
            ++bits;
        }
        if (buckets <= entries_.size()) return;
        std::vector<Entry> old(buckets, Entry{});
        old.swap(entries_);
        mask_ = buckets - 1;
        shift_ = 64 - bits;
        for (const Entry& entry : old) {
            if (entry.id < 0) continue;
            std::size_t at = home(hash_(text(entry.id)));
            while (entries_[at].id >= 0) at = (at + 1) & mask_;
            entries_[at] = entry;
        }
    }

    Hash hash_;
    std::vector<Entry> entries_;
    std::size_t mask_ = 0;
    unsigned shift_ = 64;
    std::string texts_;                // every queued text, one after another
    std::vector<std::size_t> ends_;    // per queued text: where it ends in texts_
    std::vector<bool> wanted_;         // per id: named as a target
    std::size_t added_ = 0;            // the queued texts given ids
    std::vector<store::URLID> rows_;   // per id, after resolve
};

}  // namespace tessel::exporting
