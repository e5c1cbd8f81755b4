// Shared pieces of the redirect-map tests: hand-made entries, a generator with the application's
// options, and the small sample map whose exports are kept as golden files.
#pragma once

#include <string>
#include <vector>

#include "TesselDiff/RedirectMapGenerator.h"

namespace tessel::diff::testing {

inline RedirectEntry entry(std::string from, std::string to, double confidence = 1.0,
                           std::string fromHost = "example.test", std::string toHost = "example.test",
                           MatchStage stage = MatchStage::exactPath) {
    return {std::move(fromHost), std::move(from), std::move(toHost), std::move(to), confidence, stage};
}

// The generator as the application builds it: no host rules, "www." ignored, trailing slashes
// stripped, case and query kept.
inline RedirectMapGenerator generator(RedirectMapGenerator::Options options = {}) {
    return RedirectMapGenerator(HostMapping::identity(), PathNormalization{true, false, false}, options);
}

inline RedirectMap mapOf(std::vector<RedirectEntry> entries, RedirectMapGenerator::Options options = {},
                         const std::vector<std::string>& unmapped = {}) {
    return generator(options).generate(std::move(entries), unmapped);
}

// A literal /alt -> /neu and a pattern /blog -> /magazin of three entries, on one host.
inline RedirectMap sampleMap(int statusCode = 301) {
    RedirectMapGenerator::Options options;
    options.statusCode = statusCode;
    return mapOf({entry("/alt", "/neu"), entry("/blog/a", "/magazin/a", 0.95, "example.test", "example.test",
                                               MatchStage::canonical),
                  entry("/blog/b", "/magazin/b", 0.9, "example.test", "example.test", MatchStage::contentFingerprint),
                  entry("/blog/c", "/magazin/c")},
                 options);
}

}  // namespace tessel::diff::testing
