// Structured-data validation speed:
//   first access to the shared schema.org vocabulary (reading and building from the 1.55 MB
//   file), beside the time the JSON reader alone needs for the same bytes;
//   analyses per second of a typical product page (3 items, 20 properties), from the JSON-LD
//   text and from already parsed items.
// Run by hand from a release build: build/app/bin/bench_schema_validation
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TesselSchema/JSONLD.h"
#include "TesselSchema/StructuredDataValidator.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tessel::schema;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// 3 items (Product, Offer, AggregateRating) with 20 properties between them.
const char* productBlock = R"({
  "@context": "https://schema.org",
  "@type": "Product",
  "name": "Wanderschuh Alpin",
  "description": "Leichter Wanderschuh mit griffiger Sohle.",
  "url": "https://shop.example/wanderschuh-alpin",
  "image": ["https://shop.example/img/alpin-1.jpg", "https://shop.example/img/alpin-2.jpg"],
  "sku": "ALP-42",
  "gtin13": "4006381333931",
  "color": "Braun",
  "brand": {"@id": "https://shop.example/#marke"},
  "review": [],
  "offers": {
    "@type": "Offer",
    "price": "129.90",
    "priceCurrency": "EUR",
    "availability": "https://schema.org/InStock",
    "url": "https://shop.example/wanderschuh-alpin",
    "priceValidUntil": "2026-12-31",
    "itemCondition": "https://schema.org/NewCondition"
  },
  "aggregateRating": {"@type": "AggregateRating", "ratingValue": 4.6, "reviewCount": 87, "bestRating": 5}
})";

// Runs the body in batches of 200 so that reading the clock adds little to short calls. The last
// batch is always finished and counted, and the rate uses the time really elapsed: 12,000 calls in
// 1,005 ms give about 11,940 per second.
template <class Body>
double callsPerSecond(Body&& body) {
    // Warm up, then run for about one second.
    for (int k = 0; k < 100; ++k) body();
    long calls = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    while (elapsed < 1000) {
        for (int k = 0; k < 200; ++k) body();
        calls += 200;
        elapsed = millisecondsSince(start);
    }
    return static_cast<double>(calls) / (elapsed / 1000.0);
}

}  // namespace

int main() {
    // This has to stay ahead of any other use of the shared vocabulary, including the validator
    // further down. Once the vocabulary is built, the same call would no longer measure the
    // loading.
    const auto loadStart = Clock::now();
    const SchemaVocabulary& vocabulary = SchemaVocabulary::shared();
    const double loadMs = millisecondsSince(loadStart);

    const auto path = vocabulary_resource::locateBundle(vocabulary_resource::bundleCandidates(
                          vocabulary_resource::executableFolder(), vocabulary_resource::installPrefix()))
                          .value() /
                      SchemaVocabulary::resourceFileName;
    // Reads the file into memory so that the timings below work on bytes alone, without disk
    // access. Binary mode keeps the bytes unchanged.
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a string.
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Starts far above any real time, so the first round always replaces it.
    double parseMs = 1e9;
    double firstParseMs = 0;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        const nlohmann::json document = nlohmann::json::parse(bytes);
        // The time is taken while the document is still alive, so freeing it is not part of the
        // figure.
        parseMs = std::min(parseMs, millisecondsSince(start));
        // After round 0 the minimum is just that round's time. It is kept apart because the first
        // access above is also a single run, whereas the best of five belongs beside the best
        // rebuild.
        if (round == 0) firstParseMs = parseMs;
        // A vocabulary file must hold a JSON object at the top; anything else ends the run with
        // exit code 1.
        if (!document.is_object()) return 1;
    }
    double rebuildMs = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        // Builds a separate vocabulary from the bytes in memory, so the shared one is left alone
        // and rebuildMs contains no file access.
        const SchemaVocabulary again = SchemaVocabulary::fromJSONLD(bytes);
        rebuildMs = std::min(rebuildMs, millisecondsSince(start));
        // Guards the comparison: a rebuild with a different number of types would not be the same
        // work as the first access.
        if (again.typeNames.size() != vocabulary.typeNames.size()) return 1;
    }
    std::printf("vocabulary first access (read + build, %.2f MB, %zu types, %zu properties): %.1f ms"
                "  |  JSON reader alone, same bytes, first run after it: %.1f ms\n",
                static_cast<double>(bytes.size()) / 1e6, vocabulary.typeNames.size(), vocabulary.propertyNames.size(),
                loadMs, firstParseMs);
    std::printf("  build from bytes in memory (best of 5): %.1f ms  |  JSON reader alone, same bytes (best of 5): %.1f ms"
                "  |  ratio %.2f (goal: a small multiple of the reader alone, once per process)\n",
                rebuildMs, parseMs, rebuildMs / parseMs);

    const StructuredDataValidator& validator = StructuredDataValidator::shared();
    const std::vector<std::string> blocks{productBlock};
    // One untimed analysis supplies the item, property and issue counts printed with the rates.
    const StructuredDataAnalysis sample = validator.analyze(blocks);
    std::size_t properties = 0;
    // Sums over the nodes. The block itself has 11 keys without @ on the product, 6 on the offer
    // and 3 on the rating, which makes 20.
    for (const SchemaNode& node : sample.nodes) properties += node.properties.size();
    // Parsed once in advance, so the second rate leaves out reading the JSON text and covers only
    // the analysis of finished items.
    const std::vector<SchemaNode> nodes = JSONLD::parse(productBlock).nodes;

    // Collects the issue counts of both measurements, which keeps the analysis results in use.
    std::size_t sink = 0;
    const double fromText = callsPerSecond([&] { sink += validator.analyze(blocks).issues.size(); });
    const double fromNodes =
        callsPerSecond([&] { sink += validator.analyze(nodes, SchemaFormat::jsonLD).issues.size(); });
    std::printf("product page (%zu items, %zu properties, %zu issues):\n", sample.nodes.size(), properties,
                sample.issues.size());
    std::printf("  analyze(jsonLDBlocks:) %.0f calls/s  |  analyze(nodes:format:) %.0f calls/s"
                "  (goal: >= 10000 calls/s, far below one page fetch per worker)\n",
                fromText, fromNodes);
    // Both branches return 0; the comparison merely reads sink, and a missed goal does not change
    // the exit code.
    return sink == 0 ? 0 : 0;
}
