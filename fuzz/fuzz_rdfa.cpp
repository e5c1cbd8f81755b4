// RDFa Lite over arbitrary page bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "TesselSchema/RDFa.h"

// Parses the whole input as a page, then its first half as a prefix list; neither result is
// checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    const auto nodes = tessel::schema::RDFa::parse(html);
    // One byte gives an empty list.
    if (size >= 1) (void)tessel::schema::RDFa::parsePrefixes(html.substr(0, size / 2));
    (void)nodes;
    return 0;
}
