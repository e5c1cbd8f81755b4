// The accessibility rules engine's answer for one rendered page, and the snippet that
// produces it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::parse {

struct AxeViolation {
    std::string id;           // rule identifier
    std::string impact;       // "critical", "serious", "moderate", "minor"; empty when absent
    std::string help;         // empty when absent
    std::string description;  // empty when absent
    std::vector<std::string> tags;
    std::int64_t nodeCount = 0;        // all offending nodes
    std::vector<std::string> targets;  // one selector each for at most the first five nodes

    bool operator==(const AxeViolation&) const = default;
};

struct AxeAudit {
    AxeAudit() = delete;

    // The violations in the order of the answer. Malformed input yields fewer (or no)
    // violations; nothing is thrown.
    static std::vector<AxeViolation> parse(std::string_view resultJSON);

    // Body of an asynchronous function run in the page after axe-core was loaded there.
    static const std::string& snippetSource();
};

}  // namespace tessel::parse
