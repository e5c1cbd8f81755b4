/*
 * Pulls a chosen set of entries out of a binary property list held in memory. The Reader's
 * constructor validates the header and trailer and keeps the table geometry that its other methods
 * rely on. From there a reference goes through objectOffset to a marker byte, and object, string
 * or value decodes what the marker announces. readDictionary drives this for the top object,
 * pairing each key reference with its value reference. Violations end in malformed, which throws,
 * so no partial result reaches the caller.
 */
#include "FlatPropertyList.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <TesselCore/Text.h>

namespace pelmora::renderservice::flatplist {

namespace core = tessel::core;

namespace {

constexpr std::size_t headerSize = 8;
constexpr std::size_t trailerSize = 32;
constexpr std::uint64_t maxWantedKeyBytes = 64;

[[noreturn]] void malformed(const char* what) {
    throw std::runtime_error(std::string("malformed property list: ") + what);
}

// Does no bounds check, so callers prove that `width` bytes exist at `p`. Widths up to 8 fit the
// result; the bytes 01 02 give 258.
std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | p[i];
    return value;
}

bool validWidth(std::size_t width) { return width == 1 || width == 2 || width == 4 || width == 8; }

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {
        // The size test comes first: with at least 40 bytes, the header compare and the trailer
        // reads below stay inside the data.
        if (data.size() < headerSize + trailerSize || std::memcmp(data.data(), "bplist00", headerSize) != 0) {
            malformed("no binary property list");
        }
        const std::uint8_t* trailer = data.data() + data.size() - trailerSize;
        offsetWidth_ = trailer[6];
        refWidth_ = trailer[7];
        objectCount_ = readBigEndian(trailer + 8, 8);
        topObject_ = readBigEndian(trailer + 16, 8);
        offsetTable_ = readBigEndian(trailer + 24, 8);
        const std::size_t tableRoom = data.size() - trailerSize;
        if (!validWidth(offsetWidth_) || !validWidth(refWidth_)) malformed("bad trailer widths");
        if (offsetTable_ < headerSize || offsetTable_ > tableRoom) malformed("offset table outside the data");
        // Dividing the room avoids the overflow that objectCount_ * offsetWidth_ could have. With
        // 100 bytes of data, a table at 60 and 1-byte offsets, the room is 68 - 60, so at most 8
        // objects pass.
        if (objectCount_ == 0 || objectCount_ > (tableRoom - offsetTable_) / offsetWidth_) {
            malformed("object count exceeds the offset table");
        }
        if (topObject_ >= objectCount_) malformed("top object outside the table");
    }

    std::uint64_t topObject() const { return topObject_; }

    // Offset of an object's marker byte, inside the object area.
    std::size_t objectOffset(std::uint64_t ref) const {
        // The constructor proved that objectCount_ entries fit in the table, so this test alone
        // keeps the read below in bounds.
        if (ref >= objectCount_) malformed("object reference outside the table");
        const std::uint64_t offset = readBigEndian(data_.data() + offsetTable_ + ref * offsetWidth_, offsetWidth_);
        // Accepted offsets lie between the header and the table, which lets the other methods read
        // data_[offset] without a check of their own.
        if (offset < headerSize || offset >= offsetTable_) malformed("object offset outside the data");
        return static_cast<std::size_t>(offset);
    }

    // The marker at `offset` and the byte range its content occupies (count in units of `unit`).
    struct Object {
        std::uint8_t type;
        std::uint8_t low;
        std::size_t content;  // offset of the first content byte
        std::uint64_t count;  // length field (bytes, code units or entries)
    };

    // `unit` is the number of bytes one counted item takes: 1 for data and ASCII, 2 for UTF-16,
    // two references for a dictionary entry. The content range is checked here, so callers may
    // walk count * unit bytes from content.
    Object object(std::size_t offset, std::size_t unit) const {
        const std::uint8_t marker = data_[offset];
        Object o{static_cast<std::uint8_t>(marker >> 4), static_cast<std::uint8_t>(marker & 0x0F), offset + 1, 0};
        o.count = o.low;
        // A low nibble of 15 means the length follows as an integer object. For 5F 11 01 00 the
        // length marker 11 gives width 2, count becomes 256 and content ends up at offset + 4.
        if (o.low == 0x0F) {
            if (o.content >= offsetTable_) malformed("length outside the data");
            const std::uint8_t lengthMarker = data_[o.content];
            const std::size_t width = std::size_t{1} << (lengthMarker & 0x0F);
            if ((lengthMarker >> 4) != 0x1 || width > 8) malformed("bad length marker");
            if (o.content + 1 + width > offsetTable_) malformed("length outside the data");
            o.count = readBigEndian(data_.data() + o.content + 1, width);
            o.content += 1 + width;
        }
        // Division again keeps a huge count from wrapping. With the table at 100, content at 40
        // and unit 2, a count of 30 passes and 31 throws.
        if (o.count > (offsetTable_ - o.content) / unit) malformed("content outside the data");
        return o;
    }

    std::string string(std::size_t offset) const {
        const std::uint8_t type = data_[offset] >> 4;
        if (type == 0x5) {
            const Object o = object(offset, 1);
            return std::string(reinterpret_cast<const char*>(data_.data() + o.content), o.count);
        }
        if (type == 0x6) {
            const Object o = object(offset, 2);
            std::string out;
            const std::uint8_t* p = data_.data() + o.content;
            for (std::uint64_t i = 0; i < o.count; ++i) {
                std::uint32_t unit = readBigEndian(p + 2 * i, 2);
                if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < o.count) {
                    const std::uint32_t next = readBigEndian(p + 2 * (i + 1), 2);
                    if (next >= 0xDC00 && next < 0xE000) {
                        // Joins a surrogate pair: D83D DE00 gives 10000 + F400 + 200 = 1F600
                        // (hex). The extra increment steps over the low half just used.
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                        ++i;
                    }
                }
                core::text::appendUTF8(out, unit);  // a lone surrogate becomes U+FFFD
            }
            return out;
        }
        malformed("expected a string");
    }

    bool isString(std::size_t offset) const {
        const std::uint8_t type = data_[offset] >> 4;
        return type == 0x5 || type == 0x6;
    }

    Value value(std::size_t offset) const {
        const std::uint8_t marker = data_[offset];
        switch (marker >> 4) {
            case 0x0:
                if (marker == 0x08) return false;
                if (marker == 0x09) return true;
                return Unsupported{};
            case 0x1: {
                const std::size_t width = std::size_t{1} << (marker & 0x0F);
                if (width > 16 || offset + 1 + width > offsetTable_) malformed("integer outside the data");
                // A 16-byte integer holds the value in its low 8 bytes.
                const std::size_t take = std::min<std::size_t>(width, 8);
                // Shorter integers are zero-extended, so a single FF byte reads as 255, while
                // eight FF bytes read as -1.
                return static_cast<std::int64_t>(readBigEndian(data_.data() + offset + 1 + width - take, take));
            }
            case 0x4: {
                const Object o = object(offset, 1);
                const auto* begin = data_.data() + o.content;
                return std::vector<std::uint8_t>(begin, begin + o.count);
            }
            case 0x5:
            case 0x6: return string(offset);
            default: return Unsupported{};
        }
    }

    // Unchecked: `at` must lie inside a range that object() has already verified, as the
    // dictionary's reference block is.
    std::uint64_t ref(std::size_t at) const { return readBigEndian(data_.data() + at, refWidth_); }
    std::size_t refWidth() const { return refWidth_; }

private:
    // A view, not a copy: the caller's bytes must outlive the Reader.
    std::span<const std::uint8_t> data_;
    std::size_t offsetWidth_ = 0;
    std::size_t refWidth_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t topObject_ = 0;
    std::uint64_t offsetTable_ = 0;
};

}  // namespace

std::map<std::string, Value, std::less<>> readDictionary(std::span<const std::uint8_t> data,
                                                         std::span<const std::string_view> wanted) {
    const Reader reader(data);
    const std::size_t top = reader.objectOffset(reader.topObject());
    // Must precede object(), which reads the length without looking at the type.
    if ((data[top] >> 4) != 0xD) malformed("top object is no dictionary");
    // Keys and values: 2 × count references.
    const auto dict = reader.object(top, 2 * reader.refWidth());
    std::map<std::string, Value, std::less<>> out;
    for (std::uint64_t i = 0; i < dict.count; ++i) {
        const std::size_t keyOffset = reader.objectOffset(reader.ref(dict.content + i * reader.refWidth()));
        if (!reader.isString(keyOffset)) malformed("dictionary key is no string");
        // Wanted keys are short: a long key is skipped unread, so many references to one huge
        // key cost no copying.
        if (reader.object(keyOffset, 1).count > maxWantedKeyBytes) continue;
        std::string key = reader.string(keyOffset);
        if (std::find(wanted.begin(), wanted.end(), key) == wanted.end()) continue;
        // Reached only by wanted keys, so repeats among skipped keys go unnoticed.
        if (out.contains(key)) malformed("repeated key");
        // All key references come first, then all value references in the same order. With count 3
        // and 1-byte references, entry 1 has its key at content + 1 and its value at content + 4.
        const std::size_t valueAt = dict.content + (dict.count + i) * reader.refWidth();
        out.emplace(std::move(key), reader.value(reader.objectOffset(reader.ref(valueAt))));
    }
    return out;
}

}  // namespace pelmora::renderservice::flatplist
