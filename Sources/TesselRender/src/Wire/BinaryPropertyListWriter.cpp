/*
 * Turns a tree of keyed values into the bytes of a binary property list. A Writer works in two
 * passes: the first lists every value and dictionary key in items_, which fixes each object's
 * index, and the second appends the objects to out_ in that order while noting where each one
 * starts. The offset table and a 32-byte trailer follow, built from those positions. The reference
 * width depends on the number of objects, so the list must be complete before the first object is
 * written. Items point into the caller's tree, which must stay unchanged until the write returns.
 */
#include "BinaryPropertyListWriter.h"

#include <bit>
#include <string>

#include <TesselCore/Text.h>

namespace tessel::render::plist {

namespace {

// One object of the list in index order: a value, or a dictionary key.
struct Item {
    // Exactly one of value and key is set; a null key marks the item as a value.
    const keyed::Value* value = nullptr;
    const std::string* key = nullptr;
    std::size_t firstChild = 0;  // index of the first key, value or element of a container
};

// Picks the smallest width of 1, 2, 4 or 8 bytes that holds the number: 255 gives 1, 256 gives 2,
// 65536 gives 4. writeInteger relies on the result being a power of two.
unsigned bytesFor(std::uint64_t largest) {
    if (largest < (1u << 8)) return 1;
    if (largest < (1u << 16)) return 2;
    if (largest <= 0xFFFFFFFFu) return 4;
    return 8;
}

// Good for one call of write: items_ is not cleared and out_ is moved away at the end.
class Writer {
public:
    std::vector<std::uint8_t> write(const keyed::Value& root) {
        // Breadth-first: a container's children get consecutive indices (keys, then values),
        // so its reference list can be written before them.
        items_.push_back(Item{&root, nullptr, 0});
        // The list grows while it is walked, so the size is read again on each pass and items are
        // reached by index, since push_back may move them. For {a: 1, b: 2} the root is 0, the
        // keys are 1 and 2, the values 3 and 4.
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (items_[i].key != nullptr) continue;
            const keyed::Value& value = *items_[i].value;
            if (value.is_object()) {
                items_[i].firstChild = items_.size();
                for (const auto& [key, item] : value.items()) items_.push_back(Item{nullptr, &key, 0});
                // Same order as the loop over the keys, so each value lies exactly value.size()
                // places after its key.
                for (const auto& [key, item] : value.items()) items_.push_back(Item{&item, nullptr, 0});
            } else if (value.is_array()) {
                items_[i].firstChild = items_.size();
                for (const auto& element : value) items_.push_back(Item{&element, nullptr, 0});
            }
        }
        // Sized by the count, one above the highest index: 255 objects take 1-byte references, 256
        // take 2.
        refSize_ = bytesFor(items_.size());

        static constexpr char magic[] = "bplist00";
        out_.insert(out_.end(), magic, magic + 8);
        std::vector<std::uint64_t> offsets;
        offsets.reserve(items_.size());
        for (const Item& item : items_) {
            offsets.push_back(out_.size());
            if (item.key != nullptr) {
                writeString(*item.key);
            } else {
                writeValue(item);
            }
        }

        const std::uint64_t tableOffset = out_.size();
        // Every object starts before the table, so a width that holds the table's own offset holds
        // each entry.
        const unsigned offsetSize = bytesFor(tableOffset);
        for (const std::uint64_t offset : offsets) appendBigEndian(offset, offsetSize);
        for (int i = 0; i < 6; ++i) out_.push_back(0);
        out_.push_back(static_cast<std::uint8_t>(offsetSize));
        out_.push_back(static_cast<std::uint8_t>(refSize_));
        appendBigEndian(items_.size(), 8);
        appendBigEndian(0, 8);  // the top object
        appendBigEndian(tableOffset, 8);
        return std::move(out_);
    }

private:
    void appendBigEndian(std::uint64_t value, unsigned size) {
        for (unsigned i = size; i-- > 0;) out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }

    // The format's integers: 1, 2 and 4 bytes are unsigned, 8 bytes signed.
    void writeInteger(std::int64_t value) {
        if (value < 0) {
            out_.push_back(0x13);
            appendBigEndian(static_cast<std::uint64_t>(value), 8);
            return;
        }
        const unsigned size = bytesFor(static_cast<std::uint64_t>(value));
        // The marker's low bits hold the width as a power of two: 200 becomes 10 C8, 300 becomes
        // 11 01 2C.
        out_.push_back(static_cast<std::uint8_t>(0x10 | std::countr_zero(size)));
        appendBigEndian(static_cast<std::uint64_t>(value), size);
    }

    // A count below 15 sits in the marker's low half; 15 there announces an integer object with
    // the count. An array of 3 starts with A3, an ASCII text of 20 characters with 5F 10 14.
    void writeMarker(std::uint8_t type, std::uint64_t count) {
        if (count < 15) {
            out_.push_back(static_cast<std::uint8_t>(type << 4 | count));
            return;
        }
        out_.push_back(static_cast<std::uint8_t>(type << 4 | 0x0F));
        writeInteger(static_cast<std::int64_t>(count));
    }

    void writeString(const std::string& text) {
        bool ascii = true;
        for (const char c : text) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                ascii = false;
                break;
            }
        }
        if (ascii) {
            writeMarker(0x5, text.size());
            out_.insert(out_.end(), text.begin(), text.end());
            return;
        }
        // UTF-16 big-endian; ill-formed UTF-8 is read as U+FFFD.
        std::u16string units;
        units.reserve(text.size());
        for (const auto [scalar, offset] : core::text::ScalarRange(text)) {
            if (scalar >= 0x10000) {
                // Surrogate pair, for example U+1F600: v is F600, which gives D83D and DE00.
                const char32_t v = scalar - 0x10000;
                units.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
                units.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
            } else {
                units.push_back(static_cast<char16_t>(scalar));
            }
        }
        // The count is in 16-bit units, not in bytes of the UTF-8 source.
        writeMarker(0x6, units.size());
        for (const char16_t unit : units) appendBigEndian(unit, 2);
    }

    // A container's children were queued side by side, so a start index and a count describe the
    // whole reference list.
    void writeRefs(std::size_t first, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) appendBigEndian(first + i, refSize_);
    }

    void writeValue(const Item& item) {
        const keyed::Value& value = *item.value;
        using T = keyed::Value::value_t;
        switch (value.type()) {
            case T::object:
                writeMarker(0xD, value.size());
                writeRefs(item.firstChild, value.size());
                writeRefs(item.firstChild + value.size(), value.size());
                return;
            case T::array:
                writeMarker(0xA, value.size());
                writeRefs(item.firstChild, value.size());
                return;
            case T::string: writeString(value.get_ref<const std::string&>()); return;
            case T::boolean: out_.push_back(value.get<bool>() ? 0x09 : 0x08); return;
            case T::number_integer: writeInteger(value.get<std::int64_t>()); return;
            case T::number_unsigned: writeInteger(static_cast<std::int64_t>(value.get<std::uint64_t>())); return;
            case T::number_float:
                out_.push_back(0x23);
                appendBigEndian(std::bit_cast<std::uint64_t>(value.get<double>()), 8);
                return;
            case T::binary: {
                const auto& bytes = value.get_binary();
                writeMarker(0x4, bytes.size());
                out_.insert(out_.end(), bytes.begin(), bytes.end());
                return;
            }
            case T::null:
            case T::discarded: break;
        }
        // No record writes a null; an empty string keeps the list well formed should one appear.
        writeMarker(0x5, 0);
    }

    std::vector<Item> items_;
    std::vector<std::uint8_t> out_;
    unsigned refSize_ = 1;
};

}  // namespace

std::vector<std::uint8_t> writeBinary(const keyed::Value& value) { return Writer().write(value); }

}  // namespace tessel::render::plist
