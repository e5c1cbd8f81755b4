/*
 * Checks that handshakes, calls and replies come back unchanged from encoding and decoding, and
 * that decodeCall turns malformed bytes into an EnvelopeError. Well-formed input comes from the
 * codec's own encode; dictWith and binaryOf build other shapes, such as a missing id or a wrongly
 * typed argument. The last two tests damage a valid envelope, first at chosen places and then byte
 * by byte.
 */
#include <PelmoraShared/Envelope.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <plist/plist.h>

namespace rs = pelmora::renderservice;

namespace {

rs::Bytes bytesOf(std::string_view s) { return rs::Bytes(s.begin(), s.end()); }

// A dictionary written by libplist directly, for shapes our own writers never produce.
rs::Bytes binaryOf(plist_t node) {
    char* out = nullptr;
    std::uint32_t length = 0;
    // libplist allocates the buffer, so the bytes are copied out before plist_to_bin_free releases
    // it. The node is freed here too: callers hand over a fresh one and must not use it
    // afterwards.
    plist_to_bin(node, &out, &length);
    rs::Bytes bytes(out, out + length);
    plist_to_bin_free(out);
    plist_free(node);
    return bytes;
}

plist_t dictWith(std::initializer_list<std::pair<const char*, plist_t>> items) {
    plist_t dict = plist_new_dict();
    // The dictionary takes ownership of each value, so freeing it in binaryOf releases the whole
    // tree.
    for (const auto& [key, value] : items) plist_dict_set_item(dict, key, value);
    return dict;
}

}  // namespace

TEST(Envelope, HandshakeCallAndReplyRoundTrip) {
    const auto handshake = rs::decodeHandshake(rs::encode(rs::Handshake{"RenderServiceProtocol", 1, 4242}));
    EXPECT_EQ(handshake.protocol, "RenderServiceProtocol");
    EXPECT_EQ(handshake.version, 1);
    EXPECT_EQ(handshake.pid, 4242);

    const auto call = rs::decodeCall(rs::encode(rs::Call{7, "renderWithRequest:reply:", bytesOf("payload")}));
    EXPECT_EQ(call.id, 7u);
    EXPECT_EQ(call.selector, "renderWithRequest:reply:");
    EXPECT_EQ(call.argument, bytesOf("payload"));
    EXPECT_FALSE(rs::decodeCall(rs::encode(rs::Call{8, "shutdownWithReply:", std::nullopt})).argument);

    // Non-ASCII text travels as UTF-16 inside the property list.
    const std::string german = "Betriebsparameter nicht lesbar: Größe fehlt \xF0\x9F\x98\x80";
    // An id of 2^40 needs more than 32 bits, so a narrower field on the way would lose it.
    const auto reply = rs::decodeReply(rs::encode(rs::Reply{1ull << 40, std::nullopt, german}));
    EXPECT_EQ(reply.id, 1ull << 40);
    EXPECT_FALSE(reply.data);
    EXPECT_EQ(reply.text, german);

    const auto withData = rs::decodeReply(rs::encode(rs::Reply{3, rs::Bytes{0, 1, 2, 255}, std::nullopt}));
    EXPECT_EQ(withData.data, (rs::Bytes{0, 1, 2, 255}));
    EXPECT_FALSE(withData.text);
}

TEST(Envelope, IgnoresUnknownKeys) {
    const auto bytes = binaryOf(dictWith({{"id", plist_new_uint(5)},
                                          {"selector", plist_new_string("shutdownWithReply:")},
                                          {"future", plist_new_array()},
                                          {"note", plist_new_real(1.5)}}));
    const auto call = rs::decodeCall(bytes);
    EXPECT_EQ(call.id, 5u);
    EXPECT_EQ(call.selector, "shutdownWithReply:");
}

TEST(Envelope, RejectsMalformedEnvelopes) {
    const rs::Bytes valid = rs::encode(rs::Call{1, "shutdownWithReply:", std::nullopt});
    rs::Bytes truncated(valid.begin(), valid.end() - 1);
    rs::Bytes badOffsets = valid;
    // A binary property list ends with the offset table's position, most significant byte first.
    // Changing the final byte alone moves the table to 255, past the end of this short envelope.
    badOffsets[badOffsets.size() - 1] = 0xFF;  // offset table beyond the data
    struct Case {
        const char* name;
        rs::Bytes bytes;
    };
    const std::vector<Case> cases{
        {"no property list", bytesOf("this is not a property list at all, not even close")},
        {"XML instead of binary",
         bytesOf("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>id</key><integer>1</integer></dict></plist>")},
        {"top object is an array", binaryOf(plist_new_array())},
        {"missing id", binaryOf(dictWith({{"selector", plist_new_string("shutdownWithReply:")}}))},
        {"missing selector", binaryOf(dictWith({{"id", plist_new_uint(1)}}))},
        {"selector is a number", binaryOf(dictWith({{"id", plist_new_uint(1)}, {"selector", plist_new_uint(2)}}))},
        {"argument is a string",
         binaryOf(dictWith({{"id", plist_new_uint(1)},
                            {"selector", plist_new_string("renderWithRequest:reply:")},
                            {"argument", plist_new_string("x")}}))},
        {"truncated", truncated},
        {"offset table outside the data", badOffsets},
        {"empty", rs::Bytes{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(rs::decodeCall(c.bytes), rs::EnvelopeError);
    }
}

TEST(Envelope, SurvivesEveryTruncationAndByteFlipOfAValidEnvelope) {
    const rs::Bytes valid = rs::encode(rs::Call{99, "renderWithRequest:reply:", bytesOf("abcdefgh")});
    // Stops one short of the full size, because the complete envelope would decode.
    for (std::size_t size = 0; size < valid.size(); ++size) {
        EXPECT_THROW(rs::decodeCall(std::span(valid.data(), size)), rs::EnvelopeError) << size;
    }
    for (std::size_t i = 0; i < valid.size(); ++i) {
        // Flips the lowest bit, the highest bit, then the whole byte: 0x62 becomes 0x63, 0xE2 and
        // 0x9D.
        for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
            rs::Bytes changed = valid;
            changed[i] ^= flip;
            // Some flips still leave a readable envelope, for instance inside the argument's
            // bytes, so returning normally is accepted as well. An exception of another type
            // escapes and fails the test.
            try {
                (void)rs::decodeCall(changed);
            } catch (const rs::EnvelopeError&) {
            }
        }
    }
}
