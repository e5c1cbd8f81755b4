// RowFacets and FacetBuilder: the per-row keys by which the matching cascade pairs the rows of
// two crawls, built in one pass over a store's columns.
//
// Every key is a 64-bit SipHash-1-3 of a byte string; 0 means "no key" to every reader (a real
// hash of 0 is not treated specially). The builder works on the raw bytes of the store's blob:
// keys are assembled in one reused scratch buffer, the host mapping's string work runs once per
// interned host (HostPlan), never per row. `build` only reads the store; the store must not
// change while it runs. The result is a snapshot of the store as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <TesselStore/URLStore.h>

#include "TesselDiff/HostMapping.h"
#include "TesselDiff/PathNormalization.h"

namespace tessel::diff {

// Every array except `tokens` has one entry per row (indexed by the row's URLID raw value)
// when its group was requested, and is empty otherwise.
struct RowFacets {
    std::vector<std::uint64_t> urlKey;       // mapped, normalised host + path; 0 for rows left out
    std::vector<bool> included;              // false: the host mapping drops the row's host
    std::vector<std::uint64_t> titleH1Key;   // titles: title, 0x00, H1; 0 unless both non-empty
    std::vector<std::uint64_t> titleKey;     // titles: raw title bytes; 0 when empty
    std::vector<std::uint64_t> h1Key;        // titles: raw first-H1 bytes; 0 when empty
    std::vector<std::uint32_t> slugOffset;   // slugs: blob offset of the last path segment
    std::vector<std::uint16_t> slugLength;   // slugs: its byte length, capped at 65,535
    std::vector<std::uint64_t> tokens;       // slugs: token keys of all rows, row after row
    std::vector<std::uint32_t> tokenStart;   // slugs: index of the row's first token in `tokens`
    std::vector<std::uint16_t> tokenCount;   // slugs: the row's token count, capped at 65,535
    std::vector<std::uint64_t> fileNameKey;  // fileNames: folded last segment when it has an extension
};

class FacetBuilder {
public:
    FacetBuilder() = delete;

    // Which optional groups to build.
    struct Request {
        bool titles = false;     // titleH1Key, titleKey, h1Key
        bool slugs = false;      // slugOffset, slugLength, tokens, tokenStart, tokenCount
        bool fileNames = false;  // fileNameKey
    };

    // The host mapping of one interned host, worked out once.
    struct HostPlan {
        std::optional<std::vector<std::uint8_t>> liveHost;  // mapped host bytes; none: dropped
        std::vector<std::uint8_t> dropPrefix;               // the rule's staging prefix; empty without
        std::vector<std::uint8_t> addPrefix;                // the rule's live prefix; empty without
        friend bool operator==(const HostPlan&, const HostPlan&) = default;
    };

    // One plan per id of the store's host pool, indexed by the id; an id without text counts as
    // the empty host.
    static std::vector<HostPlan> hostPlans(const store::URLStore& store, const HostMapping& mapping);
    // The plan of the empty host: used for every row whose host id is not in the pool, so a
    // damaged document whose ids run past its pool is keyed as if it had no host.
    static HostPlan emptyHostPlan(const HostMapping& mapping);

    static RowFacets build(const store::URLStore& store, const HostMapping& mapping,
                           const PathNormalization& normalization, const Request& request);

    // Splits buf[offset, offset + length) into word tokens and appends the key of each token not
    // yet in `into` (first occurrence kept). ASCII letters are folded; a byte that is neither an
    // ASCII letter nor digit (every byte >= 0x80 included) separates, and a switch between
    // letters and digits ends a token: "Seo-Tipps-2024" gives seo, tipps, 2024.
    static void tokenize(const std::uint8_t* buf, std::size_t offset, std::size_t length,
                         std::vector<std::uint64_t>& into);
};

}  // namespace tessel::diff
