// Checking a relaunch after it went live: every old URL should answer with one permanent
// redirect to the target its redirect map gives. `RedirectVerifier` grades recorded probes of
// the old URLs (one request each, redirects not followed automatically) against the map, and
// `VerificationReport` holds the graded entries, worst first.
//
// How probes are recorded is the caller's business: `RedirectProbe` only fixes what a recording
// client must deliver. Not to be confused with the engine's list-mode verification
// (TesselEngine/Verification.h), which walks the stored rows of a list crawl.
//
// Pure values and computation; any thread. Nothing here fails: a missing probe is a verdict.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <TesselStore/URLStore.h>

#include "TesselDiff/PathNormalization.h"
#include "TesselDiff/RedirectMap.h"

namespace tessel::diff {

// One recorded request to an old URL.
struct RedirectProbe {
    struct Hop {
        std::int16_t status = 0;
        std::optional<std::string> location;  // the Location header of that response
        friend bool operator==(const Hop&, const Hop&) = default;
    };

    std::string url;        // the requested URL
    std::vector<Hop> hops;  // the responses in order
    std::int16_t finalStatus = 0;
    std::string finalURL;  // the URL that gave the last response

    // Aggregate: RedirectProbe{url, hops, finalStatus, finalURL}.

    // One hop of `status` pointing at `to`, which also gave the final response.
    static RedirectProbe single(std::string url, std::int16_t status, std::string to, std::int16_t finalStatus);

    friend bool operator==(const RedirectProbe&, const RedirectProbe&) = default;
};

class VerificationReport {
public:
    enum class Light : std::uint8_t { green, yellow, red };

    struct Verdict {
        enum class Case : std::uint8_t {
            correct,        // green: as the map says, one permanent redirect (or, without a target, anywhere good)
            retained,       // green: no target, no redirect, still answers below 400
            chain,          // yellow: right target through more than one redirect
            temporary,      // yellow: right target through one redirect that is not permanent
            wrongTarget,    // red: redirects, but ends elsewhere
            notRedirected,  // red: has a target, answers below 400 without redirecting
            loop,           // red: a Location repeats the probed URL or an earlier Location
            notFound,       // red: ends in a client error (400…499)
            serverError,    // red: ends in a server error (500 and above)
            notProbed,      // yellow: no probe for the URL
        };

        Case kase = Case::correct;
        std::int64_t hops = 0;    // chain: the number of redirect responses
        std::int16_t status = 0;  // temporary: the redirect's status; notFound, serverError: the final status
        std::string expected;     // wrongTarget: the target the map gives
        std::string actual;       // wrongTarget: the final URL

        static Verdict correct() { return of(Case::correct); }
        static Verdict retained() { return of(Case::retained); }
        static Verdict chain(std::int64_t hops) { return of(Case::chain, hops); }
        static Verdict temporary(std::int16_t status) { return of(Case::temporary, 0, status); }
        static Verdict wrongTarget(std::string expected, std::string actual) {
            return of(Case::wrongTarget, 0, 0, std::move(expected), std::move(actual));
        }
        static Verdict notRedirected() { return of(Case::notRedirected); }
        static Verdict loop() { return of(Case::loop); }
        static Verdict notFound(std::int16_t status) { return of(Case::notFound, 0, status); }
        static Verdict serverError(std::int16_t status) { return of(Case::serverError, 0, status); }
        static Verdict notProbed() { return of(Case::notProbed); }

        Light light() const noexcept;
        friend bool operator==(const Verdict&, const Verdict&) = default;

    private:
        // Unused payload fields stay zero and empty, so equality and hashing may read them all.
        static Verdict of(Case kase, std::int64_t hops = 0, std::int16_t status = 0, std::string expected = {},
                          std::string actual = {}) {
            return Verdict{kase, hops, status, std::move(expected), std::move(actual)};
        }
    };

    struct Entry {
        std::string url;                      // the old URL
        std::optional<std::string> expected;  // the target path the map gives
        Verdict verdict;
        std::uint32_t relevance = 0;  // for store rows: the old row's inlinks
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    VerificationReport() = default;
    // Takes the entries in the order given (the verifier sorts them first).
    explicit VerificationReport(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    const std::vector<Entry>& entries() const noexcept { return entries_; }
    // The entries of one light, in report order.
    std::vector<Entry> entries(Light with) const;

    std::int64_t green() const noexcept { return count(Light::green); }
    std::int64_t yellow() const noexcept { return count(Light::yellow); }
    std::int64_t red() const noexcept { return count(Light::red); }
    // Neither red nor yellow entries.
    bool isClean() const noexcept { return red() == 0 && yellow() == 0; }

    // "<correct + retained> von <all> alten URLs korrekt weitergeleitet, <notFound> liefern 404,
    // <chain> laufen in Ketten." Every client error counts as "404".
    std::string summary() const;

private:
    std::int64_t count(Light light) const noexcept;

    std::vector<Entry> entries_;
};

class RedirectVerifier {
public:
    // One old URL to check.
    struct Source {
        std::string url;
        std::string path;  // already normalised with the verifier's normalisation
        std::uint32_t relevance = 0;
        friend bool operator==(const Source&, const Source&) = default;
    };

    RedirectVerifier(std::set<std::int16_t> permanentStatuses, PathNormalization normalization)
        : permanentStatuses_(std::move(permanentStatuses)),
          normalization_(normalization) {}

    const std::set<std::int16_t>& permanentStatuses() const noexcept { return permanentStatuses_; }
    const PathNormalization& normalization() const noexcept { return normalization_; }

    // Grades each source with its probe (found by its url, else by its path); only the map's
    // rules are read, and their hosts are not consulted. Sorted red, yellow, green; within a
    // light by relevance descending, then by url; stable.
    VerificationReport verify(const std::vector<Source>& sources, const RedirectMap& map,
                              const std::vector<RedirectProbe>& probes) const;
    // One source per row of `live`, in row order, whatever its status: its absolute URL, its
    // normalised path and its inlinks.
    VerificationReport verify(const store::URLStore& live, const RedirectMap& map,
                              const std::vector<RedirectProbe>& probes) const;

    // The grade of one probe against the expected target path (none when the map has no rule).
    VerificationReport::Verdict verdict(const RedirectProbe& probe, const std::optional<std::string>& expected) const;

    // The path of a URL in compared form: from the first "/" after "://" to the end (query
    // included), "/" when none follows; a text without "://" is its own path. Then normalised.
    std::string pathOf(std::string_view url) const;

private:
    std::set<std::int16_t> permanentStatuses_;
    PathNormalization normalization_;
};

}  // namespace tessel::diff

#define TESSEL_VERIFICATION_HASH(Type)                                          \
    template <>                                                                 \
    struct std::hash<tessel::diff::Type> {                                      \
        std::size_t operator()(const tessel::diff::Type& value) const noexcept; \
    }
TESSEL_VERIFICATION_HASH(RedirectProbe::Hop);
TESSEL_VERIFICATION_HASH(RedirectProbe);
TESSEL_VERIFICATION_HASH(VerificationReport::Verdict);
TESSEL_VERIFICATION_HASH(VerificationReport::Entry);
#undef TESSEL_VERIFICATION_HASH
