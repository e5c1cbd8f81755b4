/*
 * Converts between keyed::Value trees and property lists. Writing builds a libplist node tree from
 * the value and serialises it as binary. Reading looks at the form of the data: binary goes to the
 * project's own reader, anything else is parsed by libplist and its nodes are copied into a value.
 * Both directions hold the root node in an owner that frees the whole tree, and both readers get
 * the same depth limit.
 */
#include "PropertyList.h"

#include "BinaryPropertyListReader.h"

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include <plist/plist.h>

#include <TesselCore/Text.h>

namespace tessel::render::plist {

namespace {

// The records nest three levels deep (Response.subresources[i]); anything far deeper is not a
// payload of ours, and bounding it keeps a hostile frame from exhausting the stack.
constexpr int maxDepth = 16;

// plist_free releases a node with all its children, so only a root may be owned this way. An owned
// child would be freed twice.
struct NodeDeleter {
    void operator()(void* node) const noexcept { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

plist_t stringNode(const std::string& text) {
    // plist_new_string copies up to the first NUL; a valid UTF-8 text keeps the binary writer's
    // UTF-16 conversion well defined.
    if (core::text::isValidUTF8(text)) return plist_new_string(text.c_str());
    return plist_new_string(core::text::toValidUTF8(text).c_str());
}

plist_t toNode(const keyed::Value& value) {
    using T = keyed::Value::value_t;
    switch (value.type()) {
        case T::object: {
            plist_t dict = plist_new_dict();
            // The dictionary takes over the child node, and the array below does the same, so
            // toNode's caller has to free only the root.
            for (const auto& [key, item] : value.items()) plist_dict_set_item(dict, key.c_str(), toNode(item));
            return dict;
        }
        case T::array: {
            plist_t array = plist_new_array();
            for (const auto& item : value) plist_array_append_item(array, toNode(item));
            return array;
        }
        case T::string: return stringNode(value.get_ref<const std::string&>());
        case T::boolean: return plist_new_bool(value.get<bool>() ? 1 : 0);
        // libplist is handed the 64-bit pattern: -1 goes in as 18446744073709551615, and the cast
        // back in fromNode turns that pattern into -1 again.
        case T::number_integer: return plist_new_uint(static_cast<std::uint64_t>(value.get<std::int64_t>()));
        case T::number_unsigned: return plist_new_uint(value.get<std::uint64_t>());
        case T::number_float: return plist_new_real(value.get<double>());
        case T::binary: {
            const auto& bytes = value.get_binary();
            return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        case T::null:
        case T::discarded: break;
    }
    // No record writes a null; an empty string keeps the dictionary well formed should one appear.
    return plist_new_string("");
}

keyed::Value fromNode(plist_t node, int depth) {
    // The root has depth 0, so a value inside 16 containers is still read and one inside 17
    // throws.
    if (depth > maxDepth) throw DecodingError("property list nests deeper than any render record");
    switch (plist_get_node_type(node)) {
        case PLIST_DICT: {
            keyed::Value out = keyed::Value::object();
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            // The iterator is allocated by libplist and freed by the caller. The owner also covers
            // an exception from the recursion below, as does keyOwner for the key.
            std::unique_ptr<void, decltype(&std::free)> iterOwner(iter, &std::free);
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iter, &key, &item);
                // A null item marks the end of the dictionary.
                if (item == nullptr) {
                    std::free(key);
                    break;
                }
                std::unique_ptr<char, decltype(&std::free)> keyOwner(key, &std::free);
                if (key != nullptr) out[std::string(key)] = fromNode(item, depth + 1);
            }
            return out;
        }
        case PLIST_ARRAY: {
            keyed::Value out = keyed::Value::array();
            const std::uint32_t count = plist_array_get_size(node);
            for (std::uint32_t i = 0; i < count; ++i) out.push_back(fromNode(plist_array_get_item(node, i), depth + 1));
            return out;
        }
        case PLIST_STRING: {
            std::uint64_t length = 0;
            // The pointer belongs to the node, so it is copied and not freed. Using the length
            // keeps text after an embedded NUL.
            const char* text = plist_get_string_ptr(node, &length);
            return text != nullptr ? keyed::Value(std::string(text, length)) : keyed::Value(std::string());
        }
        case PLIST_BOOLEAN: {
            std::uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return keyed::Value(flag != 0);
        }
        case PLIST_UINT: {
            std::uint64_t bits = 0;
            plist_get_uint_val(node, &bits);
            return keyed::Value(static_cast<std::int64_t>(bits));
        }
        case PLIST_REAL: {
            double real = 0;
            plist_get_real_val(node, &real);
            return keyed::Value(real);
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            keyed::Value::binary_t binary;
            // Copied, because the bytes go away with the node. Empty data gives an empty binary
            // value and not a null.
            if (bytes != nullptr) binary.assign(bytes, bytes + length);
            return keyed::Value::binary(std::move(binary));
        }
        // Kinds the records do not use, such as dates, become a null value instead of an error.
        default: return keyed::Value();
    }
}

}  // namespace

std::vector<std::uint8_t> toBinary(const keyed::Value& value) {
    Node root(toNode(value));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(static_cast<plist_t>(root.get()), &bytes, &length);
    // bytes starts as null and stays so when the writer fails, which is the sign tested here.
    if (bytes == nullptr) throw std::runtime_error("the property-list writer produced nothing");
    std::vector<std::uint8_t> out(reinterpret_cast<const std::uint8_t*>(bytes),
                                  reinterpret_cast<const std::uint8_t*>(bytes) + length);
    // The buffer comes from libplist and goes back through its own function, after the copy.
    plist_to_bin_free(bytes);
    return out;
}

keyed::Value fromMemory(std::span<const std::uint8_t> data) {
    if (isBinary(data)) return readBinary(data, maxDepth);
    // XML through libplist.
    if (data.size() > std::numeric_limits<std::uint32_t>::max()) throw DecodingError("property list too large");
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(data.data()), static_cast<std::uint32_t>(data.size()), &root);
    if (root == nullptr) throw DecodingError("data is not a property list");
    // Frees the tree also when fromNode throws because of the depth.
    Node owner(root);
    return fromNode(root, 0);
}

}  // namespace tessel::render::plist
