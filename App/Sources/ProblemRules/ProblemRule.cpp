/*
 * Builds the rule catalogue once and evaluates its rules against the stores. Small helpers fill in
 * the variant of a rule's kind, and the catalogue lists the rules with them. apply() then branches
 * on that kind: it either runs a store filter or makes a selector and resolves it against the
 * given rows. Thresholds arrive from the caller as 64-bit integers and are brought into the range
 * of the column or filter before use.
 */
#include <ProblemRules/ProblemRule.h>

#include <algorithm>
#include <limits>

#include <ProblemRules/RowIndexSelector.h>

namespace pelmora {

using tessel::store::PageFindings;
using tessel::store::RowIndex;
using tessel::store::URLStore;
using Filter = tessel::store::URLStore::Filter;
using Case = ProblemRule::Kind::Case;
using Severity = ProblemRule::Severity;

namespace {

// Sets the kind together with its filter; apply() dereferences the filter for this kind without
// testing it, so the two must be set as a pair.
ProblemRule::Kind builtin(Filter filter) {
    ProblemRule::Kind kind;
    kind.kind = Case::builtin;
    kind.filter = filter;
    return kind;
}

// Sets the kind together with its function pointer, which apply() calls without a null test. The
// pointer type is why the catalogue's lambdas capture nothing: a lambda with captures does not
// convert to it, so all they read has to come through ProblemRuleInputs.
ProblemRule::Kind findings(ProblemRule::Kind::Make make) {
    ProblemRule::Kind kind;
    kind.kind = Case::findings;
    kind.make = make;
    return kind;
}

// Carries no number: the limit is handed to apply() on each call, and the catalogue's default is
// stored in the rule itself.
ProblemRule::Kind threshold(Case thresholdCase) {
    ProblemRule::Kind kind;
    kind.kind = thresholdCase;
    return kind;
}

// The braces fill ProblemRule by position, so reordering its fields means changing this function
// and the next. The two empty optionals at the end mark a rule without a threshold.
ProblemRule plain(const char* id, const char* title, Severity severity, ProblemRule::Kind kind) {
    return {id, title, severity, std::move(kind), std::nullopt, std::nullopt};
}

// Unit and default value are set together. displayTitle() takes the presence of the unit as the
// sign that a rule has a threshold.
ProblemRule withThreshold(const char* id, const char* title, Severity severity, Case thresholdCase, const char* unit,
                          std::int64_t defaultValue) {
    return {id, title, severity, threshold(thresholdCase), std::string(unit), defaultValue};
}

// The list order is the order all() returns. Identifiers must be unique, since rule() stops at the
// first match, and stable, since the user's overrides are keyed by them: after a renaming, a
// stored override no longer finds its rule. Each default value is in the unit written beside it.
std::vector<ProblemRule> buildCatalogue() {
    using Level = tessel::core::PageMetrics::ReadabilityLevel;
    return {
        plain("4xx", "4xx-Fehler", Severity::critical, builtin(Filter::clientErrors())),
        plain("5xx", "5xx-Serverfehler", Severity::critical, builtin(Filter::serverErrors())),
        plain("3xx", "Weiterleitungen", Severity::warning, builtin(Filter::redirects())),
        plain("title", "Fehlende Titel", Severity::warning, builtin(Filter::missingTitle())),
        withThreshold("titleTooLong", "Titel zu breit für die SERP-Vorschau", Severity::notice,
                      Case::titleWiderThanThreshold, "px", 600),
        plain("securityHeaders", "Fehlende Security-Header", Severity::warning,
              findings([](const ProblemRuleInputs& in) {
                  return RowIndexSelector::nonZero16(in.store.securityHeaderFlags().span());
              })),
        plain("invalidHead", "Ungültiger HTML-Head", Severity::warning,
              findings([](const ProblemRuleInputs& in) {
                  return RowIndexSelector::nonZero16(in.findings.headIssueRowCount());
              })),
        plain("uncrawlableLinks", "Nicht crawlbare Links", Severity::notice,
              findings([](const ProblemRuleInputs& in) {
                  return RowIndexSelector::nonZero16(in.findings.uncrawlableRowCount());
              })),
        plain("insecureForms", "Unsichere Formulare", Severity::critical,
              findings([](const ProblemRuleInputs& in) {
                  return RowIndexSelector::nonZero16(in.findings.formIssueRowCount());
              })),
        plain("hreflang", "hreflang-Fehler", Severity::warning,
              findings([](const ProblemRuleInputs& in) {
                  return RowIndexSelector::hreflangIssues(in.store, in.findings);
              })),
        plain("imagesWithoutAlt", "Bilder ohne Alt-Text", Severity::notice,
              findings([](const ProblemRuleInputs& in) { return RowIndexSelector::imagesWithoutAlt(in.findings); })),
        plain("imagesIncorrectlySized", "Bilder falsch skaliert", Severity::notice,
              findings([](const ProblemRuleInputs& in) {
                  return RowIndexSelector::imagesIncorrectlySized(in.findings);
              })),
        plain("canonicalisedElsewhere", "Kanonisiert auf eine andere Seite", Severity::notice,
              builtin(Filter::canonicalisedElsewhere())),
        plain("orphan", "Verwaiste Seiten", Severity::warning, builtin(Filter::orphans())),
        withThreshold("slow", "Langsame Seiten", Severity::notice, Case::slowerThanThreshold, "ms", 300),
        plain("metaKeywordsMissing", "Fehlende Meta Keywords", Severity::notice, builtin(Filter::missingMetaKeywords())),
        plain("metaKeywordsDuplicate", "Doppelte Meta Keywords", Severity::notice,
              findings([](const ProblemRuleInputs& in) {
                  return RowIndexSelector::duplicateMetaKeywords(in);
              })),
        plain("metaKeywordsMultiple", "Mehrfache Meta Keywords", Severity::notice,
              findings([](const ProblemRuleInputs& in) {
                  return RowIndexSelector::metaKeywordsMultiple(in.findings);
              })),
        plain("readabilityVeryDifficult", "Sehr schwer lesbar", Severity::warning,
              findings([](const ProblemRuleInputs& in) {
                  return RowIndexSelector::readability(in.store, Level::veryDifficult);
              })),
        plain("readabilityDifficult", "Schwer lesbar", Severity::notice,
              findings([](const ProblemRuleInputs& in) {
                  return RowIndexSelector::readability(in.store, Level::difficult);
              })),
        withThreshold("lowTextRatio", "Geringer Textanteil", Severity::notice, Case::textRatioBelowThreshold, "%", 10),
        withThreshold("highCarbon", "Hoher CO2-Ausstoss", Severity::notice, Case::carbonAboveThreshold, "mg", 1000),
    };
}

// Limits first and converts afterwards, because a plain cast would wrap: for std::uint16_t, 70000
// becomes 65535 instead of 4464, and -5 becomes 0 instead of 65531. The maximum of T has to fit
// into std::int64_t.
template <class T>
T clamped(std::int64_t value) {
    return static_cast<T>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<T>::max()));
}

}  // namespace

// The vector is constant and lives until the program ends, so pointers from rule() and references
// into the list stay valid.
const std::vector<ProblemRule>& ProblemRule::all() {
    static const std::vector<ProblemRule> catalogue = buildCatalogue();
    return catalogue;
}

// A linear search over the short catalogue, comparing whole identifiers.
const ProblemRule* ProblemRule::rule(std::string_view id) {
    for (const ProblemRule& candidate : all()) {
        if (candidate.id == id) {
            return &candidate;
        }
    }
    return nullptr;
}

// Uses the threshold passed in, not the rule's default. With 600, "titleTooLong" reads "Titel zu
// breit für die SERP-Vorschau (> 600 px)"; with 10, "lowTextRatio" reads "Geringer Textanteil (<
// 10 %)". A rule without a unit ignores the argument.
std::string ProblemRule::displayTitle(std::int64_t threshold) const {
    if (!thresholdUnit) {
        return title;
    }
    // The text-ratio rule flags pages below its threshold, every other one pages above.
    const char* comparison = kind.kind == Kind::Case::textRatioBelowThreshold ? " (< " : " (> ";
    return title + comparison + std::to_string(threshold) + " " + *thresholdUnit + ")";
}

// The threshold counts only for the four threshold kinds; the other kinds ignore it, so a caller
// may pass 0 for them.
RowIndex ProblemRule::apply(const RowIndex& rows, const ProblemRuleInputs& inputs, std::int64_t threshold) const {
    const URLStore& store = inputs.store;
    switch (kind.kind) {
    case Case::builtin:
        return store.filtered(rows, *kind.filter);
    case Case::findings:
        // The selector is made from the stores without knowing the rows asked about; resolve()
        // then applies it to them. It is a temporary that ends with this statement, while the
        // stores it was made from belong to the caller.
        return kind.make(inputs).resolve(rows);
    case Case::unavailable:
        return RowIndex();
    case Case::slowerThanThreshold:
        return store.filtered(rows, Filter::slowerThan(clamped<std::uint32_t>(threshold)));
    case Case::titleWiderThanThreshold:
        // The limit is compared with a 16-bit column, hence the 16-bit clamp: a threshold above
        // 65535 acts as 65535.
        return RowIndexSelector::titlePixelLimit(store.titlePixelWidth().span(), clamped<std::uint16_t>(threshold))
            .resolve(rows);
    case Case::textRatioBelowThreshold:
        // Only the lower end is limited here and for carbon, because a double spans the whole
        // std::int64_t range. Very large values, above 2^53, may be rounded.
        return RowIndexSelector::textRatioBelow(store, static_cast<double>(std::max<std::int64_t>(threshold, 0)))
            .resolve(rows);
    case Case::carbonAboveThreshold:
        return RowIndexSelector::carbonAbove(store, static_cast<double>(std::max<std::int64_t>(threshold, 0)))
            .resolve(rows);
    }
    // Reached only if the kind holds a value outside the enumeration; such a rule flags no rows.
    return RowIndex();
}

}  // namespace pelmora
