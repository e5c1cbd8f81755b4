#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::parse {

// Finds the addresses a stylesheet refers to: url() values, @import targets and, marked as
// such, the images of background declarations. A single forward pass over the raw bytes; it
// neither parses rules nor resolves addresses, and it never fails.
class CSSExtractor {
public:
    CSSExtractor() = delete;

    struct Reference {
        enum class Kind : std::uint8_t {
            url = 0,              // a url() value outside a background declaration
            importRule = 1,       // the target of an @import rule
            backgroundImage = 2,  // a url() value inside background / background-image
        };

        std::string url;  // as written, surrounding white space removed
        Kind kind = Kind::url;

        bool operator==(const Reference&) const = default;
    };

    // The most references one stylesheet yields; bounds the output of hostile input.
    static constexpr std::size_t maximumReferences = 10000;

    // The distinct references of one stylesheet in order of first occurrence (the first
    // occurrence keeps its kind), at most maximumReferences.
    static std::vector<Reference> references(std::span<const std::uint8_t> bytes);
    static std::vector<Reference> references(std::string_view bytes);

    // True for "background" and "background-image", also behind a vendor prefix such as
    // "-webkit-"; compared case-sensitively.
    static bool isBackgroundProperty(std::string_view name);
};

}  // namespace tessel::parse
