// URLTexts: the URL texts a report looks up (pages and the targets they name), resolved to rows
// of an index in one pass (internal to the reports).
#pragma once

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
    explicit URLTexts(std::size_t expected) { grow(expected); }

    // Texts to add in one go (ids count from 0 in the order texts are first added); a `target`
    // is one whose row `resolve` looks up: only targets need rows, so the rows whose URLs can be
    // none of them are passed over without making their URLs. See addQueued.
    void queue(std::string_view url, bool target) {
        queued_.append(url);
        queuedEnds_.push_back(queued_.size());
        queuedTargets_.push_back(target);
    }
    // Adds the queued texts in their order and gives their ids in that order. The hashes are
    // made first and the table is given room for all, so each text's slot can be asked for a
    // few texts ahead: past the caches a look-up one by one waits for each slot in turn.
    std::vector<std::int32_t> addQueued() {
        const std::size_t count = queuedEnds_.size();
        std::vector<std::uint64_t> hashes(count);
        for (std::size_t k = 0; k < count; ++k) hashes[k] = std::hash<std::string_view>{}(queuedText(k));
        grow(hashes_.size() + count);
        texts_.reserve(texts_.size() + queued_.size());
        hashes_.reserve(hashes_.size() + count);
        ends_.reserve(ends_.size() + count);
        constexpr std::size_t ahead = 8;
        std::vector<std::int32_t> ids(count);
        for (std::size_t k = 0; k < count; ++k) {
            if (k + ahead < count) core::prefetch(&entries_[home(hashes[k + ahead])]);
            ids[k] = add(queuedText(k), hashes[k]);
            if (queuedTargets_[k]) markTarget(ids[k]);
        }
        queued_.clear();
        queuedEnds_.clear();
        queuedTargets_.clear();
        return ids;
    }

    // Every target id's row: the last row of `index` whose URL is the id's text, none for a text
    // no row of the index has (and for ids never queued as a target). Ids added later have no
    // row until the next call.
    void resolve(const store::URLStore& store, const store::RowIndex& index) {
        rows_.assign(hashes_.size(), store::URLID::none);
        const std::uint32_t* rows = index.begin();
        const auto count = static_cast<std::size_t>(index.count());
        // The positions whose URLs are made, found from the fixed columns in row order first.
        const URLShapes shapes(store, *this);
        std::vector<std::size_t> made;
        for (std::size_t i = 0; i < count; ++i) {
            if (shapes.mayMatch(rows[i])) made.push_back(i);
        }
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
        for (std::size_t m = 0; m < made.size(); ++m) {
            cells::prefetchURLsAhead(store, made, m, [rows](std::size_t at) { return store::URLID{rows[at]}; });
            Made& next = ring[m % lag];
            if (m >= lag) lookUp(next);
            next.row = rows[made[m]];
            next.url.clear();
            store.appendAbsoluteString(next.url, store::URLID{next.row});
            next.hash = std::hash<std::string_view>{}(next.url);
            core::prefetch(&entries_[home(next.hash)]);
        }
        for (std::size_t m = made.size() > lag ? made.size() - lag : 0; m < made.size(); ++m) lookUp(ring[m % lag]);
    }

    std::size_t size() const noexcept { return hashes_.size(); }
    store::URLID row(std::int32_t id) const { return rows_[static_cast<std::size_t>(id)]; }
    std::string_view text(std::int32_t id) const {
        const auto i = static_cast<std::size_t>(id);
        const std::size_t start = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(texts_).substr(start, ends_[i] - start);
    }

private:
    std::string_view queuedText(std::size_t k) const {
        const std::size_t start = k == 0 ? 0 : queuedEnds_[k - 1];
        return std::string_view(queued_).substr(start, queuedEnds_[k] - start);
    }
    void markTarget(std::int32_t id) {
        if (wanted_.size() < hashes_.size()) wanted_.resize(hashes_.size(), false);
        wanted_[static_cast<std::size_t>(id)] = true;
    }
    // The id of `url`, made when new: ids count from 0 in the order texts are first added.
    std::int32_t add(std::string_view url, std::uint64_t hash) {
        std::size_t at = home(hash);
        for (const auto tag = static_cast<std::uint32_t>(hash); entries_[at].id >= 0; at = (at + 1) & mask_) {
            if (entries_[at].tag == tag && text(entries_[at].id) == url) return entries_[at].id;
        }
        const auto id = static_cast<std::int32_t>(hashes_.size());
        hashes_.push_back(hash);
        texts_.append(url);
        ends_.push_back(texts_.size());
        entries_[at] = {static_cast<std::uint32_t>(hash), id};
        if (hashes_.size() * 2 > entries_.size()) grow(hashes_.size());
        return id;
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

    // Room for `count` texts at most half full, so probe runs stay short.
    void grow(std::size_t count) {
        std::size_t buckets = 16;
        unsigned bits = 4;
        while (buckets / 2 < count + 1) {
            buckets *= 2;
            ++bits;
        }
        if (buckets <= entries_.size()) return;
        entries_.assign(buckets, Entry{});
        mask_ = buckets - 1;
        shift_ = 64 - bits;
        for (std::size_t id = 0; id < hashes_.size(); ++id) {
            std::size_t at = home(hashes_[id]);
            while (entries_[at].id >= 0) at = (at + 1) & mask_;
            entries_[at] = {static_cast<std::uint32_t>(hashes_[id]), static_cast<std::int32_t>(id)};
        }
    }

    std::vector<Entry> entries_;
    std::size_t mask_ = 0;
    unsigned shift_ = 64;
    std::vector<std::uint64_t> hashes_;  // per id
    std::string texts_;                  // every id's text, one after another
    std::vector<std::size_t> ends_;      // per id: where its text ends in texts_
    std::vector<store::URLID> rows_;     // per id, after resolve
    std::vector<bool> wanted_;           // per id: named as a target
    std::string queued_;                 // texts queued for addQueued, one after another
    std::vector<std::size_t> queuedEnds_;
    std::vector<bool> queuedTargets_;
};

}  // namespace tessel::exporting
