// Product constants shared by the modules: the addresses the crawler announces and the domain
// of generated example data. The domain is one reserved for examples, so generated addresses
// can never reach a real site.
#pragma once

#include <string_view>

namespace tessel::core::product {

inline constexpr std::string_view botInformationURL = "https://pelmora.example/bot";
inline constexpr std::string_view contactAddress = "crawler@pelmora.example";
inline constexpr std::string_view identifierPrefix = "org.pelmora";
// Host names of synthetic crawls: "www." + exampleDomain, "shop1." + exampleDomain, ...
inline constexpr std::string_view exampleDomain = "example.com";

}  // namespace tessel::core::product
