// DiffResult: two crawls of a site compared before and after a relaunch, sorted into fixed
// categories: retained and moved pairs, missing and added URLs, status changes, redirect
// findings, lost head fields, structure drift and a review queue. Every `a` field is a row of
// the live (earlier) store, every `b` field a row of the staging (newer) store; a result is only
// meaningful together with the two stores it was computed from.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <TesselStore/URLTypes.h>

#include "TesselDiff/MatchingResult.h"

namespace tessel::diff {

struct MatchedURL {
    store::URLID a;
    store::URLID b;
    MatchStage stage = MatchStage::exactPath;
    double confidence = 0;
    std::int16_t statusA = 0;
    std::int16_t statusB = 0;
    bool sameURL = false;  // both rows have the same URL key
    friend bool operator==(const MatchedURL&, const MatchedURL&) = default;
};

struct MissingURL {
    store::URLID a;
    std::int16_t status = 0;
    std::uint32_t inlinks = 0;
    friend bool operator==(const MissingURL&, const MissingURL&) = default;
};

struct StatusChange {
    store::URLID a;
    store::URLID b;
    std::int16_t from = 0;
    std::int16_t to = 0;
    friend bool operator==(const StatusChange&, const StatusChange&) = default;
};

struct RedirectFinding {
    struct Kind {
        enum class Case : std::uint8_t { chain, loop, dangling, toError, toSoftNotFound };
        Case kase = Case::chain;
        std::int64_t hops = 0;    // chain: redirects followed
        std::int16_t status = 0;  // toError: the target's status

        static Kind chain(std::int64_t hops) { return {Case::chain, hops, 0}; }
        static Kind loop() { return {Case::loop, 0, 0}; }
        static Kind dangling() { return {Case::dangling, 0, 0}; }
        static Kind toError(std::int16_t status) { return {Case::toError, 0, status}; }
        static Kind toSoftNotFound() { return {Case::toSoftNotFound, 0, 0}; }
        friend bool operator==(const Kind&, const Kind&) = default;
    };

    store::URLID a;  // the live row at the redirecting row's URL key, or none
    store::URLID b;  // the redirecting staging row
    Kind kind;
    std::vector<store::URLID> hops;  // the walked chain, starting with b
    friend bool operator==(const RedirectFinding&, const RedirectFinding&) = default;
};

struct MetaRegression {
    struct Fields {
        std::uint8_t rawValue = 0;
        static constexpr std::uint8_t titleLost = 1;
        static constexpr std::uint8_t titleChanged = 2;
        static constexpr std::uint8_t h1Lost = 4;
        static constexpr std::uint8_t h1Changed = 8;
        static constexpr std::uint8_t canonicalLost = 16;
        static constexpr std::uint8_t becameNoindex = 32;
        // The bits that make a pair a regression; change bits alone do not.
        static constexpr std::uint8_t regressions = titleLost | h1Lost | canonicalLost | becameNoindex;
        bool contains(std::uint8_t bits) const { return (rawValue & bits) == bits; }
        friend bool operator==(const Fields&, const Fields&) = default;
    };
    store::URLID a;
    store::URLID b;
    Fields fields;
    friend bool operator==(const MetaRegression&, const MetaRegression&) = default;
};

struct StructureDrift {
    store::URLID a;
    store::URLID b;
    std::uint8_t depthFrom = 0;
    std::uint8_t depthTo = 0;
    std::uint32_t inlinksFrom = 0;
    std::uint32_t inlinksTo = 0;
    friend bool operator==(const StructureDrift&, const StructureDrift&) = default;
};

struct ReviewItem {
    struct Kind {
        enum class Case : std::uint8_t { lowConfidence, ambiguous, noMatch };
        Case kase = Case::noMatch;
        URLMatch match;          // lowConfidence
        Ambiguity ambiguity;     // ambiguous

        static Kind lowConfidence(URLMatch m) { return {Case::lowConfidence, m, {}}; }
        static Kind ambiguous(Ambiguity tie) { return {Case::ambiguous, {}, std::move(tie)}; }
        static Kind noMatch() { return {Case::noMatch, {}, {}}; }
        friend bool operator==(const Kind&, const Kind&) = default;
    };
    store::URLID a;
    Kind kind;
    std::uint32_t relevance = 0;  // the live row's inlinks
    friend bool operator==(const ReviewItem&, const ReviewItem&) = default;
};

struct DiffResult {
    struct Summary {
        std::int64_t retained = 0;
        std::int64_t moved = 0;
        std::int64_t missing = 0;
        std::int64_t added = 0;
        std::int64_t statusChanges = 0;
        std::int64_t redirectChains = 0;
        std::int64_t redirectLoops = 0;
        std::int64_t redirectsToError = 0;
        std::int64_t softNotFound = 0;
        std::int64_t metaRegressions = 0;
        std::int64_t structureDrift = 0;
        std::int64_t review = 0;
        friend bool operator==(const Summary&, const Summary&) = default;
    };

    MatchingResult matching;
    std::vector<MatchedURL> retained;
    std::vector<MatchedURL> moved;
    std::vector<MissingURL> missing;
    std::vector<store::URLID> added;
    std::vector<StatusChange> statusChanges;
    std::vector<RedirectFinding> redirectFindings;
    std::vector<MetaRegression> metaRegressions;
    std::vector<StructureDrift> structureDrift;
    std::vector<ReviewItem> reviewQueue;
    std::optional<store::URLID> softNotFoundReference;  // the soft-404 reference row used

    // The list lengths, and the redirect findings counted by kind; dangling ones count nowhere.
    Summary summary() const;
};

}  // namespace tessel::diff

#define TESSEL_DIFF_HASH(Type)                                                   \
    template <>                                                                  \
    struct std::hash<tessel::diff::Type> {                                       \
        std::size_t operator()(const tessel::diff::Type& value) const noexcept;  \
    }
TESSEL_DIFF_HASH(MatchedURL);
TESSEL_DIFF_HASH(MissingURL);
TESSEL_DIFF_HASH(StatusChange);
TESSEL_DIFF_HASH(RedirectFinding);
TESSEL_DIFF_HASH(RedirectFinding::Kind);
TESSEL_DIFF_HASH(MetaRegression);
TESSEL_DIFF_HASH(MetaRegression::Fields);
TESSEL_DIFF_HASH(StructureDrift);
TESSEL_DIFF_HASH(ReviewItem);
TESSEL_DIFF_HASH(ReviewItem::Kind);
TESSEL_DIFF_HASH(DiffResult::Summary);
#undef TESSEL_DIFF_HASH
