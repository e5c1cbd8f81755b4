/*
 * Grades recorded redirect probes of old URLs against a redirect map and gathers the grades in a
 * report. The store overload of verify turns rows into sources and hands them to the main
 * overload, which pairs each source with a probe, has verdict grade the pair and sorts the entries
 * worst first. A verdict maps to a light, which drives the sort and the filters, while summary
 * counts by case. Nothing here sends a request: the probes must already have been made.
 */
#include "TesselDiff/VerificationReport.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "common/HashCombiner.h"

namespace tessel::diff {

namespace {

using Light = VerificationReport::Light;
using Verdict = VerificationReport::Verdict;

bool isRedirect(std::int16_t status) noexcept { return status >= 300 && status <= 399; }

// The failure a final status stands for, checked before anything else is graded.
std::optional<Verdict> errorVerdict(std::int16_t finalStatus) {
    // Tested before 400, since a 503 would pass that test as well.
    if (finalStatus >= 500) return Verdict::serverError(finalStatus);
    // The whole 4xx range lands here: a 403 or 410 becomes notFound too, with its own status kept.
    if (finalStatus >= 400) return Verdict::notFound(finalStatus);
    return std::nullopt;
}

// A Location that repeats the probed URL or an earlier Location; compared as exact strings,
// since that is what a client following them would request again.
bool loops(const RedirectProbe& probe) {
    // The views borrow from the probe's strings, so the set must not outlive the probe. Starting
    // with the probed URL makes a first hop back to itself count as a loop.
    std::unordered_set<std::string_view> seen{probe.url};
    for (const RedirectProbe::Hop& hop : probe.hops) {
        if (hop.location && !seen.insert(*hop.location).second) return true;
    }
    return false;
}

}  // namespace

// ---- RedirectProbe ----

RedirectProbe RedirectProbe::single(std::string url, std::int16_t status, std::string to, std::int16_t finalStatus) {
    // Braced initialisers run left to right, so the hop copies the target before the last member
    // moves it away.
    RedirectProbe probe{std::move(url), {Hop{status, to}}, finalStatus, std::move(to)};
    return probe;
}

// ---- VerificationReport ----

Light VerificationReport::Verdict::light() const noexcept {
    switch (kase) {
        case Case::correct:
        case Case::retained: return Light::green;
        case Case::chain:
        case Case::temporary:
        case Case::notProbed: return Light::yellow;
        case Case::wrongTarget:
        case Case::notRedirected:
        case Case::loop:
        case Case::notFound:
        case Case::serverError: return Light::red;
    }
    // Reached just when kase holds a value outside the listed cases; it then grades as the worst
    // light.
    return Light::red;
}

std::vector<VerificationReport::Entry> VerificationReport::entries(Light with) const {
    std::vector<Entry> out;
    for (const Entry& entry : entries_) {
        if (entry.verdict.light() == with) out.push_back(entry);
    }
    return out;
}

std::int64_t VerificationReport::count(Light light) const noexcept {
    return std::ranges::count_if(entries_, [light](const Entry& entry) { return entry.verdict.light() == light; });
}

// Cases without a counter show up in the total alone. With 6 correct, 1 retained, 1 notFound and 2
// temporary entries the text starts "7 von 10" and reports 1 and 0 for the rest.
std::string VerificationReport::summary() const {
    std::int64_t good = 0;
    std::int64_t notFound = 0;
    std::int64_t chains = 0;
    for (const Entry& entry : entries_) {
        switch (entry.verdict.kase) {
            case Verdict::Case::correct:
            case Verdict::Case::retained: ++good; break;
            case Verdict::Case::notFound: ++notFound; break;
            case Verdict::Case::chain: ++chains; break;
            default: break;
        }
    }
    return std::to_string(good) + " von " + std::to_string(entries_.size()) + " alten URLs korrekt weitergeleitet, " +
           std::to_string(notFound) + " liefern 404, " + std::to_string(chains) + " laufen in Ketten.";
}

// ---- RedirectVerifier ----

std::string RedirectVerifier::pathOf(std::string_view url) const {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return normalization_.apply(url);
    // The search starts behind "://", otherwise it would stop at the scheme's own slashes. For
    // "https" the marker is at 5 and the search begins at 8. A URL with a host but no slash after
    // it counts as "/".
    const std::size_t slash = url.find('/', scheme + 3);
    return normalization_.apply(slash == std::string_view::npos ? std::string_view("/") : url.substr(slash));
}

// The order of the tests decides which fault is named when several apply: loop, failed final
// status, missing redirect, wrong target, chain, and last the kind of redirect. A chain that ends
// at the wrong target is therefore wrongTarget, not chain.
Verdict RedirectVerifier::verdict(const RedirectProbe& probe, const std::optional<std::string>& expected) const {
    if (loops(probe)) return Verdict::loop();
    std::vector<std::int16_t> redirects;
    for (const RedirectProbe::Hop& hop : probe.hops) {
        // Hops with other statuses are left out, so a recorded 200 at the end does not lengthen
        // the chain.
        if (isRedirect(hop.status)) redirects.push_back(hop.status);
    }
    if (const auto failed = errorVerdict(probe.finalStatus)) return *failed;

    // Without a rule for the path there is no target to compare, so an address that still answers
    // is retained and one that redirects anywhere passes as correct.
    if (!expected) return redirects.empty() ? Verdict::retained() : Verdict::correct();
    if (redirects.empty()) return Verdict::notRedirected();
    // By normalised path alone: another host or scheme serving the same path is the target.
    if (pathOf(probe.finalURL) != pathOf(*expected)) return Verdict::wrongTarget(*expected, probe.finalURL);
    // Two 301 hops that reach the right target give chain(2), which is yellow rather than green.
    if (redirects.size() > 1) return Verdict::chain(static_cast<std::int64_t>(redirects.size()));
    // Exactly one redirect is left at this point, so front() has an element.
    if (permanentStatuses_.contains(redirects.front())) return Verdict::correct();
    return Verdict::temporary(redirects.front());
}

VerificationReport RedirectVerifier::verify(const std::vector<Source>& sources, const RedirectMap& map,
                                            const std::vector<RedirectProbe>& probes) const {
    // Each probe under its url and, for an absolute url, under its path; a later probe wins.
    std::unordered_map<std::string, const RedirectProbe*> index;
    for (const RedirectProbe& probe : probes) {
        // The index points into probes, which must stay unchanged while it is in use.
        index[probe.url] = &probe;
        if (probe.url.find("://") != std::string::npos) index[pathOf(probe.url)] = &probe;
    }

    std::vector<VerificationReport::Entry> entries;
    entries.reserve(sources.size());
    for (const Source& source : sources) {
        auto found = index.find(source.url);
        // The probe of the exact URL wins; the path is the fallback. It matches only if
        // source.path has the same normalised form that pathOf produces.
        if (found == index.end()) found = index.find(source.path);
        // Without a host: the rules of every host count.
        std::optional<std::string> expected = map.targetFor(source.path);
        // Graded before the entry is built, because the next statement moves expected away.
        Verdict graded = found == index.end() ? Verdict::notProbed() : verdict(*found->second, expected);
        entries.push_back({source.url, std::move(expected), std::move(graded), source.relevance});
    }

    std::ranges::stable_sort(entries, [](const VerificationReport::Entry& a, const VerificationReport::Entry& b) {
        const auto la = a.verdict.light();
        const auto lb = b.verdict.light();
        // Relies on Light ranking red above yellow above green; reordering its enumerators would
        // reorder the report.
        if (la != lb) return la > lb;  // red, then yellow, then green
        if (a.relevance != b.relevance) return a.relevance > b.relevance;
        // The URL settles ties, so equal lights and relevance still give a repeatable order.
        return a.url < b.url;
    });
    return VerificationReport(std::move(entries));
}

VerificationReport RedirectVerifier::verify(const store::URLStore& live, const RedirectMap& map,
                                            const std::vector<RedirectProbe>& probes) const {
    std::vector<Source> sources;
    sources.reserve(static_cast<std::size_t>(live.count()));
    const auto inlinks = live.inlinks();
    for (std::int64_t row = 0; row < live.count(); ++row) {
        // Row numbers serve as ids from 0 to count - 1, and inlinks is read at the same index, so
        // it needs an element for each row. The inlink count becomes the relevance used for
        // sorting.
        const store::URLID id{static_cast<std::uint32_t>(row)};
        sources.push_back(
            {live.absoluteString(id), normalization_.apply(live.path(id)), inlinks[static_cast<std::size_t>(row)]});
    }
    return verify(sources, map, probes);
}

}  // namespace tessel::diff

using namespace tessel::diff;
using Combiner = tessel::diff::detail::HashCombiner;

// For these hashes, values that compare equal must hash equal, so a field may be added to one only
// if operator== compares it too.
std::size_t std::hash<RedirectProbe::Hop>::operator()(const RedirectProbe::Hop& v) const noexcept {
    return Combiner{}.add(v.status).add(v.location).seed;
}
std::size_t std::hash<RedirectProbe>::operator()(const RedirectProbe& v) const noexcept {
    return Combiner{}.add(v.url).addAll(v.hops).add(v.finalStatus).add(v.finalURL).seed;
}
std::size_t std::hash<VerificationReport::Verdict>::operator()(const VerificationReport::Verdict& v) const noexcept {
    return Combiner{}
        .add(static_cast<std::uint8_t>(v.kase))
        .add(v.hops)
        .add(v.status)
        .add(v.expected)
        .add(v.actual)
        .seed;
}
std::size_t std::hash<VerificationReport::Entry>::operator()(const VerificationReport::Entry& v) const noexcept {
    return Combiner{}.add(v.url).add(v.expected).add(v.verdict).add(v.relevance).seed;
}
