// One language alternate that a page declares.
#pragma once

#include <string>

namespace tessel::parse {

struct HreflangAlternate {
    std::string hreflang;   // language code as written in the page
    std::string url;        // the alternate's address as written
    bool isInHead = false;  // declared in the document head, not the body

    bool operator==(const HreflangAlternate&) const = default;
};

}  // namespace tessel::parse
