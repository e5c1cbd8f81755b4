/*
 * Builds a NormalizedURL for tests straight from its parts without calling a normalizer, so
 * callers pass each part in its final form; the host alone is required.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <TesselCore/NormalizedURL.h>

namespace frontier_test {

inline tessel::core::NormalizedURL url(std::string host, std::string path = "/",
                                       std::optional<std::string> query = std::nullopt,
                                       std::string scheme = "https", std::optional<std::int64_t> port = std::nullopt) {
    return tessel::core::NormalizedURL{std::move(scheme), std::move(host), port, std::move(path), std::move(query)};
}

}  // namespace frontier_test
