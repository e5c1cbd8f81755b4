// Feeds arbitrary bytes to the sitemap snapshot reader. Whatever decodes must encode again and
// decode to the same lists (the reader keeps values as stored, so the round trip is exact
// unless a text holds ill-formed UTF-8, which the reader itself refuses). Nothing may throw.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include <TesselEngine/SitemapSnapshot.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tessel::engine::SitemapSnapshot;
    const auto decoded = SitemapSnapshot::decode(std::span<const std::uint8_t>(data, size));
    if (!decoded) return 0;
    const auto encoded = SitemapSnapshot::encode(decoded->urls, decoded->failures);
    if (decoded->urls.empty() && decoded->failures.empty()) {
        if (encoded) std::abort();
        return 0;
    }
    if (!encoded) std::abort();
    const auto again = SitemapSnapshot::decode(*encoded);
    if (!again || !(*again == *decoded)) std::abort();
    return 0;
}
