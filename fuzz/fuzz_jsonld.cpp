// JSON-LD blocks from crawled pages: any bytes must give a block or a JSONLDError, nothing else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "TesselSchema/JSONLD.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const tessel::schema::JSONLDBlock block = tessel::schema::JSONLD::parse(text);
        if (!block.hasContext && block.hasSchemaOrgContext) __builtin_trap();
        for (const auto& node : block.nodes) {
            for (const auto& [name, value] : node.properties) (void)value.isEmpty();
        }
    } catch (const tessel::schema::JSONLDError& error) {
        if (error.message().empty()) __builtin_trap();
    }
    return 0;
}
