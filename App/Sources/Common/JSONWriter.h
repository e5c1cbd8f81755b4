// Writes the JSON of settings, profiles and rule overrides straight into a string: each edit in
// the settings sheet encodes the whole record, so no intermediate tree is built. Keys come out
// in the order the caller writes them; callers that write files for the user write every
// object's keys in ascending order. Strings use standard JSON escaping with "/" written as "\/";
// bytes that are not UTF-8 become U+FFFD, so writing never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

class JSONWriter {
public:
    enum class Style : std::uint8_t {
        compact,  // no white space
        pretty,   // one member or element per line, indented by two spaces
    };

    explicit JSONWriter(Style style) : style_(style) {}

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    // The key of the next value inside an object.
    void key(std::string_view name);

    void value(bool flag);
    void value(std::int64_t number);
    // The shortest text that reads back as the same double; null for NaN and infinities, which
    // JSON cannot hold.
    void value(double number);
    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(const std::string& text) { value(std::string_view(text)); }

    template <class T>
    void member(std::string_view name, const T& v) {
        key(name);
        value(v);
    }

    void stringArray(const std::vector<std::string>& strings);

    const std::string& text() const noexcept { return out_; }
    std::string take() { return std::move(out_); }

private:
    void open(char bracket);
    void close(char bracket);
    void beforeValue();
    void newline();
    void appendString(std::string_view text);

    Style style_;
    std::string out_;
    std::vector<bool> empty_;  // per open container: nothing written into it yet
    bool afterKey_ = false;
};

}  // namespace pelmora
