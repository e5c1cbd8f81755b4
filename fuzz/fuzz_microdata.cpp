// Microdata over arbitrary page bytes (also drives the tolerant HTML scanner and its id index).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "TesselSchema/HTMLScanner.h"
#include "TesselSchema/Microdata.h"

// The same bytes are read twice, once into microdata nodes and once into an element tree, which is
// then walked and indexed by id. No result is compared, so only a crash or an escaping exception
// ends a run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    const auto nodes = tessel::schema::Microdata::parse(html);
    const auto roots = tessel::schema::HTMLScanner::parse(html);
    std::size_t textBytes = 0;
    // Summing the sizes makes every visited element build its text.
    tessel::schema::HTMLScanner::forEachElement(roots, [&](const tessel::schema::HTMLScanner::Element& element,
                                                           std::size_t) { textBytes += element.textContent().size(); });
    (void)tessel::schema::HTMLScanner::indexByID(roots);
    (void)textBytes;
    (void)nodes;
    return 0;
}
