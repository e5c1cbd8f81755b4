/*
 * Decodes a binary property list into a keyed value while checking sizes, offsets and counts
 * against the input. The constructor reads the trailer at the end of the data and validates it,
 * which the later offset arithmetic depends on. Decoding then starts at the top object and
 * recurses through references, each resolved by way of the offset table. A depth limit and a work
 * budget bound the recursion, and malformed data ends in a DecodingError.
 */
#include "BinaryPropertyListReader.h"

#include <bit>
#include <cstring>
#include <string>

#include <TesselCore/Text.h>

namespace tessel::render::plist {

namespace {

constexpr std::size_t headerSize = 8;
constexpr std::size_t trailerSize = 32;

// Being noreturn, it can end a switch case or a failed check without a break or a return value.
[[noreturn]] void malformed(const char* what) {
    throw DecodingError(std::string("data is not a property list: ") + what);
}

std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t size) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i) v = (v << 8) | p[i];
    return v;
}

// Works for one pass over one input: the budget is used up as objects are decoded and is not
// reset.
class Reader {
public:
    Reader(std::span<const std::uint8_t> data, int maxDepth) : data_(data), maxDepth_(maxDepth) {
        // Legitimate payloads share only small leaves; a bound far above them stops a frame
        // from expanding one object referenced millions of times.
        budget_ = static_cast<std::uint64_t>(data.size()) * 8 + (1u << 20);
        // Must come before the trailer is read, since the pointer below would otherwise start
        // ahead of the data. The smallest accepted input is 40 bytes.
        if (data.size() < headerSize + trailerSize) malformed("too short");
        const std::uint8_t* trailer = data.data() + data.size() - trailerSize;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        objectCount_ = readBigEndian(trailer + 8, 8);
        top_ = readBigEndian(trailer + 16, 8);
        tableOffset_ = readBigEndian(trailer + 24, 8);
        // Entry sizes of 1 to 8 bytes fit the 64-bit reads and keep the divisions by them from
        // dividing by zero.
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) malformed("bad trailer");
        const std::uint64_t tableEnd = data.size() - trailerSize;
        if (tableOffset_ < headerSize || tableOffset_ > tableEnd) malformed("bad offset table");
        // Dividing the room by the entry size avoids the overflow that count times size could
        // cause. It also proves that any reference below objectCount_ has its table entry inside
        // the data.
        if (objectCount_ == 0 || objectCount_ > (tableEnd - tableOffset_) / offsetSize_) malformed("bad object count");
        if (top_ >= objectCount_) malformed("bad top object");
    }

    keyed::Value read() { return object(top_, 0); }

private:
    // Compares before subtracting, so the unsigned budget cannot wrap. A 1000-byte input starts
    // with 8000 + 1048576 = 1056576 units, enough for 66036 objects at 16 units each.
    void spend(std::uint64_t units) {
        if (units > budget_) malformed("expands beyond its own size");
        budget_ -= units;
    }

    std::size_t offsetOf(std::uint64_t ref) const {
        if (ref >= objectCount_) malformed("object reference out of range");
        const std::uint64_t offset = readBigEndian(data_.data() + tableOffset_ + ref * offsetSize_, offsetSize_);
        // Objects lie between the header and the offset table, so an offset pointing into either
        // is rejected.
        if (offset < headerSize || offset >= tableOffset_) malformed("object offset out of range");
        return static_cast<std::size_t>(offset);
    }

    // `count` bytes from `at`, within the object area.
    const std::uint8_t* bytes(std::size_t at, std::uint64_t count) const {
        // The first test keeps the subtraction in the second from wrapping, and comparing with the
        // remaining room avoids overflow in at + count.
        if (at > tableOffset_ || count > tableOffset_ - at) malformed("object runs past its data");
        return data_.data() + at;
    }

    // The length of a data, string, array or dictionary object; moves `at` past it.
    std::uint64_t length(std::uint8_t marker, std::size_t& at) const {
        const std::uint8_t low = marker & 0x0F;
        // Lengths up to 14 sit in the marker itself. A low half of 15 means an integer object
        // follows: after 0x5F, the bytes 0x10 0x14 give a one-byte length of 20, and `at` moves by
        // 2.
        if (low != 0x0F) return low;
        const std::uint8_t intMarker = *bytes(at, 1);
        if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3) malformed("bad length");
        const std::size_t size = std::size_t{1} << (intMarker & 0x0F);
        const std::uint64_t value = readBigEndian(bytes(at + 1, size), size);
        at += 1 + size;
        return value;
    }

    // Callers check the element count against the remaining room first, so the product here stays
    // within the object area.
    std::uint64_t ref(std::size_t at, std::uint64_t index) const {
        return readBigEndian(bytes(at + index * refSize_, refSize_), refSize_);
    }

    // Decodes one object and, for containers, the objects it refers to. A shared object is decoded
    // and charged again at each reference. A container that refers back to itself stops at the
    // depth check or when the budget runs out.
    keyed::Value object(std::uint64_t reference, int depth) {
        if (depth > maxDepth_) throw DecodingError("property list nests deeper than any render record");
        spend(16);
        std::size_t at = offsetOf(reference);
        const std::uint8_t marker = *bytes(at, 1);
        ++at;
        switch (marker >> 4) {
            case 0x0:
                if (marker == 0x08) return keyed::Value(false);
                if (marker == 0x09) return keyed::Value(true);
                // Other markers in this group, the null marker among them, become null.
                return keyed::Value();
            case 0x1: {
                const unsigned power = marker & 0x0F;
                if (power > 4) malformed("bad integer");
                const std::size_t size = std::size_t{1} << power;
                // 16-byte integers carry the value in their low 8 bytes.
                const std::uint8_t* p = bytes(at, size);
                const std::uint64_t bits = size == 16 ? readBigEndian(p + 8, 8) : readBigEndian(p, size);
                // Shorter integers are zero-extended, so a single byte 0xFF is 255, while eight
                // 0xFF bytes become -1. The result is always stored as signed.
                return keyed::Value(static_cast<std::int64_t>(bits));
            }
            case 0x2: {
                const unsigned power = marker & 0x0F;
                if (power == 2) {
                    const auto bits = static_cast<std::uint32_t>(readBigEndian(bytes(at, 4), 4));
                    return keyed::Value(static_cast<double>(std::bit_cast<float>(bits)));
                }
                if (power == 3) return keyed::Value(std::bit_cast<double>(readBigEndian(bytes(at, 8), 8)));
                malformed("bad real");
            }
            case 0x3: return keyed::Value();  // a date: no record uses one
            case 0x4: {
                const std::uint64_t n = length(marker, at);
                // Charging by length as well as per object keeps a large block from being copied
                // cheaply through many references.
                spend(n);
                const std::uint8_t* p = bytes(at, n);
                return keyed::Value::binary(std::vector<std::uint8_t>(p, p + n));
            }
            case 0x5: {
                const std::uint64_t n = length(marker, at);
                spend(n);
                const std::uint8_t* p = bytes(at, n);
                // The bytes go through UTF-8 repair because nothing before this has checked them,
                // and a JSON string must be valid UTF-8 to be serialised.
                return keyed::Value(core::text::toValidUTF8(std::string_view(reinterpret_cast<const char*>(p), n)));
            }
            case 0x6: return keyed::Value(utf16(marker, at));
            case 0x8: return keyed::Value();  // a UID: no record uses one
            case 0xA: {
                const std::uint64_t n = length(marker, at);
                // Rejects an impossible count before the loop starts. Dividing keeps a huge n from
                // overflowing.
                if (n > (tableOffset_ - at) / refSize_) malformed("object runs past its data");
                keyed::Value out = keyed::Value::array();
                for (std::uint64_t i = 0; i < n; ++i) out.push_back(object(ref(at, i), depth + 1));
                return out;
            }
            case 0xD: {
                const std::uint64_t n = length(marker, at);
                // A dictionary stores n key references followed by n value references, hence twice
                // the room. With n = 3, the key at index 1 belongs to the value at index 4.
                if (n > (tableOffset_ - at) / (2 * refSize_)) malformed("object runs past its data");
                keyed::Value out = keyed::Value::object();
                for (std::uint64_t i = 0; i < n; ++i) {
                    keyed::Value key = object(ref(at, i), depth + 1);
                    if (!key.is_string()) malformed("dictionary key is not a string");
                    // Assigning through the index operator means that a repeated key keeps its
                    // last value.
                    out[key.get<std::string>()] = object(ref(at, n + i), depth + 1);
                }
                return out;
            }
            default: malformed("unknown object type");
        }
    }

    std::string utf16(std::uint8_t marker, std::size_t& at) {
        const std::uint64_t units = length(marker, at);
        // Checked before units is doubled, so that the products below cannot overflow.
        if (units > (tableOffset_ - at) / 2) malformed("object runs past its data");
        spend(units * 2);
        const std::uint8_t* p = bytes(at, units * 2);
        std::string out;
        out.reserve(units);
        for (std::uint64_t i = 0; i < units; ++i) {
            char32_t c = static_cast<char32_t>(p[2 * i] << 8 | p[2 * i + 1]);
            // A high surrogate joins the next unit only if that is a low one: D83D DE00 gives
            // 0x10000 + 0xF400 + 0x200 = 0x1F600. Otherwise the next unit is left for its own
            // turn.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
                const char32_t low = static_cast<char32_t>(p[2 * i + 2] << 8 | p[2 * i + 3]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
            core::text::appendUTF8(out, c);  // a lone surrogate becomes U+FFFD
        }
        return out;
    }

    // A view, not a copy, so the input must outlive the reader. The decoded values own their
    // bytes.
    std::span<const std::uint8_t> data_;
    int maxDepth_;
    std::uint64_t budget_ = 0;
    unsigned offsetSize_ = 0;
    unsigned refSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t top_ = 0;
    // Start of the offset table and also the end of the object area, which the bounds checks use
    // as their limit.
    std::uint64_t tableOffset_ = 0;
};

}  // namespace

// The size test comes first so that memcmp does not read past a shorter input. A match says
// nothing about the rest of the data, which the reader checks.
bool isBinary(std::span<const std::uint8_t> data) noexcept {
    return data.size() >= headerSize && std::memcmp(data.data(), "bplist00", headerSize) == 0;
}

// maxDepth is inclusive and the top object has depth 0, so a limit of 0 admits a single scalar or
// an empty container.
keyed::Value readBinary(std::span<const std::uint8_t> data, int maxDepth) { return Reader(data, maxDepth).read(); }

}  // namespace tessel::render::plist
