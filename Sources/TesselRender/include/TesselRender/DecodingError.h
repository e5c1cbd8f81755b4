// A keyed record or wire payload that could not be decoded; the text says what failed and
// where (missing key "runAxe" at Request; wrong type at Request.snippets[0].name: ...).
#pragma once

#include <stdexcept>

namespace tessel::render {

class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tessel::render
