/*
 * Reads one attribute out of an element's serialized markup by plain text search and decodes the
 * few character references listed here.
 */
#include "TesselParse/SerializedElement.h"

#include <array>

namespace tessel::parse {

std::optional<std::string> SerializedElement::attribute(std::string_view name, std::string_view element) {
    std::string needle;
    needle.reserve(name.size() + 3);
    needle += ' ';
    needle += name;
    needle += "=\"";
    // The blank in front keeps "src" from matching inside "data-src". The name is compared byte
    // for byte, and the value must stand in double quotes.
    std::size_t found = element.find(needle);
    if (found == std::string_view::npos) return std::nullopt;
    std::size_t start = found + needle.size();
    if (start >= element.size()) return std::nullopt;
    std::size_t end = element.find('"', start);
    if (end == std::string_view::npos) return std::nullopt;
    return unescape(element.substr(start, end - start));
}

std::string SerializedElement::unescape(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> references{{
        {"amp;", "&"},
        {"nbsp;", "\u00A0"},
        {"lt;", "<"},
        {"gt;", ">"},
        {"quot;", "\""},
    }};
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c != '&') {
            out += c;
            ++i;
            continue;
        }
        std::string_view rest = text.substr(i + 1);
        bool matched = false;
        // Each reference is decoded once and its replacement is not scanned again, so "&amp;lt;"
        // becomes "&lt;" and not "<".
        for (const auto& [reference, replacement] : references) {
            if (rest.starts_with(reference)) {
                out += replacement;
                i += 1 + reference.size();
                matched = true;
                break;
            }
        }
        // An ampersand that starts none of the listed references stays as text: "&copy;" passes
        // through unchanged.
        if (!matched) {
            out += '&';
            ++i;
        }
    }
    return out;
}

}  // namespace tessel::parse
