// Verification: checks expected redirects (old URL -> expected target) against a finished
// crawl by following each old URL's redirect chain through the store's rows. Nothing is
// fetched: a redirect whose target was not crawled ends the walk at the redirecting row. Reads
// the store's statusCode and redirectsTo columns and its host and path texts; pure.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselStore/URLStore.h>
#include <TesselStore/URLTypes.h>

namespace tessel::engine {

class Verification {
public:
    static constexpr std::int64_t defaultMaxHops = 20;

    struct Expectation {
        core::NormalizedURL oldURL;
        core::NormalizedURL expectedTarget;
        std::optional<store::URLID> id;  // the old URL's row; absent when the crawl has none
        friend bool operator==(const Expectation&, const Expectation&) = default;
    };

    enum class Outcome : std::uint8_t {
        nichtAbgerufen = 0,  // no row for the old URL
        notFound = 1,        // the walk reached a 404
        kette = 2,           // two or more redirects followed
        falschesZiel = 3,    // ended elsewhere than the expected target
        korrekt = 4,         // ended at the expected target with at most one redirect
    };

    struct Result {
        core::NormalizedURL oldURL;
        core::NormalizedURL expectedTarget;
        Outcome outcome = Outcome::nichtAbgerufen;
        std::int64_t hops = 0;                    // redirects followed
        std::optional<std::int16_t> finalStatus;  // status where the walk stopped; absent for nichtAbgerufen
        friend bool operator==(const Result&, const Result&) = default;
    };

    struct Summary {
        std::vector<Result> results;  // in expectation order

        std::int64_t korrekt() const { return count(Outcome::korrekt); }
        std::int64_t notFound() const { return count(Outcome::notFound); }
        std::int64_t ketten() const { return count(Outcome::kette); }
        std::int64_t falscheZiele() const { return count(Outcome::falschesZiel); }
        std::int64_t nichtAbgerufen() const { return count(Outcome::nichtAbgerufen); }
        std::int64_t total() const { return static_cast<std::int64_t>(results.size()); }

        friend bool operator==(const Summary&, const Summary&) = default;

    private:
        std::int64_t count(Outcome outcome) const;
    };

    // Host and path (with query) are compared as exact text; scheme and port are not compared.
    // A row id outside the store counts as no row (old URL) or as no redirect target (walk).
    static Summary evaluate(const std::vector<Expectation>& expectations, const store::URLStore& store,
                            std::int64_t maxHops = defaultMaxHops);

private:
    static Result evaluateOne(const Expectation& expectation, const store::URLStore& store, std::int64_t maxHops);
};

// "nichtAbgerufen", "notFound", "kette", "falschesZiel", "korrekt".
const char* caseName(Verification::Outcome outcome) noexcept;

}  // namespace tessel::engine
