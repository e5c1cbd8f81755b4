/*
 * Filters, searches and sorts row indexes over the columns of a URL store. Filters and search both
 * hand a per-row test to `keepIf`, which checks each id and keeps the index's order. Sorting first
 * turns the chosen column into a `SortJob`, which `sorted` runs at once and `sortedDetached` runs
 * on another thread. The loss filter and the single-row loss lookup share one cascade, so they
 * agree on every row.
 */
#include "TesselStore/URLStoreSelection.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <TesselCore/Text.h>
#include "TesselStore/ContentPages.h"
#include "TesselStore/RadixSort.h"
#include "TesselStore/SortJob.h"

namespace tessel::store {

// Number of 8-byte chunks a text sort orders by radix before it compares the remaining ties; 2
// covers the first 16 bytes and 0 skips the radix phase. It is read when a text job is created, so
// a later change leaves existing jobs alone.
std::atomic<std::ptrdiff_t> URLStore::textSortChunks{2};

namespace {

[[noreturn]] void throwNotARow(std::uint32_t id, std::int64_t count) {
    throw std::out_of_range("row id " + std::to_string(id) + " is not a row of the store (" + std::to_string(count) +
                            " rows)");
}

// Keeps the ids of `index` for which `keep(id)` holds, in their order; every id is checked
// against the row count first.
template <class Keep>
RowIndex keepIf(const RowIndex& index, std::int64_t count, Keep keep) {
    const std::span<const std::uint32_t> ids = index.span();
    std::vector<std::uint32_t> result;
    // Only a starting guess of one kept row in eight; the vector grows when more rows pass.
    result.reserve(ids.size() / 8);
    const auto rows = static_cast<std::uint64_t>(count);
    for (const std::uint32_t id : ids) {
        // The check has to come before `keep`, because the tests index raw column pointers with
        // the id.
        if (id >= rows) throwNotARow(id, count);
        if (keep(id)) result.push_back(id);
    }
    return RowIndex(std::move(result));
}

constexpr bool has(URLFlags flags, URLFlags member) noexcept { return flags.contains(member); }

// The cascade of loss classes for one row's values.
constexpr int lossClass(URLFlags flags, std::int16_t status, std::uint32_t canonical, std::uint32_t self) noexcept {
    // The first matching rule wins, so a non-HTML row with status 404 is class 0, not 1. The
    // numbers serve as positions in `allIndexabilityLosses` and are compared with the numeric
    // value of the loss in `filtered`, so all three must keep the same order.
    if (!has(flags, URLFlags::isHTML)) return 0;
    if (status != 200) return 1;
    // Another site's page is none of the site's indexable pages, whatever it answered.
    if (has(flags, URLFlags::noindex) || has(flags, URLFlags::external)) return 2;
    // A page that names itself as canonical loses nothing, just like one that names none.
    if (canonical != URLID::none.rawValue && canonical != self) return 3;
    // Negative means no loss; it must stay different from every loss number, or the loss filter
    // would pick up indexable rows.
    return -1;
}

// ASCII capitals fold to small letters; every other byte stays as it is.
constexpr std::array<std::uint8_t, 256> kAsciiFold = [] {
    std::array<std::uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = static_cast<std::uint8_t>(b >= 'A' && b <= 'Z' ? b + 32 : b);
    return t;
}();

// The needle at `at`, ASCII capitals of the haystack folded; `available` bytes may be read.
inline bool matchesAt(const std::uint8_t* at, std::size_t available, const std::uint8_t* needle,
                      std::size_t needleLength) noexcept {
    // The scalar path starts at 1 because callers have already matched the first byte.
    std::size_t k = 1;
#if defined(__SSE2__)
    // Sixteen bytes at a time while they lie inside the field.
    k = 0;
    // Needs `available` >= `needleLength`, or the unsigned subtraction would wrap. A full block of
    // needle bytes is always readable then; a shorter tail uses a block only if 16 field bytes
    // remain. With a 20-byte needle and 30 available, one block runs, then 14 bytes remain and the
    // scalar loop below checks the last 4.
    while (needleLength - k >= 16 || (k < needleLength && available - k >= 16)) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k));
        // The comparison is signed, so bytes from 0x80 up count as negative, fail the lower bound
        // and are left unfolded.
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(b, _mm_set1_epi8('A' - 1)),
                                            _mm_cmpgt_epi8(_mm_set1_epi8('Z' + 1), b));
        const __m128i folded = _mm_add_epi8(b, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
        const std::size_t width = std::min<std::size_t>(16, needleLength - k);
        __m128i want;
        if (width == 16) {
            want = _mm_loadu_si128(reinterpret_cast<const __m128i*>(needle + k));
        } else {
            alignas(16) std::uint8_t tail[16] = {};
            // Copying the tail avoids reading past the end of the needle.
            std::memcpy(tail, needle + k, width);
            want = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
        }
        const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, want)));
        // Only the needle's own bytes have to match: a width of 4 requires the mask 0xF, and the
        // padding is ignored.
        const unsigned required = width == 16 ? 0xFFFFu : (1u << width) - 1u;
        if ((equal & required) != required) return false;
        k += width;
    }
#else
    (void)available;
#endif
    while (k < needleLength && kAsciiFold[at[k]] == needle[k]) ++k;
    // Reaching the full length means no byte differed; if the blocks covered the whole needle, the
    // loop above does nothing.
    return k == needleLength;
}

// Every start position from the first to the last that leaves room for the needle, left to
// right. Sixteen positions at a time preselect the starts whose first byte can match (the
// byte with 0x20 set, when the needle starts with a small letter, which also lets a few
// non-letters through; the exact test decides).
bool containsFolded(const std::uint8_t* hay, std::size_t hayLength, const std::uint8_t* needle,
                    std::size_t needleLength) noexcept {
    // Also keeps the subtraction for `last` from wrapping.
    if (hayLength < needleLength) return false;
    // The needle must not be empty; `search` returns before calling with one.
    const std::uint8_t first = needle[0];
    // The last start that still fits: a 10-byte field and a 3-byte needle give 7, so there are
    // eight starts.
    const std::size_t last = hayLength - needleLength;
    std::size_t p = 0;
#if defined(__SSE2__)
    // The first two needle bytes preselect; with a one-byte needle the first byte twice.
    const std::uint8_t second = needleLength > 1 ? needle[1] : first;
    const std::size_t secondAt = needleLength > 1 ? 1 : 0;
    auto isLetter = [](std::uint8_t b) { return b >= 'a' && b <= 'z'; };
    const __m128i wanted0 = _mm_set1_epi8(static_cast<char>(first));
    const __m128i wanted1 = _mm_set1_epi8(static_cast<char>(second));
    // Setting bit 0x20 maps a capital onto its small letter, so one comparison covers both cases.
    // When the needle byte is not a small letter, the mask is 0 and the field byte must be equal
    // as it stands.
    const __m128i caseBit0 = _mm_set1_epi8(isLetter(first) ? 0x20 : 0);
    const __m128i caseBit1 = _mm_set1_epi8(isLetter(second) ? 0x20 : 0);
    const auto block = [&](std::size_t from) {
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + from));
        // Loads the same 16 starts shifted by one byte, so each lane tests the second needle byte
        // for the start in the same lane of `b0`.
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + from + secondAt));
        const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(b0, caseBit0), wanted0),
                                          _mm_cmpeq_epi8(_mm_or_si128(b1, caseBit1), wanted1));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        while (mask != 0) {
            // Bit i stands for start `from` + i, and the lowest set bit is the leftmost candidate.
            const std::size_t at = from + static_cast<std::size_t>(__builtin_ctz(mask));
            // Clears the lowest set bit, so the loop runs once per candidate.
            mask &= mask - 1;
            if (kAsciiFold[hay[at]] == first && matchesAt(hay + at, hayLength - at, needle, needleLength)) return true;
        }
        return false;
    };
    // Blocks of 16 start positions; every byte read (start + 15 + secondAt <= last + secondAt)
    // lies inside the field, since secondAt < needleLength.
    if (last + 1 >= 16) {
        // `last` + 1 is the number of starts. With `last` = 20 there are 21: the loop tests starts
        // 0 to 15, then the final block begins at 5 and covers 5 to 20.
        for (; p + 16 <= last + 1; p += 16) {
            if (block(p)) return true;
        }
        // The last, overlapping block covers the remaining starts; earlier starts it tries
        // again did not match.
        return p <= last && block(last + 1 - 16);
    }
#endif
    // With SSE2 this handles fields with fewer than 16 starts; without it, every start is tested
    // here.
    for (; p <= last; ++p) {
        if (kAsciiFold[hay[p]] == first && matchesAt(hay + p, hayLength - p, needle, needleLength)) return true;
    }
    return false;
}

}  // namespace

std::string_view rawValue(URLStore::IndexabilityLoss loss) noexcept {
    switch (loss) {
        case URLStore::IndexabilityLoss::notHTML: return "notHTML";
        case URLStore::IndexabilityLoss::notOK: return "notOK";
        case URLStore::IndexabilityLoss::noindex: return "noindex";
        case URLStore::IndexabilityLoss::canonicalisedElsewhere: return "canonicalisedElsewhere";
    }
    return {};
}

std::optional<URLStore::IndexabilityLoss> indexabilityLossFromRaw(std::string_view raw) noexcept {
    // Compares with the output of `rawValue` itself, so both directions use one set of names. The
    // match is exact, including case.
    for (const auto loss : allIndexabilityLosses) {
        if (rawValue(loss) == raw) return loss;
    }
    return std::nullopt;
}

URLStore::Filter URLStore::Filter::status(std::int16_t lower, std::int16_t upper) {
    // Both bounds are inclusive, so equal bounds select a single code. Refusing a reversed pair
    // here avoids a filter that could match nothing.
    if (lower > upper) {
        throw std::invalid_argument("status filter: lower bound " + std::to_string(lower) + " above upper bound " +
                                    std::to_string(upper));
    }
    Filter f(Kind::status);
    f.lower_ = lower;
    f.upper_ = upper;
    return f;
}

std::optional<URLStore::IndexabilityLoss> indexabilityLoss(const URLStore& store, URLID id) {
    // The check comes first because the columns are indexed directly with the id.
    if (id.rawValue >= static_cast<std::uint64_t>(store.count())) throwNotARow(id.rawValue, store.count());
    const int c = lossClass(store.flags()[id.rawValue], store.statusCode()[id.rawValue],
                            store.canonical()[id.rawValue].rawValue, id.rawValue);
    if (c < 0) return std::nullopt;
    // The class number is used directly as a position, which relies on the array following the
    // order of the cascade.
    return allIndexabilityLosses[static_cast<std::size_t>(c)];
}

std::string_view label(URLStore::SortColumn column) noexcept {
    switch (column) {
        case URLStore::SortColumn::url: return "URL";
        case URLStore::SortColumn::title: return "Titel";
        case URLStore::SortColumn::metaKeywords: return "Meta Keywords";
        case URLStore::SortColumn::status: return "Status";
        case URLStore::SortColumn::depth: return "Tiefe";
        case URLStore::SortColumn::responseTime: return "Antwortzeit";
        case URLStore::SortColumn::contentLength: return "Größe";
        case URLStore::SortColumn::wordCount: return "Wörter";
        case URLStore::SortColumn::inlinks: return "Inlinks";
        case URLStore::SortColumn::simhash: return "Fingerprint";
    }
    return {};
}

RowIndex URLStore::filtered(const RowIndex& index, const Filter& filter) const {
    using K = Filter::Kind;
    // Each case below fetches its column pointers once and passes a test that reads them by id.
    // This relies on every column holding at least `count_` entries, since `keepIf` checks ids
    // only against that count.
    const std::int64_t n = count_;
    switch (filter.kind()) {
        case K::all:
            // The index is returned as it is, so unlike in the other cases its ids are not checked
            // against the store.
            return index;
        case K::status: {
            const std::int16_t* s = columns_.statusCode.data();
            const std::int16_t lo = filter.statusLower(), hi = filter.statusUpper();
            return keepIf(index, n, [&](std::uint32_t id) { return s[id] >= lo && s[id] <= hi; });
        }
        case K::clientErrors: {
            const std::int16_t* s = columns_.statusCode.data();
            return keepIf(index, n, [&](std::uint32_t id) { return s[id] >= 400 && s[id] <= 499; });
        }
        case K::serverErrors: {
            const std::int16_t* s = columns_.statusCode.data();
            // There is no upper limit, so a status of 600 would count here too.
            return keepIf(index, n, [&](std::uint32_t id) { return s[id] >= 500; });
        }
        case K::redirects: {
            const std::int16_t* s = columns_.statusCode.data();
            return keepIf(index, n, [&](std::uint32_t id) { return s[id] >= 300 && s[id] <= 399; });
        }
        case K::indexableHTML: {
            const URLFlags* f = columns_.flags.data();
            const std::int16_t* s = columns_.statusCode.data();
            return keepIf(index, n, [&](std::uint32_t id) { return isIndexablePage(f[id], s[id]); });
        }
        case K::noindex: {
            const URLFlags* f = columns_.flags.data();
            return keepIf(index, n, [&](std::uint32_t id) { return has(f[id], URLFlags::noindex); });
        }
        case K::deeperThan: {
            const std::uint8_t* d = columns_.depth.data();
            const std::uint8_t limit = filter.depthValue();
            // Strictly deeper: a limit of 3 keeps rows from depth 4 on.
            return keepIf(index, n, [&](std::uint32_t id) { return d[id] > limit; });
        }
        case K::slowerThan: {
            const std::uint32_t* t = columns_.responseTimeMS.data();
            const std::uint32_t limit = filter.milliseconds();
            // Strictly slower: a row that took exactly the limit is dropped.
            return keepIf(index, n, [&](std::uint32_t id) { return t[id] > limit; });
        }
        case K::missingTitle: {
            const std::uint16_t* len = columns_.titleLength.data();
            const URLFlags* f = columns_.flags.data();
            const std::int16_t* s = columns_.statusCode.data();
            // The length is tested first, so the content-page check runs only for rows without a
            // title.
            return keepIf(index, n, [&](std::uint32_t id) { return len[id] == 0 && isContentPage(f[id], s[id]); });
        }
        case K::missingMetaKeywords: {
            const std::uint16_t* len = columns_.keywordsLength.data();
            const URLFlags* f = columns_.flags.data();
            const std::int16_t* s = columns_.statusCode.data();
            return keepIf(index, n, [&](std::uint32_t id) { return len[id] == 0 && isContentPage(f[id], s[id]); });
        }
        case K::orphans: {
            const std::uint32_t* in = columns_.inlinks.data();
            const std::uint8_t* d = columns_.depth.data();
            // Rows at depth 0 are left out even when nothing links to them.
            return keepIf(index, n, [&](std::uint32_t id) { return in[id] == 0 && d[id] != 0; });
        }
        case K::canonicalisedElsewhere: {
            const URLID* c = columns_.canonical.data();
            return keepIf(index, n, [&](std::uint32_t id) {
                // Flags and status play no part here. An HTML row with status 404 and a foreign
                // canonical is kept, while the loss cascade classes it as `notOK`.
                return c[id] != URLID::none && c[id].rawValue != id;
            });
        }
        case K::depth: {
            const std::uint8_t* d = columns_.depth.data();
            const std::uint8_t wanted = filter.depthValue();
            return keepIf(index, n, [&](std::uint32_t id) { return d[id] == wanted; });
        }
        case K::plainHTTP: {
            const URLFlags* f = columns_.flags.data();
            return keepIf(index, n, [&](std::uint32_t id) { return has(f[id], URLFlags::plainHTTP); });
        }
        case K::rendered: {
            const URLFlags* f = columns_.flags.data();
            return keepIf(index, n, [&](std::uint32_t id) { return has(f[id], URLFlags::rendered); });
        }
        case K::indexabilityLoss: {
            const URLFlags* f = columns_.flags.data();
            const std::int16_t* s = columns_.statusCode.data();
            const URLID* c = columns_.canonical.data();
            // Relies on the numeric values of the losses matching the class numbers; indexable
            // rows give -1 and so never match.
            const int wanted = static_cast<int>(filter.loss());
            return keepIf(index, n, [&](std::uint32_t id) {
                return lossClass(f[id], s[id], c[id].rawValue, id) == wanted;
            });
        }
        case K::statusOther: {
            const std::int16_t* s = columns_.statusCode.data();
            // Takes everything below 200, including zero and negative values.
            return keepIf(index, n, [&](std::uint32_t id) { return s[id] < 200; });
        }
    }
    // A kind without a case leaves the index unfiltered.
    return index;
}

RowIndex URLStore::search(const RowIndex& index, std::string_view needle) const {
    // The needle is lowered once here, while the fields are folded byte by byte during matching.
    const std::string lowered = core::text::lowercased(needle);
    // An empty needle keeps every row, and returning here also meets the matcher's need for at
    // least one byte.
    if (lowered.empty()) return index;
    const auto* nd = reinterpret_cast<const std::uint8_t*>(lowered.data());
    const std::size_t nl = lowered.size();
    const std::uint8_t* blob = blob_.data();
    const std::size_t blobSize = blob_.size();
    const std::uint32_t* pathOff = columns_.pathOffset.data();
    const std::uint16_t* pathLen = columns_.pathLength.data();
    const std::uint32_t* titleOff = columns_.titleOffset.data();
    const std::uint16_t* titleLen = columns_.titleLength.data();
    // A pair past the blob (never one the store wrote) reads as far as the blob goes.
    auto field = [&](std::uint32_t off, std::uint16_t len, std::size_t& length) -> const std::uint8_t* {
        if (off >= blobSize) {
            length = 0;
            return blob;
        }
        // With a 100-byte blob, offset 90 and length 20 give 10 readable bytes.
        length = std::min<std::size_t>(len, blobSize - off);
        return blob + off;
    };
    return keepIf(index, count_, [&](std::uint32_t id) {
        std::size_t length = 0;
        const std::uint8_t* p = field(pathOff[id], pathLen[id], length);
        // Path and title are searched separately, so a match cannot span the two; the title is
        // read only when the path does not match.
        if (containsFolded(p, length, nd, nl)) return true;
        const std::uint8_t* t = field(titleOff[id], titleLen[id], length);
        return containsFolded(t, length, nd, nl);
    });
}

SortJob URLStore::sortJob(const RowIndex& index, SortColumn column, bool ascending) const {
    const std::span<const std::uint32_t> ids = index.span();
    const auto rows = static_cast<std::uint64_t>(count_);
    // All ids are checked before any key is built, because the key loops below read the columns
    // through raw pointers.
    for (const std::uint32_t id : ids) {
        if (id >= rows) throwNotARow(id, count_);
    }
    std::vector<std::uint32_t> rowIds(ids.begin(), ids.end());

    // Builds a job with one 32-bit key per row, in the order of the ids. It moves `rowIds` away,
    // as `text` does, so only one of them may run per call; every case below returns right after
    // its use.
    auto narrow = [&](auto key) {
        std::vector<std::uint32_t> keys(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) keys[i] = key(ids[i]);
        return SortJob(SortJob::Narrow{std::move(keys)}, std::move(rowIds), ascending);
    };
    auto text = [&](const detail::GrowableColumn<std::uint32_t>& offsets,
                    const detail::GrowableColumn<std::uint16_t>& lengths) {
        return SortJob(SortJob::Text{blob_.view(), offsets.view(), lengths.view(), textSortChunks.load()},
                       std::move(rowIds), ascending);
    };

    switch (column) {
        case SortColumn::url: return text(columns_.pathOffset, columns_.pathLength);
        case SortColumn::title: return text(columns_.titleOffset, columns_.titleLength);
        case SortColumn::metaKeywords: return text(columns_.keywordsOffset, columns_.keywordsLength);
        case SortColumn::status: {
            const std::int16_t* s = columns_.statusCode.data();
            // The keys are sorted as unsigned numbers, so the signed range is shifted up to start
            // at 0: -32768 becomes 0, 0 becomes 32768 and 200 becomes 32968.
            return narrow([&](std::uint32_t id) { return static_cast<std::uint32_t>(std::int32_t{s[id]} + 32'768); });
        }
        case SortColumn::depth: {
            const std::uint8_t* d = columns_.depth.data();
            return narrow([&](std::uint32_t id) { return std::uint32_t{d[id]}; });
        }
        case SortColumn::responseTime: {
            const std::uint32_t* t = columns_.responseTimeMS.data();
            return narrow([&](std::uint32_t id) { return t[id]; });
        }
        case SortColumn::contentLength: {
            const std::int32_t* c = columns_.contentLength.data();
            // Flipping the sign bit gives signed values the same order as unsigned keys: -1
            // becomes 0x7FFFFFFF and 0 becomes 0x80000000, so negatives sort first.
            return narrow([&](std::uint32_t id) { return static_cast<std::uint32_t>(c[id]) ^ 0x8000'0000u; });
        }
        case SortColumn::wordCount: {
            const std::uint32_t* w = columns_.wordCount.data();
            return narrow([&](std::uint32_t id) { return w[id]; });
        }
        case SortColumn::inlinks: {
            const std::uint32_t* in = columns_.inlinks.data();
            return narrow([&](std::uint32_t id) { return in[id]; });
        }
        case SortColumn::simhash: {
            const std::uint64_t* h = columns_.simhash.data();
            // The fingerprint needs all 64 bits as its key, so this case cannot go through
            // `narrow`.
            std::vector<std::uint64_t> keys(ids.size());
            for (std::size_t i = 0; i < ids.size(); ++i) keys[i] = h[ids[i]];
            return SortJob(SortJob::Wide{std::move(keys)}, std::move(rowIds), ascending);
        }
    }
    // Reached only by a column value that has no case above.
    throw std::invalid_argument("sortJob: unknown sort column");
}

// Runs on the calling thread. A descending sort is the ascending result reversed, so rows with
// equal keys come out in the reverse of their index order.
RowIndex URLStore::sorted(const RowIndex& index, SortColumn column, bool ascending) const {
    return sortJob(index, column, ascending).run();
}

std::future<RowIndex> sortedDetached(const URLStore& store, const RowIndex& index, URLStore::SortColumn column,
                                     bool ascending) {
    // The job is built on the calling thread before the new one starts, so an invalid id or column
    // throws from this call, while an exception inside `run` arrives through the future's `get`.
    // The future comes from `std::async`, so destroying it unread waits for the sort to finish.
    return std::async(std::launch::async, [job = store.sortJob(index, column, ascending)] { return job.run(); });
}

}  // namespace tessel::store
