// The sidebar's problem counters and the rule filter of the window's row index.
//
// The count runs every enabled rule over all rows on the GUI thread, one pass per rule plus one
// pass over the marks; nothing is cached between calls (the stores change under a crawl). The
// rules themselves are the catalogue's, so the counts and the filtered grid never disagree.

#include <vector>

#include <Window/MainWindowModel.h>
#include <ProblemRules/ProblemRule.h>
#include <ProblemRules/ProblemRuleStore.h>

namespace pelmora {

namespace {

bool isDisabled(const ProblemRuleSettings& settings, const std::string& ruleID) {
    const auto entry = settings.find(ruleID);
    return entry != settings.end() && !entry->second.enabled;
}

}  // namespace

SidebarCounts MainWindowModel::computeProblemCounts(bool includeFindings) const {
    SidebarCounts counts;
    counts.total = store_->count();
    const RowIndex base = RowIndex::identityUpTo(counts.total);
    std::vector<bool> marks(static_cast<std::size_t>(counts.total), false);
    const ProblemRuleSettings& settings = problemRuleStore_->settings();

    for (const ProblemRule& rule : ProblemRule::all()) {
        if (isDisabled(settings, rule.id)) continue;
        if (rule.kind.kind == ProblemRule::Kind::Case::findings && !includeFindings) continue;
        const RowIndex flagged = rule.apply(base, *store_, *pageFindings_, problemRuleStore_->threshold(rule));
        counts.problems[rule.id] = flagged.count();
        for (const std::uint32_t row : flagged) marks[row] = true;
    }
    for (const bool mark : marks) counts.problemsTotal += mark ? 1 : 0;
    return counts;
}

MainWindowModel::RowIndex MainWindowModel::applyFilter(const RowIndex& rows) const {
    if (!selection_) return rows;
    switch (selection_->kind()) {
    case SidebarItem::Case::slice:
        return store_->filtered(rows, selection_->filter());
    case SidebarItem::Case::problem: {
        const ProblemRule* rule = ProblemRule::rule(selection_->ruleID());
        // A rule the catalogue no longer knows, or one the user switched off, filters nothing.
        if (rule == nullptr || isDisabled(problemRuleStore_->settings(), rule->id)) return rows;
        return rule->apply(rows, *store_, *pageFindings_, problemRuleStore_->threshold(*rule));
    }
    default:
        return rows;
    }
}

}  // namespace pelmora
