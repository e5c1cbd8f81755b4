// The dictionaries that travel in frames, each a binary property list:
//   handshake {"protocol", "version", "pid"}: the service's first frame on every connection;
//     the pid travels here because SO_PEERCRED on a socketpair names the pair's creator (the
//     application), never the service;
//   call {"id", "selector", "argument"?}: one operation; the payload stays opaque data, so the
//     wire record inside is decoded (and its failures described) by whoever owns it;
//   reply {"id", "data"?, "text"?}: exactly one per call, matched by id.
// Readers ignore unknown keys and throw EnvelopeError on anything malformed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include <PelmoraShared/Frame.h>

namespace pelmora::renderservice {

class EnvelopeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Handshake {
    std::string protocol;
    std::int64_t version = 0;
    std::int64_t pid = 0;
};

struct Call {
    std::uint64_t id = 0;
    std::string selector;
    std::optional<Bytes> argument;
};

struct Reply {
    std::uint64_t id = 0;
    std::optional<Bytes> data;
    std::optional<std::string> text;
};

Bytes encode(const Handshake& value);
Bytes encode(const Call& value);
Bytes encode(const Reply& value);

Handshake decodeHandshake(std::span<const std::uint8_t> bytes);
Call decodeCall(std::span<const std::uint8_t> bytes);
Reply decodeReply(std::span<const std::uint8_t> bytes);

}  // namespace pelmora::renderservice
