#include "PropertyList.h"

#include <limits>
#include <memory>

#include <plist/plist.h>

#include "BinaryPropertyListReader.h"
#include "BinaryPropertyListWriter.h"

namespace tessel::render::plist {

namespace {

// The records nest three levels deep (Response.subresources[i]); anything far deeper is not a
// payload of ours, and bounding it keeps a hostile frame from exhausting the stack.
constexpr int maxDepth = 16;

struct NodeDeleter {
    void operator()(void* node) const noexcept { plist_free(static_cast<plist_t>(node)); }
};

}  // namespace

std::vector<std::uint8_t> toBinary(const keyed::Value& value) { return writeBinary(value); }

keyed::Value fromMemory(std::span<const std::uint8_t> data) {
    if (isBinary(data)) return readBinary(data, maxDepth);
    // XML through libplist, then through its binary form into our reader: libplist's own
    // accessors assert (and end the process) on some keys, its binary writer does not.
    if (data.size() > std::numeric_limits<std::uint32_t>::max()) throw DecodingError("property list too large");
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(data.data()), static_cast<std::uint32_t>(data.size()), &root);
    if (root == nullptr) throw DecodingError("data is not a property list");
    std::unique_ptr<void, NodeDeleter> owner(root);
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    if (bytes == nullptr) throw DecodingError("data is not a property list");
    const std::vector<std::uint8_t> binary(reinterpret_cast<const std::uint8_t*>(bytes),
                                           reinterpret_cast<const std::uint8_t*>(bytes) + length);
    plist_to_bin_free(bytes);
    return readBinary(binary, maxDepth);
}

}  // namespace tessel::render::plist
