// A selection rule over rows: which rows of a base index a problem rule flags. Pure reads of
// the stores, one pass over the base rows with direct column reads; only the hreflang and
// image checks build per-row objects (through the row predicates of FindingsText.h, which the
// inspector shares). Every case keeps the base order except duplicateMetaKeywords, whose
// result comes in meta-keywords order. A row beyond the end of a column never matches.
//
// A selector holds views of the stores it was made from; it is made and resolved on the
// stores' owning thread while they do not change.
#pragma once

#include <cstdint>
#include <vector>

#include <TesselCore/PageMetrics.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>

#include <ProblemRules/Column16.h>

namespace pelmora {

struct ProblemRuleInputs;

class RowIndexSelector {
public:
    enum class Case : std::uint8_t {
        titlePixelLimit,
        nonZero16,
        hreflangIssues,
        imagesWithoutAlt,
        imagesIncorrectlySized,
        readability,
        textRatioBelow,
        carbonAbove,
        metaKeywordsMultiple,
        duplicateMetaKeywords,
    };

    // Value above the limit.
    static RowIndexSelector titlePixelLimit(Column16 column, std::uint16_t limit);
    // Value not 0.
    static RowIndexSelector nonZero16(Column16 column);
    // The row's alternates (all taken as in the head) draw at least one validator issue.
    static RowIndexSelector hreflangIssues(const tessel::store::URLStore& store,
                                           const tessel::store::PageFindings& findings);
    // An image flagged altMissing or altEmpty.
    static RowIndexSelector imagesWithoutAlt(const tessel::store::PageFindings& findings);
    // An image drawn downscaled or upscaled.
    static RowIndexSelector imagesIncorrectlySized(const tessel::store::PageFindings& findings);
    // HTML rows whose Flesch score has exactly this level.
    static RowIndexSelector readability(const tessel::store::URLStore& store,
                                        tessel::core::PageMetrics::ReadabilityLevel level);
    // HTML rows with content whose text share (percent) is below the threshold.
    static RowIndexSelector textRatioBelow(const tessel::store::URLStore& store, double thresholdPercent);
    // Rows whose CO2 estimate (milligrams) is above the threshold.
    static RowIndexSelector carbonAbove(const tessel::store::URLStore& store, double thresholdMilligrams);
    // More than one meta-keywords element.
    static RowIndexSelector metaKeywordsMultiple(const tessel::store::PageFindings& findings);
    // Rows whose non-empty meta keywords equal another row's of the whole store (not only of
    // the resolved rows), in meta-keywords order. Reads the inputs' kept membership when they
    // carry one, else computes it on resolve.
    static RowIndexSelector duplicateMetaKeywords(const ProblemRuleInputs& inputs);

    Case kind() const noexcept { return case_; }

    tessel::store::RowIndex resolve(const tessel::store::RowIndex& rows) const;

private:
    explicit RowIndexSelector(Case selectorCase) : case_(selectorCase) {}

    tessel::store::RowIndex resolveDuplicateMetaKeywords(const tessel::store::RowIndex& rows) const;

    Case case_;
    Column16 column_;
    std::uint16_t limit_ = 0;
    const tessel::store::URLStore* store_ = nullptr;
    const tessel::store::PageFindings* findings_ = nullptr;
    const std::vector<bool>* members_ = nullptr;
    tessel::core::PageMetrics::ReadabilityLevel level_ = tessel::core::PageMetrics::ReadabilityLevel::standard;
    double threshold_ = 0;
};

}  // namespace pelmora
