// SyntheticCrawl: the rows of an imaginary crawl of a German online shop, made without any
// network access for the demonstration source, the benchmarks and the self-checks. The same
// profile and seed always give the same rows, byte for byte: the generator uses nothing but
// its own 64-bit state.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include <TesselStore/URLStore.h>

namespace tessel::fixtures {

class SyntheticCrawl {
public:
    SyntheticCrawl() = delete;

    struct Profile {
        std::int64_t recordCount = 0;  // main records; query variants come on top
        std::int64_t hostCount = 3;
        std::string brandSuffix = " | Vezurodevura";  // appended to every page title
    };

    // The seed every caller passes.
    static constexpr std::uint64_t standardSeed = 0x5EED5EED;
    // The seed of the batch after one seeded with `seed`, for callers that build a crawl in
    // batches starting at standardSeed (64-bit wrapping arithmetic).
    static constexpr std::uint64_t nextBatchSeed(std::uint64_t seed) noexcept {
        return seed * 6364136223846793005ULL + 1442695040888963407ULL;
    }

    static constexpr std::array<std::string_view, 12> categories{
        "produkte", "shop", "blog", "magazin", "service", "unternehmen",
        "karriere", "presse", "downloads", "referenzen", "loesungen", "branchen"};
    static constexpr std::array<std::string_view, 18> subcategories{
        "schuhe", "jacken", "taschen", "moebel", "leuchten", "werkzeug", "garten", "kueche", "bad",
        "buero", "sport", "reise", "technik", "zubehoer", "ersatzteile", "pflege", "geschenke", "neuheiten"};
    static constexpr std::array<std::string_view, 12> adjectives{
        "rote", "blaue", "gruene", "schwarze", "weisse", "leichte",
        "robuste", "klassische", "moderne", "wasserdichte", "gefuetterte", "faltbare"};
    static constexpr std::array<std::string_view, 16> nouns{
        "Sneaker", "Stiefel", "Regenjacke", "Rucksack", "Sessel", "Stehlampe", "Akkuschrauber", "Gartenschere",
        "Pfanne", "Handtuch", "Schreibtisch", "Laufschuh", "Koffer", "Kopfhoerer", "Ladekabel", "Filter"};

    // A new store with the rows of the profile. Throws std::invalid_argument for a negative
    // count, or no host while records are to be made; the store's own capacity error when the
    // rows would not fit 32-bit row ids.
    static store::URLStore build(const Profile& profile, std::uint64_t seed);

    // Variant parameters that keep ({"utm_source", "ref"}) and change ({"page", "sort"}) the
    // page's content fingerprint.
    static const std::set<std::string>& neutralParameters();
    static const std::set<std::string>& contentParameters();

    // The xorshift64 generator (shifts 13, 7, 17), state seeded as seed | 1.
    class Generator {
    public:
        explicit constexpr Generator(std::uint64_t seed) noexcept : state_(seed | 1) {}
        constexpr std::uint64_t next() noexcept {
            std::uint64_t x = state_;
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            state_ = x;
            return x;
        }

    private:
        std::uint64_t state_;
    };

    // The path of a main record of shape `kind` (1 to 4) for record number `record`; `out` is
    // cleared first. Apart so the texts can be checked for chosen words.
    static void recordPath(std::string& out, int kind, std::string_view category, std::string_view subcategory,
                           std::string_view adjective, std::string_view noun, std::uint64_t record);
    // Host i: "www." + example domain for 0, else "shop" + i + "." + example domain.
    static std::string hostName(std::int64_t i);
};

}  // namespace tessel::fixtures
