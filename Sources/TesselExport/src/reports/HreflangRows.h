// HreflangRows: a page's hreflang alternates read in place from the findings' columns (internal
// to the reports).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <TesselCore/InternPool.h>
#include <TesselCore/Text.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/URLTypes.h>

namespace tessel::exporting {

// The same texts as PageFindings::hreflangAlternates, as views: that call makes a vector and a
// string per code and URL for every page, and past 100,000 pages those allocations spread the
// pages over fresh memory and were the reports' largest share of cache misses. A text that is
// well-formed UTF-8 (all of them, in practice) is a view of the stored bytes; any other is
// decoded as the store decodes it, into storage kept until the next row is read.
class HreflangRows {
public:
    struct Alternate {
        std::string_view hreflang;
        std::string_view url;
    };

    explicit HreflangRows(const store::PageFindings& findings)
        : pool_(findings.hreflangTagPool()),
          tagID_(findings.hreflangTagID()),
          urlOffset_(findings.hreflangURLOffset()),
          urlLength_(findings.hreflangURLLength()),
          rowStart_(findings.hreflangRowStart()),
          rowCount_(findings.hreflangRowCount()),
          blob_(findings.blob()),
          items_(std::min({tagID_.size(), urlOffset_.size(), urlLength_.size()})) {}

    // The row's alternates, valid until the next call (and while the findings stay unchanged).
    std::span<const Alternate> of(store::URLID row) {
        alternates_.clear();
        decoded_.clear();
        const std::size_t r = row.rawValue;
        if (r >= rowStart_.size() || r >= rowCount_.size()) return {};
        const std::size_t begin = rowStart_[r];
        if (begin >= items_) return {};
        const std::size_t end = begin + std::min<std::size_t>(rowCount_[r], items_ - begin);
        for (std::size_t i = begin; i < end; ++i) alternates_.push_back({code(tagID_[i]), url(i)});
        return alternates_;
    }

private:
    std::string_view wellFormed(std::string_view bytes) {
        if (core::text::isValidUTF8(bytes)) return bytes;
        return decoded_.emplace_back(core::text::decodeUTF8Lossy(bytes));
    }
    std::string_view code(std::uint32_t id) {
        const auto bytes = pool_.bytes(core::InternID{id});
        return bytes ? wellFormed(*bytes) : std::string_view();
    }
    std::string_view url(std::size_t i) {
        const std::uint32_t offset = urlOffset_[i];
        const std::uint16_t length = urlLength_[i];
        if (length == 0 || std::uint64_t{offset} + length > blob_.size()) return {};
        return wellFormed(std::string_view(reinterpret_cast<const char*>(blob_.data()) + offset, length));
    }

    const core::InternPool& pool_;
    std::span<const std::uint32_t> tagID_;
    std::span<const std::uint32_t> urlOffset_;
    std::span<const std::uint16_t> urlLength_;
    std::span<const std::uint32_t> rowStart_;
    std::span<const std::uint16_t> rowCount_;
    std::span<const std::uint8_t> blob_;
    std::size_t items_;
    std::vector<Alternate> alternates_;
    std::deque<std::string> decoded_;  // a deque: its strings stay where they are as it grows
};

}  // namespace tessel::exporting
