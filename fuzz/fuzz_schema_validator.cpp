// The vocabulary loader over arbitrary bytes, and the validator over arbitrary JSON-LD blocks
// (split at NUL bytes) against a small vocabulary. Neither may crash, hang or leak.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "TesselSchema/StructuredDataValidator.h"

namespace {

// Builds one validator over a fixed vocabulary and keeps it for the whole process. Each input is
// first offered to the vocabulary loader, whose result is dropped, and is then cut into blocks
// that the shared validator analyses together. The loader may refuse its bytes with
// SchemaVocabularyError; the analysis has no handler, so an exception there ends the run.
const tessel::schema::StructuredDataValidator& validator() {
    // Built on the first call only, so later inputs don't pay for loading the vocabulary again.
    // The properties cover text, URL, number, integer, boolean and nested-item ranges, and price
    // accepts two of them.
    static const tessel::schema::StructuredDataValidator instance(
        tessel::schema::SchemaVocabulary::fromJSONLD(R"({"@graph": [
            {"@id": "schema:Thing", "@type": "rdfs:Class"},
            {"@id": "schema:Product", "@type": "rdfs:Class", "rdfs:subClassOf": "schema:Thing"},
            {"@id": "schema:Offer", "@type": "rdfs:Class", "rdfs:subClassOf": "schema:Thing"},
            {"@id": "schema:Text", "@type": ["rdfs:Class", "schema:DataType"]},
            {"@id": "schema:URL", "@type": "rdfs:Class", "rdfs:subClassOf": "schema:Text"},
            {"@id": "schema:Number", "@type": ["rdfs:Class", "schema:DataType"]},
            {"@id": "schema:Integer", "@type": "rdfs:Class", "rdfs:subClassOf": "schema:Number"},
            {"@id": "schema:Boolean", "@type": ["rdfs:Class", "schema:DataType"]},
            {"@id": "schema:name", "@type": "rdf:Property", "schema:rangeIncludes": "schema:Text"},
            {"@id": "schema:url", "@type": "rdf:Property", "schema:rangeIncludes": "schema:URL"},
            {"@id": "schema:price", "@type": "rdf:Property", "schema:rangeIncludes": ["schema:Number", "schema:Text"]},
            {"@id": "schema:numberOfItems", "@type": "rdf:Property", "schema:rangeIncludes": "schema:Integer"},
            {"@id": "schema:isFamilyFriendly", "@type": "rdf:Property", "schema:rangeIncludes": "schema:Boolean"},
            {"@id": "schema:offers", "@type": "rdf:Property", "schema:rangeIncludes": "schema:Offer"}
        ]})"),
        tessel::schema::RichResults::all());
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        (void)tessel::schema::SchemaVocabulary::fromJSONLD(input);
    } catch (const tessel::schema::SchemaVocabularyError&) {
    }
    std::vector<std::string> blocks;
    std::size_t start = 0;
    // The test is <= so that the piece after a final NUL counts too: "a" followed by NUL gives "a"
    // and an empty block, and empty input gives one empty block.
    while (start <= input.size()) {
        // Without a further NUL, find returns npos, which min turns into the end of the input.
        const std::size_t end = std::min(input.find('\0', start), input.size());
        blocks.emplace_back(input.substr(start, end - start));
        // After the last block this lies one past the size, which ends the loop.
        start = end + 1;
    }
    (void)validator().analyze(blocks);
    return 0;
}
