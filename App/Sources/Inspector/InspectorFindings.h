// The findings of one crawled row as the inspector shows them: the problem rules the row
// breaks under the user's overrides, and one group of German text lines per kind of finding
// the row has, split into problems (counted on the findings badge) and observations.
//
// Nothing is kept: every member recomputes from the window's current stores, pagination
// findings and rule overrides, so a new crawl, an opened document or a rule change shows on
// the next read. GUI thread only, like the model it reads; the model must outlive the value.
// Work per read is proportional to the row's findings plus the 22 rules on a one-row index
// (the duplicate-keywords rule reads the window's kept membership).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <TesselStore/URLTypes.h>

#include <Inspector/InspectorFindingKind.h>
#include <ProblemRules/ProblemRule.h>

namespace pelmora {

class MainWindowModel;

struct InspectorFindings {
    const MainWindowModel& model;
    tessel::store::URLID id;

    struct DetailGroup {
        struct Line {
            std::string text;  // the whole line; also what aggregation compares
            bool alarming = false;
            std::optional<std::string> subject;  // image lines only: the image source
            std::optional<std::string> detail;   // image lines only: the finding without the subject

            friend bool operator==(const Line&, const Line&) = default;
        };

        InspectorFindingKind kind;
        std::string title;
        bool alarming = false;   // shown with the warning icon
        bool isProblem = false;  // counted and listed under the problems; else an observation
        std::vector<Line> lines; // never empty

        std::string_view identity() const noexcept { return rawValue(kind); }
    };

    struct RuleMatch {
        const ProblemRule* rule;        // an entry of ProblemRule::all()
        ProblemRule::Severity severity; // after the user's override
    };

    struct AggregatedLine {
        DetailGroup::Line line;  // the first occurrence
        std::int64_t occurrences = 1;

        // The last non-empty "/" piece of the subject, or the whole subject when there is no
        // such piece; nothing without a subject.
        std::optional<std::string> shortSubject() const;
    };

    // The groups of every kind the row has, in kind order; none for a row beyond the store.
    std::vector<DetailGroup> detailGroups() const;
    std::vector<DetailGroup> problems() const;
    std::vector<DetailGroup> observations() const;
    // The enabled, available catalogue rules the row breaks, by (effective severity, catalogue
    // position); none for a row beyond the store.
    std::vector<RuleMatch> matchedRules() const;

    // Rules plus the raw lines of the problem groups; observations count nothing.
    static std::int64_t problemCount(const std::vector<RuleMatch>& rules, const std::vector<DetailGroup>& groups);
    // Lines of equal text folded into the first of them, in order of first appearance.
    static std::vector<AggregatedLine> aggregate(const std::vector<DetailGroup::Line>& lines);
};

}  // namespace pelmora
