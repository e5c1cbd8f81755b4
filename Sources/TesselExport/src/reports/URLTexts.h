// URLTexts: the URL texts a report looks up (pages and the targets they name), resolved to rows
// of an index in one pass (internal to the reports).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>
#include <TesselStore/URLTypes.h>

namespace tessel::exporting {

// Every distinct text named gets an id; `resolve` then makes each index row's URL once, in
// index order, and gives each id the last row whose URL is its text. A table of every row's
// URL had one entry per row: past 100,000 rows it outgrew the caches, and each row's insertion
// and each target's look-up was a miss, so the hreflang reports grew about twice as fast as
// the rows. This table holds only the named texts (a tenth of the rows or so on a site with
// alternates), 8 bytes an entry, and the rows are read sequentially. Texts compare byte-exact.
class URLTexts {
public:
    explicit URLTexts(std::size_t expected) { grow(expected); }

    // The id of `url`, made when new: ids count from 0 in the order texts are first added.
    std::int32_t add(std::string_view url) {
        const std::uint64_t hash = std::hash<std::string_view>{}(url);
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

    // The id of `url`, or -1 when it was never added.
    std::int32_t find(std::string_view url) const { return find(url, std::hash<std::string_view>{}(url)); }

    // Every id's row: the last row of `index` whose URL is the id's text, none for a text no row
    // of the index has. Ids added later have no row until the next call.
    void resolve(const store::URLStore& store, const store::RowIndex& index) {
        resolve(store, index, [](std::size_t, std::string_view) {});
    }
    // The same, with each row's URL shown to `visit(position, url)` first, which may add it: a
    // caller that needs the ids of some rows' own URLs makes no URL twice.
    template <class Visit>
    void resolve(const store::URLStore& store, const store::RowIndex& index, Visit&& visit) {
        rows_.assign(hashes_.size(), store::URLID::none);
        // A row's path lies in the blob among its other texts, a cache line or more past the
        // last row's: the path a few rows ahead is asked for early, so its miss overlaps the
        // rows in between instead of stalling each one.
        constexpr std::size_t ahead = 8;
        const std::uint32_t* rows = index.begin();
        const auto count = static_cast<std::size_t>(index.count());
        std::string url;  // reused: its storage grows to the longest URL once
        for (std::size_t i = 0; i < count; ++i) {
            if (i + ahead < count) store.prefetchURLPath(store::URLID{rows[i + ahead]});
            const std::uint32_t row = rows[i];
            url.clear();
            store.appendAbsoluteString(url, store::URLID{row});
            visit(i, std::string_view(url));
            if (rows_.size() < hashes_.size()) rows_.resize(hashes_.size(), store::URLID::none);
            if (const std::int32_t id = find(url, std::hash<std::string_view>{}(url)); id >= 0) {
                rows_[static_cast<std::size_t>(id)] = store::URLID{row};
            }
        }
    }

    std::size_t size() const noexcept { return hashes_.size(); }
    store::URLID row(std::int32_t id) const { return rows_[static_cast<std::size_t>(id)]; }
    std::string_view text(std::int32_t id) const {
        const auto i = static_cast<std::size_t>(id);
        const std::size_t start = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(texts_).substr(start, ends_[i] - start);
    }

private:
    struct Entry {
        std::uint32_t tag = 0;  // the hash's low half: a text is compared only when it matches
        std::int32_t id = -1;   // -1: empty
    };

    std::size_t home(std::uint64_t hash) const noexcept {
        return static_cast<std::size_t>((hash * 0x9E37'79B9'7F4A'7C15ULL) >> shift_);
    }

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
};

}  // namespace tessel::exporting
