// Reads attributes out of the serialised markup of one element, as selector extraction
// returns it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessel::parse {

struct SerializedElement {
    SerializedElement() = delete;

    // The value of the first ` name="` in the text (a textual search, exact case), up to the
    // next double quote, with its references resolved. Single-quoted and unquoted values are
    // not found.
    static std::optional<std::string> attribute(std::string_view name, std::string_view element);

    // Resolves &amp; &nbsp; &lt; &gt; &quot; in one pass; everything else stays as written.
    static std::string unescape(std::string_view text);
};

}  // namespace tessel::parse
