// Extracts one HTML page into an ExtractedPage over the streaming extraction layer. Each
// crawl worker owns one extractor and uses it for page after page; an extractor is not for
// concurrent use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TesselParse/ExtractedPage.h"

struct tessel_extractor;

namespace tessel::parse {

class HTMLExtractor {
public:
    // Throws ExtractionError::extractorUnavailable when the layer cannot create its handle.
    explicit HTMLExtractor(const ContentAreaConfig& contentArea = ContentAreaConfig::standard());
    ~HTMLExtractor();
    HTMLExtractor(const HTMLExtractor&) = delete;
    HTMLExtractor& operator=(const HTMLExtractor&) = delete;
    HTMLExtractor(HTMLExtractor&& other) noexcept;
    HTMLExtractor& operator=(HTMLExtractor&& other) noexcept;

    // Applies from the next extraction on. Two empty lists exclude nothing.
    void setContentAreaConfig(const ContentAreaConfig& config);

    // Throws ExtractionError::failed with the layer's code. The page owns all its texts.
    ExtractedPage extract(std::span<const std::uint8_t> bytes);
    ExtractedPage extract(const std::vector<std::uint8_t>& bytes) {
        return extract(std::span<const std::uint8_t>(bytes));
    }
    ExtractedPage extract(std::string_view bytes) {
        return extract(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }

    // Version of the linked HTML library.
    static std::string lexborVersion();

private:
    ::tessel_extractor* handle_ = nullptr;
};

}  // namespace tessel::parse
