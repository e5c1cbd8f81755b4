/*
 * Translates handshakes, calls and replies to and from binary property lists. Encoding fills a
 * Writer, which builds the dictionary with libplist; decoding has flatplist read the named keys
 * and then takes each field out by type. Optional fields that are absent are left out of the
 * dictionary and come back as absent. Errors from the reader and from the field checks both reach
 * the caller as EnvelopeError.
 */
#include <PelmoraShared/Envelope.h>

#include <array>
#include <memory>
#include <string_view>

#include <plist/plist.h>

#include "FlatPropertyList.h"

namespace pelmora::renderservice {

namespace {

using Dictionary = std::map<std::string, flatplist::Value, std::less<>>;

// Frees a whole node tree: plist_free on a dictionary also frees the items in it.
struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Builds the dictionary through libplist and writes it in the binary format.
class Writer {
public:
    Writer() : dict_(plist_new_dict()) {}

    // The dictionary takes ownership of each node set into it, so the new nodes here and in the
    // other setters are not freed separately.
    void text(const char* key, const std::string& value) {
        plist_dict_set_item(dict_.get(), key, plist_new_string(value.c_str()));
    }
    // Non-negative values only (ids, pids, versions); libplist writes them as plain integers.
    void integer(const char* key, std::uint64_t value) { plist_dict_set_item(dict_.get(), key, plist_new_uint(value)); }
    // The length is passed explicitly, so zero bytes inside the payload survive.
    void data(const char* key, const Bytes& value) {
        plist_dict_set_item(dict_.get(), key,
                            plist_new_data(reinterpret_cast<const char*>(value.data()), value.size()));
    }

    Bytes finish() {
        char* out = nullptr;
        std::uint32_t length = 0;
        // out starts as null, which is how a failed conversion is recognised below. The buffer
        // belongs to libplist, so its content is copied before it is released with libplist's own
        // function.
        plist_to_bin(dict_.get(), &out, &length);
        if (out == nullptr) throw EnvelopeError("the envelope could not be written");
        Bytes bytes(reinterpret_cast<const std::uint8_t*>(out), reinterpret_cast<const std::uint8_t*>(out) + length);
        plist_to_bin_free(out);
        return bytes;
    }

private:
    PlistPtr dict_;
};

Dictionary read(std::span<const std::uint8_t> bytes, std::span<const std::string_view> keys) {
    try {
        return flatplist::readDictionary(bytes, keys);
    } catch (const std::runtime_error& error) {
        // Keeps the reader's message but changes the type, so callers such as ClientConnection
        // need to catch only EnvelopeError for a malformed envelope.
        throw EnvelopeError(error.what());
    }
}

// Moves the value out, so a large argument is not copied again.
template <class T>
std::optional<T> optionalField(Dictionary& dict, std::string_view key) {
    // A missing key gives no value, while a key holding another type is an error; a mistyped
    // optional field is therefore not mistaken for an absent one.
    const auto it = dict.find(key);
    if (it == dict.end()) return std::nullopt;
    // The entry stays in the dictionary in a moved-from state, so each key should be read only
    // once.
    if (T* value = std::get_if<T>(&it->second)) return std::move(*value);
    throw EnvelopeError("wrong type for key \"" + std::string(key) + "\"");
}

// Builds on optionalField, so a wrong type is reported as such and only true absence becomes
// "missing key".
template <class T>
T requiredField(Dictionary& dict, std::string_view key) {
    auto value = optionalField<T>(dict, key);
    if (!value) throw EnvelopeError("missing key \"" + std::string(key) + "\"");
    return std::move(*value);
}

// The reader delivers signed integers while ids are unsigned. Without the check, an id of -1 would
// turn into 18446744073709551615 in the cast.
std::uint64_t identifier(Dictionary& dict) {
    const std::int64_t id = requiredField<std::int64_t>(dict, "id");
    if (id < 0) throw EnvelopeError("negative id");
    return static_cast<std::uint64_t>(id);
}

}  // namespace

Bytes encode(const Handshake& value) {
    Writer w;
    w.text("protocol", value.protocol);
    w.integer("version", static_cast<std::uint64_t>(value.version));
    w.integer("pid", static_cast<std::uint64_t>(value.pid));
    return w.finish();
}

Bytes encode(const Call& value) {
    Writer w;
    w.integer("id", value.id);
    w.text("selector", value.selector);
    // Presence is tested, not size: an argument that is present but empty is still written, as
    // data of length 0.
    if (value.argument) w.data("argument", *value.argument);
    return w.finish();
}

Bytes encode(const Reply& value) {
    Writer w;
    w.integer("id", value.id);
    // A reply with neither field is valid and carries only its id, as after a successful warm-up
    // or a shutdown.
    if (value.data) w.data("data", *value.data);
    if (value.text) w.text("text", *value.text);
    return w.finish();
}

Handshake decodeHandshake(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::string_view, 3> keys{"protocol", "version", "pid"};
    Dictionary dict = read(bytes, keys);
    // Braced initialisers are evaluated from left to right, so if several keys are missing the
    // error names the first in this order.
    return {requiredField<std::string>(dict, "protocol"), requiredField<std::int64_t>(dict, "version"),
            requiredField<std::int64_t>(dict, "pid")};
}

Call decodeCall(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::string_view, 3> keys{"id", "selector", "argument"};
    Dictionary dict = read(bytes, keys);
    Call call;
    call.id = identifier(dict);
    call.selector = requiredField<std::string>(dict, "selector");
    // May be absent, as for the shutdown call; the payload is not interpreted here.
    call.argument = optionalField<Bytes>(dict, "argument");
    return call;
}

Reply decodeReply(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::string_view, 3> keys{"id", "data", "text"};
    Dictionary dict = read(bytes, keys);
    Reply reply;
    reply.id = identifier(dict);
    // Data and text are read independently, so this function accepts a reply with both, either or
    // neither.
    reply.data = optionalField<Bytes>(dict, "data");
    reply.text = optionalField<std::string>(dict, "text");
    return reply;
}

}  // namespace pelmora::renderservice
