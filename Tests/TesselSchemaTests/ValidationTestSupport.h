// The small fixture vocabulary shared by the vocabulary and validator tests.
#pragma once

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "TesselSchema/SchemaVocabulary.h"

namespace tessel::schema {

inline std::string readTestFile(const std::string& name) {
    std::ifstream file(std::string(PELMORA_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    // Throws with the file's name, so a missing file is not mistaken for an empty one.
    if (!file) throw std::runtime_error("missing test file " + name);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Parsed on the first call and then shared. If reading throws, the static stays unset and the next
// call tries again.
inline const SchemaVocabulary& fixtureVocabulary() {
    static const SchemaVocabulary vocabulary = SchemaVocabulary::fromJSONLD(readTestFile("vocabulary-fixture.jsonld"));
    return vocabulary;
}

}  // namespace tessel::schema
