// The four fuzzy stages of the cascade, for live rows no structural stage matched. Each builds
// an index over the eligible staging rows, visits the pending live rows in order and drops its
// index at the end. Per-row working sets live in arrays sized once per stage and are reset by
// what was touched, so a live row costs no allocation.
#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "TesselDiff/MatchingCascade.h"

namespace tessel::diff {

namespace {

using store::URLFlags;
using store::URLID;

bool isSuccess(std::int16_t status) noexcept { return status >= 200 && status <= 299; }

constexpr std::uint64_t kGoldenRatio = 0x9E3779B97F4A7C15ULL;

using RowLists = std::unordered_map<std::uint64_t, std::vector<std::uint32_t>>;

// Byte Levenshtein distance with two rolling rows of lb + 1 entries (reused by the caller).
std::size_t editDistance(const std::uint8_t* a, std::size_t la, const std::uint8_t* b, std::size_t lb,
                         std::vector<std::uint32_t>& previous, std::vector<std::uint32_t>& current) {
    previous.resize(lb + 1);
    current.resize(lb + 1);
    // Row 0: building the first j bytes of b from nothing takes j insertions. With la == 0 the
    // loop below does not run and lb is the result.
    for (std::size_t j = 0; j <= lb; ++j) previous[j] = static_cast<std::uint32_t>(j);
    for (std::size_t i = 1; i <= la; ++i) {
        current[0] = static_cast<std::uint32_t>(i);
        for (std::size_t j = 1; j <= lb; ++j) {
            const std::uint32_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        // The swap makes the finished row the previous one, which is why the result is read from
        // there. Old values left in `current` do no harm, as each cell is written before it is
        // read.
        previous.swap(current);
    }
    return previous[lb];
}

}  // namespace

// Rounds down to a band count that divides 64 evenly, so that the bands cover the whole
// fingerprint: 10 gives 8, 100 gives 64, and 0 or a negative number gives 1.
std::int64_t CascadeRun::usableBands(std::int64_t requested) {
    const std::int64_t wanted = std::max<std::int64_t>(requested, 1);
    for (std::int64_t bands : {64, 32, 16, 8, 4, 2, 1}) {
        if (bands <= wanted) return bands;
    }
    return 1;
}

// Matches rows whose 64-bit fingerprints differ in at most simhashMaxDistance bits. Each band of a
// fingerprint names a bucket, and only rows found in the live row's buckets are compared.
// Fingerprints that differ in fewer bits than there are bands agree in at least one band: with 8
// bands, 7 differing bits leave one untouched. Pairs further apart can be missed even within the
// allowed distance. A tie that the slug cannot settle still gives a match, to the lowest row.
void CascadeRun::stageFingerprint() {
    const auto bands = static_cast<std::uint64_t>(usableBands(config.simhashBands));
    const std::uint64_t width = 64 / bands;
    // Shifting a 64-bit value by 64 is undefined, so the single-band case gets its mask directly.
    const std::uint64_t mask = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    // Equal bit patterns in different bands must land in different buckets of the one map.
    auto bandKey = [&](std::uint64_t fingerprint, std::uint64_t band) {
        // With 4 bands the width is 16, and band 2 covers bits 32 to 47.
        const std::uint64_t shift = width * band;
        const std::uint64_t slice = shift >= 64 ? 0 : fingerprint >> shift;
        return (slice & mask) + band * kGoldenRatio;
    };

    const store::Column<std::uint64_t> simhashA = a.simhash();
    const store::Column<std::uint64_t> simhashB = b.simhash();
    const store::Column<std::int16_t> statusB = b.statusCode();
    const auto stagingRows = static_cast<std::uint32_t>(b.count());

    RowLists buckets;
    std::unordered_set<std::uint64_t> saturated;
    const std::int64_t limit = config.simhashBucketLimit;
    for (std::uint32_t s = 0; s < stagingRows; ++s) {
        // A fingerprint of 0 counts as absent; without this test rows that have none would all
        // look identical.
        if (!fb.included[s] || simhashB[s] == 0 || !isSuccess(statusB[s])) continue;
        for (std::uint64_t v = 0; v < bands; ++v) {
            const std::uint64_t key = bandKey(simhashB[s], v);
            // Looked up without inserting, so a row that is turned away leaves no empty bucket
            // behind, and the buckets.empty() test below also holds for a limit of 0.
            const auto it = buckets.find(key);
            const std::int64_t held = it == buckets.end() ? 0 : static_cast<std::int64_t>(it->second.size());
            if (held < limit) {
                std::vector<std::uint32_t>& bucket = it == buckets.end() ? buckets[key] : it->second;
                bucket.push_back(s);
                fuzzy.largestFingerprintBucket =
                    std::max(fuzzy.largestFingerprintBucket, static_cast<std::int64_t>(bucket.size()));
            } else {
                saturated.insert(key);
            }
        }
    }
    // A bucket counts once however many rows it turned away.
    saturatedBuckets += static_cast<std::int64_t>(saturated.size());
    if (buckets.empty()) return;

    // "Already looked at" for the current live row: a stamp per staging row, so clearing is
    // one increment.
    std::vector<std::uint32_t> seenBy(stagingRows, 0);
    std::uint32_t stamp = 0;
    // The rows at the best distance: with two or more, the lowest is no better than the others
    // (template pages, thin category pages), and the tie is recorded beside the match.
    std::vector<std::uint32_t> tied;
    const double confidence = config.confidence(MatchStage::contentFingerprint);
    for (std::uint32_t r : pending) {
        const std::uint64_t fingerprint = simhashA[r];
        if (fingerprint == 0) continue;
        // Raised before use, so the zeros that seenBy starts with do not count as seen.
        ++stamp;
        std::int64_t bestDistance = 0;
        std::uint32_t best = URLID::none.rawValue;
        bool crowded = false;  // a bucket of this fingerprint turned rows away: more may tie
        tied.clear();
        for (std::uint64_t v = 0; v < bands; ++v) {
            const std::uint64_t key = bandKey(fingerprint, v);
            crowded = crowded || saturated.contains(key);
            const auto it = buckets.find(key);
            if (it == buckets.end()) continue;
            for (std::uint32_t s : it->second) {
                // A staging row can share several bands with the live row. Handled twice, it would
                // enter `tied` twice and look like a tie with itself.
                if (seenBy[s] == stamp) continue;
                seenBy[s] = stamp;
                const std::int64_t d = std::popcount(simhashB[s] ^ fingerprint);
                if (d > config.simhashMaxDistance) continue;
                // This test and the next one both need the old best values, so `tied` is updated
                // first. Distances 3, 2, 2 leave the last two rows in it: the first 2 restarts the
                // list and the second joins it.
                if (best == URLID::none.rawValue || d < bestDistance) {
                    tied.assign(1, s);
                } else if (d == bestDistance) {
                    tied.push_back(s);
                }
                // Across several bands the rows do not come in row order, so the lowest row of a
                // tie has to be chosen explicitly.
                if (best == URLID::none.rawValue || d < bestDistance || (d == bestDistance && s < best)) {
                    best = s;
                    bestDistance = d;
                }
            }
        }
        if (best == URLID::none.rawValue) continue;
        // With a crowded bucket the list may be incomplete, and a row turned away could have the
        // same slug, so the slug does not decide then.
        if (tied.size() >= 2 && !crowded) {
            // A page that kept its last path segment (a moved folder, a template page renamed
            // elsewhere) is told from its look-alikes by it: one such candidate is no tie.
            if (const std::optional<std::uint32_t> same = sameSlug(r, tied)) {
                record(r, *same, confidence, MatchStage::contentFingerprint);
                continue;
            }
        }
        // A crowded bucket makes even a single candidate ambiguous, so the entry may list just one
        // row. Sorting makes the list independent of the order in which buckets were visited.
        if (tied.size() >= 2 || crowded) {
            std::sort(tied.begin(), tied.end());
            Ambiguity tie{URLID{r}, MatchStage::contentFingerprint, {}};
            tie.candidates.reserve(tied.size());
            for (const std::uint32_t s : tied) tie.candidates.push_back(URLID{s});
            ambiguities.push_back(std::move(tie));
        }
        record(r, best, confidence, MatchStage::contentFingerprint);
    }
}

// Returns the one candidate whose stored slug equals the live row's byte for byte, case included.
// If none or more than one is equal, nothing is returned and the caller records the tie.
std::optional<std::uint32_t> CascadeRun::sameSlug(std::uint32_t r, const std::vector<std::uint32_t>& candidates) const {
    // The slug columns are empty when slugs were not requested, so the size is tested before the
    // index is used.
    if (r >= fa.slugLength.size() || fa.slugLength[r] == 0) return std::nullopt;
    const store::Column<std::uint8_t> blobA = a.blob();
    const store::Column<std::uint8_t> blobB = b.blob();
    const auto bytes = [](const store::Column<std::uint8_t>& blob, std::uint32_t offset, std::uint16_t length) {
        // A slug outside the blob reads as empty, which cannot equal the non-empty slug it is
        // compared with.
        if (std::uint64_t{offset} + length > blob.size()) return std::string_view{};
        return std::string_view(reinterpret_cast<const char*>(blob.data()) + offset, length);
    };
    const std::string_view slug = bytes(blobA, fa.slugOffset[r], fa.slugLength[r]);
    if (slug.empty()) return std::nullopt;
    std::optional<std::uint32_t> found;
    for (const std::uint32_t s : candidates) {
        if (s >= fb.slugLength.size() || bytes(blobB, fb.slugOffset[s], fb.slugLength[s]) != slug) continue;
        if (found) return std::nullopt;
        found = s;
    }
    return found;
}

// Pairs rows through the joint key, so title and H1 must both agree. Only a key held by exactly
// one eligible staging row gives a match. Both facets must have been built with titles requested,
// because the keys are indexed without a size check.
void CascadeRun::stageTitleAndH1() {
    const store::Column<std::int16_t> statusB = b.statusCode();
    const auto stagingRows = static_cast<std::uint32_t>(b.count());
    RowLists byKey;
    for (std::uint32_t s = 0; s < stagingRows; ++s) {
        if (fb.included[s] && fb.titleH1Key[s] != 0 && isSuccess(statusB[s])) byKey[fb.titleH1Key[s]].push_back(s);
    }
    if (byKey.empty()) return;
    const double confidence = config.confidence(MatchStage::titleAndH1);
    for (std::uint32_t r : pending) {
        if (fa.titleH1Key[r] == 0) continue;
        const auto it = byKey.find(fa.titleH1Key[r]);
        if (it == byKey.end()) continue;
        if (it->second.size() == 1) {
            record(r, it->second.front(), confidence, MatchStage::titleAndH1);
            continue;
        }
        // A tie is recorded and the row stays pending for the later stages.
        Ambiguity tie{URLID{r}, MatchStage::titleAndH1, {}};
        tie.candidates.reserve(it->second.size());
        for (std::uint32_t s : it->second) tie.candidates.push_back(URLID{s});
        ambiguities.push_back(std::move(tie));
    }
}

// Matches HTML pages by the likeness of their last path segments. An index from token to staging
// rows yields the candidates; those sharing the most tokens are scored, and the best is accepted
// from slugMinimumSimilarity up. Half the score is shared tokens over distinct tokens, half is
// edit similarity. "red-shoes" and "red-boots" share 1 of 3 tokens (0.167) and lie 3 edits apart
// over 9 bytes (0.333), which gives 0.5.
void CascadeRun::stageSlug() {
    const store::Column<std::int16_t> statusB = b.statusCode();
    const store::Column<URLFlags> flagsA = a.flags();
    const store::Column<URLFlags> flagsB = b.flags();
    const store::Column<std::uint8_t> blobA = a.blob();
    const store::Column<std::uint8_t> blobB = b.blob();
    const auto stagingRows = static_cast<std::uint32_t>(b.count());

    RowLists postings;
    const std::int64_t postingLimit = config.slugPostingLimit;
    for (std::uint32_t s = 0; s < stagingRows; ++s) {
        if (!fb.included[s] || !isSuccess(statusB[s]) || !flagsB[s].contains(URLFlags::isHTML) || fb.tokenCount[s] == 0)
            continue;
        for (std::uint32_t t = 0; t < fb.tokenCount[s]; ++t) {
            const std::uint64_t token = fb.tokens[fb.tokenStart[s] + t];
            const auto it = postings.find(token);
            const std::int64_t held = it == postings.end() ? 0 : static_cast<std::int64_t>(it->second.size());
            // A very common token stops gathering rows here, which bounds the work per live row.
            // Rows arrive in ascending order, so the lowest ones stay listed, and a row turned
            // away can still be found by its other tokens.
            if (held >= postingLimit) continue;
            std::vector<std::uint32_t>& list = it == postings.end() ? postings[token] : it->second;
            list.push_back(s);
            fuzzy.largestPostings = std::max(fuzzy.largestPostings, static_cast<std::int64_t>(list.size()));
        }
    }
    if (postings.empty()) return;

    // The Part leaves negative limits open: they count as 0 (no candidate, no byte compared).
    const auto candidateLimit = static_cast<std::size_t>(std::max<std::int64_t>(config.slugCandidateLimit, 0));
    const auto compareLimit = static_cast<std::size_t>(std::max<std::int64_t>(config.slugCompareLimit, 0));
    const double base = config.confidence(MatchStage::slugSimilarity);

    // Shared-token counts per staging row, reset through the list of rows touched.
    std::vector<std::uint32_t> shared(stagingRows, 0);
    std::vector<std::uint32_t> touched;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> candidates;  // (row, shared)
    std::vector<std::uint32_t> previous, current;
    struct Accepted {
        std::uint32_t a;
        std::uint32_t b;
        double confidence;
    };
    std::vector<Accepted> accepted;

    for (std::uint32_t r : pending) {
        if (fa.tokenCount[r] == 0 || fa.slugLength[r] == 0 || !flagsA[r].contains(URLFlags::isHTML)) continue;
        // Must run before `touched` is cleared, as that list is the only record of which counts
        // are not zero.
        for (std::uint32_t s : touched) shared[s] = 0;
        touched.clear();
        for (std::uint32_t t = 0; t < fa.tokenCount[r]; ++t) {
            const auto it = postings.find(fa.tokens[fa.tokenStart[r] + t]);
            if (it == postings.end()) continue;
            for (std::uint32_t s : it->second) {
                // Tokens are distinct within a row, so this counts the tokens in common and not
                // their repeats. The first hit also lists the row for the next reset.
                if (shared[s]++ == 0) touched.push_back(s);
            }
        }
        if (touched.empty()) continue;

        candidates.clear();
        for (std::uint32_t s : touched) candidates.emplace_back(s, shared[s]);
        if (candidates.size() > candidateLimit) {
            // Rows are distinct, so this order is total and std::sort gives what a stable sort
            // would, without the stable sort's temporary buffer on every live row.
            std::sort(candidates.begin(), candidates.end(), [](const auto& x, const auto& y) {
                return x.second != y.second ? x.second > y.second : x.first < y.first;
            });
            candidates.resize(candidateLimit);
        }
        fuzzy.mostCandidatesScored = std::max(fuzzy.mostCandidatesScored, static_cast<std::int64_t>(candidates.size()));

        // Only the first compareLimit bytes of each slug are compared, since the distance takes la
        // times lb steps.
        const std::size_t la = std::min<std::size_t>(compareLimit, fa.slugLength[r]);
        const std::uint8_t* slugA = blobA.data() + fa.slugOffset[r];
        double bestScore = -1;
        std::uint32_t best = URLID::none.rawValue;
        for (const auto& [s, common] : candidates) {
            // The size of the union: 3 live and 4 staging tokens with 2 in common are 5 distinct
            // ones, so the token part is 0.5 * 2 / 5 = 0.2.
            const double unionCount = static_cast<double>(fa.tokenCount[r]) + fb.tokenCount[s] - common;
            const double tokenPart = unionCount > 0 ? 0.5 * common / unionCount : 0.0;
            const std::size_t lb = std::min<std::size_t>(compareLimit, fb.slugLength[s]);
            double editPart = 0;
            // Both slugs are known to be non-empty here, so two zero lengths mean a compare limit
            // of 0. Each candidate then gets the same half, and the tokens alone set the order.
            if (la == 0 && lb == 0) {
                editPart = 0.5;
            } else if (la != 0 && lb != 0) {
                const std::size_t d = editDistance(slugA, la, blobB.data() + fb.slugOffset[s], lb, previous, current);
                ++fuzzy.editDistanceCalls;
                fuzzy.largestEditDistanceBytes =
                    std::max(fuzzy.largestEditDistanceBytes, static_cast<std::int64_t>(std::max(la, lb)));
                // The distance cannot exceed the longer length, so dividing by that length keeps
                // this part between 0 and 0.5.
                editPart = 0.5 * (1.0 - static_cast<double>(d) / static_cast<double>(std::max(la, lb)));
            }
            const double score = tokenPart + editPart;
            // Candidates do not come in row order, so equal scores are settled by the lower row
            // explicitly.
            if (score > bestScore || (score == bestScore && s < best)) {
                bestScore = score;
                best = s;
            }
        }
        if (best != URLID::none.rawValue && bestScore >= config.slugMinimumSimilarity) {
            // Confidence grows with the score and stops at 0.8: with a base of 0.6, a score of 0.5
            // gives 0.75, while 0.9 gives 0.87 and is cut to 0.8.
            accepted.push_back({r, best, std::min(0.3 * bestScore + base, 0.8)});
        }
    }
    // Applied only now, so the scoring never saw this stage's own matches.
    for (const Accepted& m : accepted) record(m.a, m.b, m.confidence, MatchStage::slugSimilarity);
}

// Matches files other than HTML pages by their file name key and then by size. When the live size
// is known, an equal size wins over one within the tolerance. If no size comes close enough there
// is no match, even for a name listed once.
void CascadeRun::stageMedia() {
    const store::Column<std::int16_t> statusB = b.statusCode();
    const store::Column<URLFlags> flagsA = a.flags();
    const store::Column<URLFlags> flagsB = b.flags();
    const store::Column<std::int32_t> sizeA = a.contentLength();
    const store::Column<std::int32_t> sizeB = b.contentLength();
    const auto stagingRows = static_cast<std::uint32_t>(b.count());
    RowLists byName;
    for (std::uint32_t s = 0; s < stagingRows; ++s) {
        if (fb.included[s] && fb.fileNameKey[s] != 0 && isSuccess(statusB[s]) && !flagsB[s].contains(URLFlags::isHTML))
            byName[fb.fileNameKey[s]].push_back(s);
    }
    if (byName.empty()) return;
    const double confidence = config.confidence(MatchStage::media);
    for (std::uint32_t r : pending) {
        if (fa.fileNameKey[r] == 0 || flagsA[r].contains(URLFlags::isHTML)) continue;
        const auto it = byName.find(fa.fileNameKey[r]);
        if (it == byName.end()) continue;
        const std::vector<std::uint32_t>& rows = it->second;
        const std::int32_t h = sizeA[r];
        if (h <= 0) {
            // No size to compare: only a file listed once is taken.
            if (rows.size() == 1) record(r, rows.front(), confidence, MatchStage::media);
            continue;
        }
        std::uint32_t within = URLID::none.rawValue;
        bool exact = false;
        for (std::uint32_t s : rows) {
            const std::int32_t u = sizeB[s];
            // A staging row of unknown size cannot confirm the match and is passed over.
            if (u <= 0) continue;
            if (u == h) {
                record(r, s, confidence, MatchStage::media);
                exact = true;
                break;
            }
            const double difference = std::fabs(static_cast<double>(u) - static_cast<double>(h)) / static_cast<double>(h);
            // Keeps the first row within the tolerance, not the closest, and goes on looking for
            // an equal size. With a live size of 1000 and a tolerance of 0.02, sizes 1010 and 1000
            // give the second row; 1010 alone is taken at a difference of 0.01.
            if (within == URLID::none.rawValue && difference <= config.mediaSizeTolerance) within = s;
        }
        if (!exact && within != URLID::none.rawValue) record(r, within, confidence, MatchStage::media);
    }
}

}  // namespace tessel::diff
