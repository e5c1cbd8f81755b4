// The fixed catalogue of 22 problem rules behind the sidebar's problem filters: identifier,
// German title, default severity, how the rule finds its rows, and for four rules a threshold
// with its unit. The user's enabling, severities and thresholds are overrides kept elsewhere
// (ProblemRuleSetting, keyed by `id`); they never change the catalogue.
//
// Pure reads of the stores; built once on first use (thread-safe).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <TesselStore/PageFindings.h>
#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>
#include <TesselStore/URLStoreSelection.h>

namespace pelmora {

class DuplicateKeywordRows;
class RowIndexSelector;

// What a rule reads: the stores, and the whole-store results a window keeps for its current
// data set. Without `duplicateKeywords` each resolve computes its own.
struct ProblemRuleInputs {
    const tessel::store::URLStore& store;
    const tessel::store::PageFindings& findings;
    DuplicateKeywordRows* duplicateKeywords = nullptr;
    std::int64_t storeGeneration = 0;  // the data set `duplicateKeywords` is kept for
};

struct ProblemRule {
    // Stored and read as its raw value.
    enum class Severity : std::uint8_t { critical = 0, warning = 1, notice = 2 };
    static constexpr std::array<Severity, 3> allSeverities{Severity::critical, Severity::warning, Severity::notice};

    // Nothing for any number but 0, 1 and 2.
    static std::optional<Severity> severity(std::int64_t rawValue) noexcept {
        if (rawValue < 0 || rawValue > 2) {
            return std::nullopt;
        }
        return static_cast<Severity>(rawValue);
    }

    // How a rule finds its rows.
    struct Kind {
        enum class Case : std::uint8_t {
            builtin,                  // the rows of a store filter
            findings,                 // the rows of a selector made from the stores
            unavailable,              // matches nothing (no rule of the catalogue)
            slowerThanThreshold,      // the four threshold kinds, one rule each
            titleWiderThanThreshold,
            textRatioBelowThreshold,
            carbonAboveThreshold,
        };
        using Make = RowIndexSelector (*)(const ProblemRuleInputs&);

        Case kind = Case::unavailable;
        std::optional<tessel::store::URLStore::Filter> filter;  // builtin
        Make make = nullptr;                                    // findings
        std::string reason;                                     // unavailable
    };

    std::string id;
    std::string title;
    Severity defaultSeverity = Severity::notice;
    Kind kind;
    std::optional<std::string> thresholdUnit;  // exactly for the rules with a threshold
    std::optional<std::int64_t> defaultThreshold;

    static const std::vector<ProblemRule>& all();
    // Case-sensitive; nothing for an unknown identifier.
    static const ProblemRule* rule(std::string_view id);

    // The title, and for a rule with a threshold " (> " threshold unit ")"; the text-ratio rule
    // reads ">" too, although it flags rows below its threshold.
    std::string displayTitle(std::int64_t threshold) const;

    // The rows of `rows` this rule flags with `threshold` as the effective threshold.
    tessel::store::RowIndex apply(const tessel::store::RowIndex& rows, const ProblemRuleInputs& inputs,
                                  std::int64_t threshold) const;
    // The same without kept results.
    tessel::store::RowIndex apply(const tessel::store::RowIndex& rows, const tessel::store::URLStore& store,
                                  const tessel::store::PageFindings& findings, std::int64_t threshold) const {
        return apply(rows, ProblemRuleInputs{store, findings}, threshold);
    }
};

}  // namespace pelmora
