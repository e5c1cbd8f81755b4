/*
 * Builds JSON text by appending to one string. empty_ holds a flag per open container; keys,
 * values and opening brackets pass through beforeValue(), which uses it to place commas and line
 * breaks, and a key sets afterKey_ so that its value follows on the same line. The caller must
 * pair begin and end calls and write a key before each value in an object.
 */
#include <Common/JSONWriter.h>

#include <charconv>
#include <cmath>

#include <TesselCore/Text.h>

namespace pelmora {

void JSONWriter::newline() {
    out_ += '\n';
    // empty_.size() is the nesting depth: inside two open containers the line starts with four
    // spaces.
    out_.append(2 * empty_.size(), ' ');
}

void JSONWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (empty_.empty()) {
        return;  // the top-level value
    }
    if (!empty_.back()) {
        out_ += ',';
    }
    empty_.back() = false;
    if (style_ == Style::pretty) {
        newline();
    }
}

void JSONWriter::key(std::string_view name) {
    beforeValue();
    appendString(name);
    out_ += style_ == Style::pretty ? " : " : ":";
    afterKey_ = true;
}

void JSONWriter::open(char bracket) {
    beforeValue();
    out_ += bracket;
    empty_.push_back(true);
}

void JSONWriter::close(char bracket) {
    const bool wasEmpty = empty_.back();
    // Popped before newline() so that the bracket lines up with the parent's level. An empty
    // container stays on one line, as {} or [].
    empty_.pop_back();
    if (style_ == Style::pretty && !wasEmpty) {
        newline();
    }
    out_ += bracket;
}

void JSONWriter::value(bool flag) {
    beforeValue();
    out_ += flag ? "true" : "false";
}

void JSONWriter::value(std::int64_t number) {
    beforeValue();
    out_ += std::to_string(number);
}

void JSONWriter::value(double number) {
    beforeValue();
    if (!std::isfinite(number)) {
        out_ += "null";
        return;
    }
    char buffer[32];
    // to_chars ignores the locale, and even a long result such as -2.2250738585072014e-308 has 24
    // characters, so the buffer suffices.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, number);
    out_.append(buffer, written.ptr);
}

void JSONWriter::value(std::string_view text) {
    beforeValue();
    appendString(text);
}

void JSONWriter::stringArray(const std::vector<std::string>& strings) {
    beginArray();
    for (const std::string& s : strings) {
        value(s);
    }
    endArray();
}

void JSONWriter::appendString(std::string_view text) {
    // Declared outside the if because text may view it until the loop ends.
    std::string repaired;
    if (!tessel::core::text::isValidUTF8(text)) {
        repaired = tessel::core::text::decodeUTF8Lossy(text);
        text = repaired;
    }
    static constexpr char hex[] = "0123456789abcdef";
    out_ += '"';
    for (const char c : text) {
        switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '/': out_ += "\\/"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out_ += "\\u00";
                out_ += hex[(c >> 4) & 0xF];
                out_ += hex[c & 0xF];
            } else {
                out_ += c;
            }
        }
    }
    out_ += '"';
}

}  // namespace pelmora
