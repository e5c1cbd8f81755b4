// The sidebar's problem counters and the rule filter of the window's row index.
//
// The count runs every enabled rule over all rows (on the GUI thread, or on a worker at a
// crawl's end), one pass per rule plus one pass over the marks. Only the duplicate-keywords membership is kept between calls, per data
// set and row count (the stores change under a crawl); everything else is recounted. The rules
// and their inputs are the catalogue's and ruleInputs(), so the counts, the filtered grid and
// the inspector never disagree.

#include <vector>

#include <Window/MainWindowModel.h>
#include <ProblemRules/DuplicateKeywordRows.h>
#include <ProblemRules/ProblemRule.h>
#include <ProblemRules/ProblemRuleStore.h>

namespace pelmora {

SidebarCounts MainWindowModel::computeProblemCounts(bool includeFindings) const {
    return countProblems(ruleInputs(), problemRuleStore_->settings(), includeFindings);
}

SidebarCounts MainWindowModel::countProblems(const ProblemRuleInputs& inputs, const ProblemRuleSettings& settings,
                                             bool includeFindings) {
    SidebarCounts counts;
    counts.total = inputs.store.count();
    const RowIndex base = RowIndex::identityUpTo(counts.total);
    std::vector<bool> marks(static_cast<std::size_t>(counts.total), false);

    for (const ProblemRule& rule : ProblemRule::all()) {
        const EffectiveRule effective = effectiveRule(rule, settings);
        if (!effective.enabled) continue;
        if (rule.kind.kind == ProblemRule::Kind::Case::findings && !includeFindings) continue;
        const RowIndex flagged = rule.apply(base, inputs, effective.threshold);
        counts.problems[rule.id] = flagged.count();
        for (const std::uint32_t row : flagged) marks[row] = true;
    }
    for (const bool mark : marks) counts.problemsTotal += mark ? 1 : 0;
    return counts;
}

ProblemRuleInputs MainWindowModel::ruleInputs() const {
    return ProblemRuleInputs{*store_, *pageFindings_, duplicateKeywordRows_.get(), storeGeneration_};
}

MainWindowModel::RowIndex MainWindowModel::applyFilter(const RowIndex& rows) const {
    if (!selection_) return rows;
    switch (selection_->kind()) {
    case SidebarItem::Case::slice:
        return store_->filtered(rows, selection_->filter());
    case SidebarItem::Case::problem: {
        const ProblemRule* rule = ProblemRule::rule(selection_->ruleID());
        // A rule the catalogue no longer knows, or one the user switched off, filters nothing.
        if (rule == nullptr) return rows;
        const EffectiveRule effective = effectiveRule(*rule, problemRuleStore_->settings());
        if (!effective.enabled) return rows;
        return rule->apply(rows, ruleInputs(), effective.threshold);
    }
    default:
        return rows;
    }
}

}  // namespace pelmora
