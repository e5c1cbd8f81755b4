// Sort columns, sort jobs, the text sort and the radix sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "TesselStore/RadixSort.h"
#include "TesselStore/RowIndex.h"
#include "TesselStore/SortJob.h"
#include "TesselStore/URLStore.h"
#include "TesselStore/URLStoreSelection.h"

namespace tessel::store {
namespace {

using Col = URLStore::SortColumn;

// Takes its argument by value, so the caller can still compare against the ascending order after
// deriving the descending one from it.
std::vector<std::uint32_t> reversed(std::vector<std::uint32_t> v) {
    std::reverse(v.begin(), v.end());
    return v;
}

// Builds a store whose row ids equal the loop index, which is what lets the tests write expected
// orders as plain numbers. The default host and path are set before `fill` runs, so `fill` can
// replace them, and the row is appended only once it is complete.
template <class Fill>
URLStore storeOf(std::size_t rows, Fill fill) {
    URLStore store;
    for (std::size_t i = 0; i < rows; ++i) {
        URLStore::Incoming r;
        r.host = "www.example.com";
        r.path = "/" + std::to_string(i);
        fill(i, r);
        store.append(r);
    }
    return store;
}

// Sorts every row, starting from ascending ids. Rows with equal keys therefore come out by rising
// id when ascending and by falling id when descending.
std::vector<std::uint32_t> sortedIds(const URLStore& store, Col column, bool ascending) {
    return store.sorted(RowIndex::identityUpTo(store.count()), column, ascending).ids();
}

TEST(SortColumnTest, Labels) {
    const std::vector<std::string> labels = {"URL",         "Titel", "Meta Keywords", "Status",  "Tiefe",
                                             "Antwortzeit", "Größe", "Wörter",        "Inlinks", "Fingerprint"};
    // Stops the test on a size mismatch, since the loop below indexes both lists with the same i.
    // The pairing by position also fixes the order of `allSortColumns`.
    ASSERT_EQ(allSortColumns.size(), labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(label(allSortColumns[i]), labels[i]);
}

TEST(SortJobTest, SignedNumbersSortInSignedOrder) {
    // Compared as raw 16-bit patterns, -1 would be 0xFFFF and -32768 would be 0x8000, so both
    // would land after 32767. Signed order needs row 4 (-32768) first, then row 2 (-1), then row 1
    // (0).
    const std::vector<std::int16_t> statuses = {301, 0, -1, 200, -32768, 32767};
    const URLStore a = storeOf(statuses.size(), [&](std::size_t i, URLStore::Incoming& r) { r.statusCode = statuses[i]; });
    EXPECT_EQ(sortedIds(a, Col::status, true), (std::vector<std::uint32_t>{4, 2, 1, 3, 0, 5}));
    EXPECT_EQ(sortedIds(a, Col::status, false), (std::vector<std::uint32_t>{5, 0, 3, 1, 2, 4}));

    // The same check at 32 bits, with both ends of the range: the minimum in row 3 comes first and
    // the maximum in row 0 last.
    const std::vector<std::int32_t> lengths = {2'147'483'647, -1, 0, std::numeric_limits<std::int32_t>::min()};
    const URLStore b =
        storeOf(lengths.size(), [&](std::size_t i, URLStore::Incoming& r) { r.contentLength = lengths[i]; });
    EXPECT_EQ(sortedIds(b, Col::contentLength, true), (std::vector<std::uint32_t>{3, 1, 2, 0}));
}

TEST(SortJobTest, EveryNarrowColumnSortsItsOwnField) {
    // Row i holds (7 - i) in the column under test and i elsewhere, so only the right field
    // gives the reversed order.
    for (const Col column : {Col::depth, Col::responseTime, Col::wordCount, Col::inlinks, Col::simhash}) {
        URLStore store = storeOf(8, [&](std::size_t i, URLStore::Incoming& r) {
            // Row 0 holds 7 and row 7 holds 0 in the tested column. A sort that read another of
            // these fields would see 0 to 7 and return the rows in their original order.
            const auto mine = static_cast<std::uint32_t>(7 - i);
            const auto other = static_cast<std::uint32_t>(i);
            r.depth = static_cast<std::uint8_t>(column == Col::depth ? mine : other);
            r.responseTimeMS = column == Col::responseTime ? mine : other;
            r.wordCount = column == Col::wordCount ? mine : other;
            r.simhash = column == Col::simhash ? mine : other;
        });
        for (std::uint32_t i = 0; i < 8; ++i) {
            // Inlinks are written by id after the append rather than through `Incoming`, so this
            // loop must run before the sort.
            store.setLinkCounts(URLID{i}, column == Col::inlinks ? 7 - i : i, 0);
        }
        EXPECT_EQ(sortedIds(store, column, true), (std::vector<std::uint32_t>{7, 6, 5, 4, 3, 2, 1, 0}))
            << label(column);
    }
}

TEST(SortJobTest, TiesKeepInputOrderAscendingAndReverseDescending) {
    // Positions 3 and 7 share a key; every other key is distinct.
    const std::vector<std::uint8_t> depths = {9, 1, 8, 5, 2, 7, 3, 5};
    // Key 5 sits in rows 3 and 7. Ascending gives ..., 3, 7, ... and descending gives ..., 7, 3,
    // ..., so a descending sort that kept ties in input order would fail the comparison with
    // `reversed(up)`.
    const URLStore store = storeOf(depths.size(), [&](std::size_t i, URLStore::Incoming& r) { r.depth = depths[i]; });
    const auto up = sortedIds(store, Col::depth, true);
    const auto down = sortedIds(store, Col::depth, false);
    EXPECT_EQ(up, (std::vector<std::uint32_t>{1, 4, 6, 3, 7, 5, 2, 0}));
    EXPECT_EQ(down, reversed(up));
    // The same through an index that is not the identity: ties follow the index's order.
    const RowIndex index(std::vector<std::uint32_t>{7, 0, 3});
    // Rows 7 and 3 both have depth 5, and 7 is listed first, so it stays ahead of 3 although its
    // id is larger. Row 0 with depth 9 goes last.
    EXPECT_EQ(store.sorted(index, Col::depth, true).ids(), (std::vector<std::uint32_t>{7, 3, 0}));
    EXPECT_EQ(store.sorted(index, Col::depth, false).ids(), (std::vector<std::uint32_t>{0, 3, 7}));
}

TEST(SortJobTest, EmptyAndSingleRowsComeBackUnchanged) {
    const URLStore store = storeOf(3, [](std::size_t, URLStore::Incoming&) {});
    // Runs through text and number columns alike, because both kinds must cope with zero rows and
    // with one row. The single row is id 2, not 0, so a result that returned positions instead of
    // ids would be noticed.
    for (const Col column : allSortColumns) {
        for (const bool ascending : {true, false}) {
            EXPECT_TRUE(store.sorted(RowIndex(), column, ascending).ids().empty());
            EXPECT_EQ(store.sorted(RowIndex(std::vector<std::uint32_t>{2}), column, ascending).ids(),
                      std::vector<std::uint32_t>{2});
        }
    }
    // Ids 0 to 2 exist, so 3 is the first invalid one. The exception has to come from building the
    // job, before anything is run, and for a number column as well as a text column.
    EXPECT_THROW(store.sortJob(RowIndex(std::vector<std::uint32_t>{3}), Col::status, true), std::out_of_range);
    EXPECT_THROW(store.sortJob(RowIndex(std::vector<std::uint32_t>{3}), Col::title, true), std::out_of_range);
}

TEST(SortJobTest, FingerprintsDifferingOnlyInTheTopBits) {
    // The low 48 bits are identical. A key cut to 32 bits would make all four rows tie and leave
    // them as 0, 1, 2, 3, while a signed comparison would move row 2 with its set top bit to the
    // front.
    const std::vector<std::uint64_t> prints = {0x0003'0000'0000'1234ULL, 0x0001'0000'0000'1234ULL,
                                               0xFFFF'0000'0000'1234ULL, 0x0002'0000'0000'1234ULL};
    const URLStore store = storeOf(prints.size(), [&](std::size_t i, URLStore::Incoming& r) { r.simhash = prints[i]; });
    EXPECT_EQ(sortedIds(store, Col::simhash, true), (std::vector<std::uint32_t>{1, 3, 0, 2}));
}

TEST(SortJobTest, TextOrderIsBytewise) {
    const std::vector<std::string> titles = {
        "apfel",             // 0
        "Äpfel",             // 1
        "Zebra",             // 2
        "",                  // 3
        "ABCDEFGHIJKLMNOPb", // 4: differs from 5 in byte 17
        "ABCDEFGHIJKLMNOPa", // 5
        "ABCDEFGHIJKLMNOP",  // 6: the first 16 bytes of 4 and 5
        "ABCDEFGHIJKLMNOPa", // 7: equal to 5
    };
    const URLStore store = storeOf(titles.size(), [&](std::size_t i, URLStore::Incoming& r) { r.title = titles[i]; });
    const auto up = sortedIds(store, Col::title, true);
    // The empty text leads, and a text comes before its own extensions, so 6 precedes 5, 7 and 4.
    // Rows 5 and 7 are equal and keep input order. After that the first byte decides: 'Z' is below
    // 'a', and the UTF-8 lead byte of "Ä" is above both.
    EXPECT_EQ(up, (std::vector<std::uint32_t>{3, 6, 5, 7, 4, 2, 0, 1}));
    EXPECT_EQ(sortedIds(store, Col::title, false), reversed(up));
}

TEST(SortJobTest, UrlSortComparesPathsOnly) {
    // Rows 1 and 2 have the same path, and their hosts are in descending order. Ordering by host
    // first would give 3, 2, 0, 1; by path alone the tie keeps 1 before 2.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"b.example.com", "/b"}, {"z.example.com", "/a"}, {"a.example.com", "/a"}, {"a.example.com", "/"}};
    URLStore store;
    for (const auto& [host, path] : rows) {
        URLStore::Incoming r;
        r.host = host;
        r.path = path;
        store.append(r);
    }
    EXPECT_EQ(sortedIds(store, Col::url, true), (std::vector<std::uint32_t>{3, 1, 2, 0}));
}

TEST(SortJobTest, MetaKeywordsColumn) {
    const std::vector<std::string> keywords = {"schuhe", "", "Jacke", "schuh"};
    const URLStore store =
        storeOf(keywords.size(), [&](std::size_t i, URLStore::Incoming& r) { r.metaKeywords = keywords[i]; });
    // The empty value sorts first, the capital 'J' comes before the small 's', and "schuh" comes
    // before the longer "schuhe".
    EXPECT_EQ(sortedIds(store, Col::metaKeywords, true), (std::vector<std::uint32_t>{1, 2, 3, 0}));
}

TEST(SortJobTest, JobHoldsItsOwnCopies) {
    URLStore store = storeOf(4, [](std::size_t i, URLStore::Incoming& r) {
        // Titles run d, c, b, a and depths 10, 9, 8, 7, so the ascending order is 3, 2, 1, 0 for
        // both jobs.
        r.title = std::string(1, static_cast<char>('d' - i));
        r.depth = static_cast<std::uint8_t>(10 - i);
    });
    const RowIndex all = RowIndex::identityUpTo(store.count());
    // One job on a text column and one on a number column, both built before the store changes, so
    // that each kind is shown to be independent of later appends.
    const SortJob text = store.sortJob(all, Col::title, true);
    const SortJob narrow = store.sortJob(all, Col::depth, true);
    // Growing and changing the store afterwards changes neither job.
    for (int i = 0; i < 100; ++i) {
        URLStore::Incoming r;
        // These titles equal that of row 3, so if the job looked at the live store they would
        // compete for the front of the result.
        r.title = "a";
        store.append(r);
    }
    store.setLinkCounts(URLID{0}, 1, 1);
    EXPECT_EQ(text.run().ids(), (std::vector<std::uint32_t>{3, 2, 1, 0}));
    EXPECT_EQ(narrow.run().ids(), (std::vector<std::uint32_t>{3, 2, 1, 0}));
    EXPECT_EQ(text.run(), text.run());  // running does not change the job
    EXPECT_EQ(text.count(), 4);
}

TEST(SortJobTest, DetachedSortGivesTheSameResult) {
    const URLStore store = storeOf(500, [](std::size_t i, URLStore::Incoming& r) {
        // With 500 rows and at most 101 different times or 97 different titles, ties are certain.
        // The detached result must therefore match in its tie order too, not just in its keys.
        r.responseTimeMS = static_cast<std::uint32_t>((i * 7919) % 101);
        r.title = std::to_string((i * 31) % 97);
    });
    const RowIndex all = RowIndex::identityUpTo(store.count());
    for (const Col column : {Col::responseTime, Col::title}) {
        auto future = sortedDetached(store, all, column, false);
        EXPECT_EQ(future.get(), store.sorted(all, column, false));
    }
}

// Reference order: bytewise, shorter prefix first, stable.
std::vector<std::uint32_t> referenceTextOrder(const std::vector<std::string>& texts, std::vector<std::uint32_t> rows) {
    // The stable sort leaves equal texts in the order of `rows` as passed in, so the reference
    // depends on the input order and not only on the texts.
    std::stable_sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::lexicographical_compare(texts[a].begin(), texts[a].end(), texts[b].begin(), texts[b].end(),
                                            [](char x, char y) {
                                                // Plain char may be signed, which would place bytes
                                                // from 0x80 upwards, such as those of "Ä", before
                                                // ASCII.
                                                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                                            });
    });
    return rows;
}

TEST(SortTextTest, MatchesBytewiseOrderForEveryChunkCount) {
    std::mt19937 rng(7);
    std::vector<std::string> texts;
    const std::vector<std::string> stems = {"", "ABCDEFGHIJKLMNOP", "ABCDEFGH", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "Ä"};
    for (int i = 0; i < 3000; ++i) {
        // The stems are 0, 16, 8, 30 and 2 bytes long. Many texts thus share exactly one or two
        // 8-byte chunks and differ only beyond them, while others end inside a chunk.
        std::string t = stems[rng() % stems.size()];
        const int extra = static_cast<int>(rng() % 30);
        // Yields 'b' to 'd' or 0x7F to 0x81, which straddles the signed char limit. No byte is
        // zero, and this matters: padding a short text with zeros then never makes it equal to a
        // longer one, so plain bytewise order is the right reference for every chunk count.
        for (int k = 0; k < extra; ++k) t += static_cast<char>(1 + rng() % 3 + (rng() % 2 ? 'a' : 0x7E));
        texts.push_back(t);
    }
    std::vector<std::uint8_t> blob;
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint16_t> lengths;
    for (const std::string& t : texts) {
        // The offset is the blob size before the text is added. Offsets and lengths are indexed by
        // row id, so shuffling the rows later leaves them valid.
        offsets.push_back(static_cast<std::uint32_t>(blob.size()));
        lengths.push_back(static_cast<std::uint16_t>(t.size()));
        blob.insert(blob.end(), t.begin(), t.end());
    }
    std::vector<std::uint32_t> input(texts.size());
    std::iota(input.begin(), input.end(), 0u);
    // Without the shuffle, input order and id order would be the same, and a sort that broke ties
    // by id would pass as stable.
    std::shuffle(input.begin(), input.end(), rng);
    const auto expected = referenceTextOrder(texts, input);
    for (const std::ptrdiff_t chunks : {0, 1, 2, 3, 6}) {
        // `sortText` reorders its argument in place, so each chunk count needs a fresh copy of the
        // shuffled input.
        auto rows = input;
        SortJob::sortText(rows, blob, offsets, lengths, chunks);
        EXPECT_EQ(rows, expected) << chunks;
    }
    auto rows = input;
    EXPECT_THROW(SortJob::sortText(rows, blob, offsets, lengths, -1), std::invalid_argument);
    // Adds an id one past the last text, which has neither an offset nor a length.
    rows.push_back(static_cast<std::uint32_t>(texts.size()));
    EXPECT_THROW(SortJob::sortText(rows, blob, offsets, lengths, 2), std::out_of_range);
}

// The text sort written out step by step: stable order by the zero-padded first P bytes, then
// each run of neighbours with equal min(P, length) and equal first bytes, holding a text longer
// than P, stably compared from byte P on (shorter first when the bytes agree).
std::vector<std::uint32_t> literalTextSort(const std::vector<std::string>& texts, std::vector<std::uint32_t> rows,
                                           std::size_t prefix) {
    // The padded head always has exactly `prefix` bytes, so memcmp below can read that many.
    // Padding also hides the length: with a prefix of 8, "ab" and "ab" plus a zero byte give the
    // same head and stay in input order here.
    auto padded = [&](std::uint32_t r) {
        std::string head = texts[r].substr(0, std::min(prefix, texts[r].size()));
        head.resize(prefix, '\0');
        return head;
    };
    std::stable_sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::string pa = padded(a), pb = padded(b);
        return std::memcmp(pa.data(), pb.data(), prefix) < 0;
    });
    // The unpadded head keeps the length, so the two texts from that example tie in the first sort
    // but do not fall into the same run.
    auto head = [&](std::uint32_t r) { return texts[r].substr(0, std::min(prefix, texts[r].size())); };
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i + 1;
        while (j < rows.size() && head(rows[i]) == head(rows[j])) ++j;
        bool longer = false;
        // If one member is longer than the prefix, the shared head is a full `prefix` bytes and
        // every member has at least that many. If none is, the members are identical and need no
        // second sort.
        for (std::size_t k = i; k < j; ++k) longer = longer || texts[rows[k]].size() > prefix;
        if (j - i >= 2 && longer) {
            std::stable_sort(rows.begin() + static_cast<std::ptrdiff_t>(i), rows.begin() + static_cast<std::ptrdiff_t>(j),
                             [&](std::uint32_t a, std::uint32_t b) {
                                 const std::string& ta = texts[a];
                                 const std::string& tb = texts[b];
                                 const std::size_t shorter = std::min(ta.size(), tb.size());
                                 // Starts at `prefix` because the bytes before it are equal within
                                 // the run. A text of exactly `prefix` bytes skips the loop and
                                 // wins by its smaller size.
                                 for (std::size_t k = prefix; k < shorter; ++k) {
                                     const auto x = static_cast<unsigned char>(ta[k]);
                                     const auto y = static_cast<unsigned char>(tb[k]);
                                     if (x != y) return x < y;
                                 }
                                 return ta.size() < tb.size();
                             });
        }
        i = j;
    }
    return rows;
}

TEST(SortTextTest, LargeTieRunsAndZeroBytesFollowTheStepByStepOrder) {
    // 70,000 texts behind one 16-byte head: one tie run large enough for the digit-wise path,
    // with zero bytes, equal texts and texts that are prefixes of others.
    std::mt19937 rng(3);
    std::vector<std::string> texts;
    for (int i = 0; i < 70'000; ++i) {
        // The short stem has 15 bytes, one less than two chunks. On its own it pads to the same 16
        // bytes as the stem followed by a zero byte, which is where padded and plain bytewise
        // order part.
        std::string t = rng() % 50 == 0 ? "/shop/schuhe/ro" : "/shop/schuhe/rote-";
        const int extra = static_cast<int>(rng() % 28);
        for (int k = 0; k < extra; ++k) {
            const unsigned pick = rng() % 8;
            t += pick == 0 ? '\0' : static_cast<char>('a' + pick % 3);
        }
        if (rng() % 40 == 0) t += "\0";
        texts.push_back(t);
    }
    std::vector<std::uint8_t> blob;
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint16_t> lengths;
    for (const std::string& t : texts) {
        offsets.push_back(static_cast<std::uint32_t>(blob.size()));
        lengths.push_back(static_cast<std::uint16_t>(t.size()));
        blob.insert(blob.end(), t.begin(), t.end());
    }
    std::vector<std::uint32_t> input(texts.size());
    std::iota(input.begin(), input.end(), 0u);
    std::shuffle(input.begin(), input.end(), rng);
    // One chunk covers only "/shop/sc", so all 70,000 texts form a single run. Two chunks also
    // split off the texts built on the short stem. `referenceTextOrder` would not do here, since
    // zero bytes can make its order differ.
    for (const std::ptrdiff_t chunks : {2, 1}) {
        auto rows = input;
        SortJob::sortText(rows, blob, offsets, lengths, chunks);
        EXPECT_EQ(rows, literalTextSort(texts, input, static_cast<std::size_t>(chunks) * 8)) << chunks;
    }
}

TEST(SortTextTest, ProcessWideChunkSettingReachesNewJobs) {
    // The setting is shared by the whole process, so this test relies on finding the default of 2
    // and on putting it back for the others.
    EXPECT_EQ(URLStore::textSortChunks.load(), 2);
    const URLStore store = storeOf(2, [](std::size_t i, URLStore::Incoming& r) { r.title = i ? "a" : "b"; });
    URLStore::textSortChunks = 0;
    const SortJob job = store.sortJob(RowIndex::identityUpTo(2), Col::title, true);
    // Restored before the assertions, so that a failing ASSERT, which leaves the test at once,
    // cannot leak the 0. It also shows that the job keeps the value it was built with.
    URLStore::textSortChunks = 2;
    ASSERT_TRUE(std::holds_alternative<SortJob::Text>(job.input()));
    EXPECT_EQ(std::get<SortJob::Text>(job.input()).chunks, 0);
    EXPECT_EQ(job.run().ids(), (std::vector<std::uint32_t>{1, 0}));
}

TEST(SortTextTest, TextsReachingPastTheBlobReadOnlyTheBlob) {
    const std::vector<std::uint8_t> blob = {'b', 'a'};
    // Cut off at the end of the 2-byte blob, row 0 reads "ba", row 1 reads "a", and row 2, which
    // starts at 5, reads as empty. That gives the order 2, 1, 0.
    const std::vector<std::uint32_t> offsets = {0, 1, 5};
    const std::vector<std::uint16_t> lengths = {40, 40, 3};
    std::vector<std::uint32_t> rows = {0, 1, 2};
    SortJob::sortText(rows, blob, offsets, lengths, 2);
    EXPECT_EQ(rows, (std::vector<std::uint32_t>{2, 1, 0}));
}

// Sorts a copy of the keys together with their original positions. The reference compares keys
// only, so the positions in `second` expose a radix sort that reorders equal keys or moves keys
// and rows out of step.
template <class Key>
void checkAgainstStableSort(std::vector<Key> keys) {
    std::vector<std::uint32_t> rows(keys.size());
    std::iota(rows.begin(), rows.end(), 0u);
    std::vector<std::pair<Key, std::uint32_t>> expected;
    for (std::size_t i = 0; i < keys.size(); ++i) expected.emplace_back(keys[i], rows[i]);
    std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.first < b.first; });
    RadixSort::sort(keys, rows);
    ASSERT_EQ(keys.size(), expected.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(keys[i], expected[i].first) << i;
        ASSERT_EQ(rows[i], expected[i].second) << i;
    }
}

TEST(RadixSortTest, StableAgainstStdStableSort) {
    std::mt19937_64 rng(11);
    std::vector<std::uint32_t> narrow(20'000);
    // The multiplication writes the same value into both 16-bit halves, for example 3 becomes
    // 0x00030003, so both passes have work to do. 20,000 keys from 5000 values guarantee
    // duplicates.
    for (auto& k : narrow) k = static_cast<std::uint32_t>(rng() % 5000) * 0x10001u;
    checkAgainstStableSort(narrow);
    // Shared low 16 bits: only the high pass moves anything.
    for (auto& k : narrow) k = (static_cast<std::uint32_t>(rng() % 300) << 16) | 0xBEEFu;
    checkAgainstStableSort(narrow);
    // Shared high bits: only the low pass.
    for (auto& k : narrow) k = static_cast<std::uint32_t>(rng() % 300);
    checkAgainstStableSort(narrow);
    std::vector<std::uint64_t> wide(20'000);
    // Bits 8 to 15 and 32 to 47 are zero in every key, so digits that are all alike lie between
    // digits that vary.
    for (auto& k : wide) k = rng() & 0xFFFF'0000'FFFF'00FFULL;
    checkAgainstStableSort(wide);
    // Seven possible keys that differ only from bit 48 up, which makes very long tie groups.
    for (auto& k : wide) k = (rng() % 7) << 48;
    checkAgainstStableSort(wide);
    checkAgainstStableSort(std::vector<std::uint64_t>(100, 5));
    checkAgainstStableSort(std::vector<std::uint32_t>{});
    checkAgainstStableSort(std::vector<std::uint32_t>{std::numeric_limits<std::uint32_t>::max(), 0});
}

TEST(RadixSortTest, RejectsArraysOfDifferentLengths) {
    std::vector<std::uint32_t> keys = {3, 1};
    std::vector<std::uint32_t> rows = {0};
    EXPECT_THROW(RadixSort::sort(keys, rows), std::invalid_argument);
    std::vector<std::uint64_t> wide = {3};
    // The assignment inside the call empties `rows`, so one key meets no row at all.
    EXPECT_THROW(RadixSort::sort(wide, rows = {}), std::invalid_argument);
}

}  // namespace
}  // namespace tessel::store
