// Drives the stylesheet reference scanner with arbitrary bytes and checks its promises:
// bounded output, no empty or duplicate references, every text valid UTF-8 and trimmed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>
#include <string>

#include "TesselCore/Text.h"
#include "TesselParse/CSSExtractor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tessel::parse::CSSExtractor;
    namespace text = tessel::core::text;
    const auto refs = CSSExtractor::references(std::span<const std::uint8_t>(data, size));
    if (refs.size() > CSSExtractor::maximumReferences) std::abort();
    std::set<std::string> seen;
    for (const auto& ref : refs) {
        if (ref.url.empty() || ref.url.front() == '#') std::abort();
        if (!text::isValidUTF8(ref.url)) std::abort();
        if (text::trimBlanksAndNewlines(ref.url).size() != ref.url.size()) std::abort();
        if (!seen.insert(ref.url).second) std::abort();
        if (static_cast<int>(ref.kind) > 2) std::abort();
    }
    return 0;
}
