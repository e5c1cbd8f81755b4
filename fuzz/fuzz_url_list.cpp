// Drives the plain and delimited list readers with arbitrary text. The first byte picks the
// delimiter, the column and the header choice. Checks that every record's line lies within the
// text, that lines only grow, and that every entry's text form normalises again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "TesselCore/NormalizationPolicy.h"
#include "TesselCore/URLNormalizer.h"
#include "TesselEngine/InputSource.h"

using tessel::core::NormalizationPolicy;
using tessel::core::URLNormalizer;
using tessel::engine::InputSource;

namespace {

void check(const InputSource::ParseResult& r, std::int64_t maxLine, const NormalizationPolicy& policy) {
    std::int64_t last = 0;
    for (const auto& e : r.entries) {
        if (e.line < 1 || e.line > maxLine || e.line < last) std::abort();
        last = e.line;
        if (!URLNormalizer::tryNormalize(e.url.absoluteString(), policy)) std::abort();
    }
    last = 0;
    for (const auto& i : r.invalid) {
        if (i.line < 1 || i.line > maxLine || i.line < last || i.reason.empty()) std::abort();
        last = i.line;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t selector = data[0];
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto& policy = (selector & 0x80) ? NormalizationPolicy::diff() : NormalizationPolicy::crawl();

    // Every line break starts a line (CR LF counts once, so this is an upper bound).
    std::int64_t maxLine = 1;
    for (char c : text) maxLine += (c == '\n' || c == '\r') ? 1 : 0;

    check(InputSource::parsePlainText(text, policy), maxLine, policy);

    static constexpr char32_t delimiters[] = {U',', U';', U'\t', U'|', U'"', U'\u00A7', U'\u2028', U' '};
    char32_t delimiter = delimiters[selector & 7];
    std::optional<std::int64_t> column;
    if (selector & 0x08) column = static_cast<std::int64_t>((selector >> 4) & 3) - 1;  // -1 ... 2
    std::optional<bool> hasHeader;
    if (selector & 0x40) hasHeader = (selector & 0x10) != 0;
    check(InputSource::parseDelimited(text, delimiter, column, hasHeader, policy), maxLine, policy);
    return 0;
}
