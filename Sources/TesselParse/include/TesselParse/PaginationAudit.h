// Checks the rel="next" / rel="prev" chains of a whole crawl.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessel::parse {

struct PaginationPageInput {
    std::string url;  // absolute address
    std::optional<std::string> next;
    std::optional<std::string> prev;
    std::int64_t status = 0;
    bool noindex = false;

    bool operator==(const PaginationPageInput&) const = default;
};

enum class PaginationFindingKind : std::uint8_t {
    missingBackReference,
    selfReference,
    nonTwoHundredTarget,
    sequenceError,
    paginationLoop,
    nextOnLastPage,
    noindexedPaginationPage,
};

struct PaginationFinding {
    std::string url;                        // the page the finding is about
    PaginationFindingKind kind = PaginationFindingKind::missingBackReference;
    std::optional<std::string> relatedURL;  // link target; absent for loops and noindex

    bool operator==(const PaginationFinding&) const = default;
};

struct PaginationAudit {
    PaginationAudit() = delete;

    // Per-page findings in input order, then the loop findings. Addresses compare exactly
    // (byte for byte); when two inputs share an address the later one wins.
    static std::vector<PaginationFinding> evaluate(const std::vector<PaginationPageInput>& pages);

    // The loop search over next links, starting from the addresses in ascending order; each
    // cycle of two or more pages is reported once.
    static std::vector<PaginationFinding> detectLoops(const std::map<std::string, PaginationPageInput>& byURL);
    static std::vector<PaginationFinding> detectLoops(
        const std::unordered_map<std::string, PaginationPageInput>& byURL);
};

}  // namespace tessel::parse
