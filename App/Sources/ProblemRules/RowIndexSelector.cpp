/*
 * Resolves one problem-rule condition to the rows of a base index that meet it. A factory fixes
 * the case and fills only the fields that case reads; resolve() then switches on the case, fetches
 * the columns or findings it needs and passes a per-row test to keep(), which makes the single
 * pass. Duplicate keywords take a longer path: membership comes from the whole store, the base
 * rows are filtered by it, and what remains is sorted.
 */
#include <ProblemRules/RowIndexSelector.h>

#include <ProblemRules/DuplicateKeywordRows.h>
#include <ProblemRules/FindingsText.h>
#include <ProblemRules/ProblemRule.h>
#include <TesselParse/HreflangValidator.h>
#include <TesselParse/ImageDimensions.h>
#include <TesselStore/SortJob.h>
#include <TesselStore/URLStoreSelection.h>

#include <vector>

namespace pelmora {

using tessel::store::PageFindings;
using tessel::store::RowIndex;
using tessel::store::URLID;
using tessel::store::URLStore;

namespace {

// The rows of `rows` for which `matches(row)` holds, in base order. The result is reserved
// for every base row and trimmed once, so a pass costs the same few allocations at any size.
template <class Predicate>
RowIndex keep(const RowIndex& rows, Predicate&& matches) {
    std::vector<std::uint32_t> kept;
    kept.reserve(static_cast<std::size_t>(rows.count()));
    for (const std::uint32_t row : rows) {
        if (matches(row)) {
            kept.push_back(row);
        }
    }
    // Gives memory back only when under half the reserve was used, as trimming may copy the rows:
    // with a capacity of 1000, 499 kept rows are trimmed and 500 are not. An empty base compares 0
    // with 0 and skips it.
    if (kept.size() < kept.capacity() / 2) {
        kept.shrink_to_fit();
    }
    return RowIndex(std::move(kept));
}

}  // namespace

RowIndexSelector RowIndexSelector::titlePixelLimit(Column16 column, std::uint16_t limit) {
    RowIndexSelector s(Case::titlePixelLimit);
    s.column_ = column;
    s.limit_ = limit;
    return s;
}

RowIndexSelector RowIndexSelector::nonZero16(Column16 column) {
    RowIndexSelector s(Case::nonZero16);
    s.column_ = column;
    return s;
}

RowIndexSelector RowIndexSelector::hreflangIssues(const URLStore& store, const PageFindings& findings) {
    RowIndexSelector s(Case::hreflangIssues);
    s.store_ = &store;
    s.findings_ = &findings;
    return s;
}

RowIndexSelector RowIndexSelector::imagesWithoutAlt(const PageFindings& findings) {
    RowIndexSelector s(Case::imagesWithoutAlt);
    s.findings_ = &findings;
    return s;
}

RowIndexSelector RowIndexSelector::imagesIncorrectlySized(const PageFindings& findings) {
    RowIndexSelector s(Case::imagesIncorrectlySized);
    s.findings_ = &findings;
    return s;
}

RowIndexSelector RowIndexSelector::readability(const URLStore& store, tessel::core::PageMetrics::ReadabilityLevel level) {
    RowIndexSelector s(Case::readability);
    s.store_ = &store;
    s.level_ = level;
    return s;
}

RowIndexSelector RowIndexSelector::textRatioBelow(const URLStore& store, double thresholdPercent) {
    RowIndexSelector s(Case::textRatioBelow);
    s.store_ = &store;
    // This field holds a percentage here and milligrams in carbonAbove; the case alone tells
    // resolve() which.
    s.threshold_ = thresholdPercent;
    return s;
}

RowIndexSelector RowIndexSelector::carbonAbove(const URLStore& store, double thresholdMilligrams) {
    RowIndexSelector s(Case::carbonAbove);
    s.store_ = &store;
    s.threshold_ = thresholdMilligrams;
    return s;
}

RowIndexSelector RowIndexSelector::metaKeywordsMultiple(const PageFindings& findings) {
    RowIndexSelector s(Case::metaKeywordsMultiple);
    s.findings_ = &findings;
    return s;
}

RowIndexSelector RowIndexSelector::duplicateMetaKeywords(const ProblemRuleInputs& inputs) {
    RowIndexSelector s(Case::duplicateMetaKeywords);
    s.store_ = &inputs.store;
    // Without a kept membership members_ stays null, which makes resolveDuplicateMetaKeywords
    // compute one itself.
    if (inputs.duplicateKeywords != nullptr) {
        // Only the address is stored, so the vector must stay alive and unchanged until the last
        // resolve().
        s.members_ = &inputs.duplicateKeywords->members(inputs.store, inputs.storeGeneration);
    }
    return s;
}

RowIndex RowIndexSelector::resolve(const RowIndex& rows) const {
    namespace metrics = tessel::core::PageMetrics;
    const auto isHTML = tessel::store::URLFlags::isHTML.rawValue;
    // A case may read only what its factory set: store_ is null for imagesWithoutAlt, for example,
    // and findings_ is null for readability.
    switch (case_) {
    case Case::titlePixelLimit:
        // The bound is tested before the column is read. The comparison is strict: with a limit of
        // 600, a value of 600 passes and 601 is flagged.
        return keep(rows, [&](std::uint32_t row) { return row < column_.size() && column_[row] > limit_; });
    case Case::nonZero16:
        return keep(rows, [&](std::uint32_t row) { return row < column_.size() && column_[row] != 0; });
    case Case::metaKeywordsMultiple: {
        const auto counts = findings_->metaKeywordsCount();
        return keep(rows, [&](std::uint32_t row) { return row < counts.size() && counts[row] > 1; });
    }
    case Case::imagesWithoutAlt:
        return keep(rows, [&](std::uint32_t row) { return rowHasImageWithoutAlt(findings_->images(URLID{row})); });
    case Case::imagesIncorrectlySized:
        return keep(rows, [&](std::uint32_t row) {
            // The first image with an issue settles the row; a row without images falls through to
            // false.
            for (const auto& image : findings_->images(URLID{row})) {
                const auto& size = image.size;
                if (tessel::parse::ImageDimensions::sizeIssue(size.naturalWidth, size.naturalHeight,
                                                              size.renderedWidth, size.renderedHeight)) {
                    return true;
                }
            }
            return false;
        });
    case Case::hreflangIssues:
        return keep(rows, [&](std::uint32_t row) {
            // absoluteString reads the store at this row, so rows past its end must drop out
            // first.
            if (row >= static_cast<std::uint64_t>(store_->count())) {
                return false;
            }
            const auto entries = findings_->hreflangAlternates(URLID{row});
            // An empty list never asks the validator, so the address is built only when needed.
            return !entries.empty() && rowHasHreflangIssue(entries, store_->absoluteString(URLID{row}));
        });
    case Case::readability: {
        const auto flags = store_->flags();
        const auto words = store_->wordCount();
        const auto sentences = store_->sentenceCount();
        const auto syllables = store_->syllableCount();
        const auto languageOffsets = store_->languageOffset();
        const auto languageLengths = store_->languageLength();
        const auto blob = store_->blob();
        return keep(rows, [&](std::uint32_t row) {
            // This one check also bounds the reads of the word, sentence, syllable and language
            // columns below, which must therefore be as long as flags.
            if (row >= flags.size() || (flags[row].rawValue & isHTML) == 0) {
                return false;
            }
            // The page's language, a slice of the blob given by offset and length, picks the
            // variant that flesch() then scores with.
            const auto variant = metrics::fleschVariant(blob.span(), languageOffsets[row], languageLengths[row]);
            const auto score = metrics::flesch(words[row], sentences[row], syllables[row], variant);
            // A row without a score matches no level, so it turns up under none of the readability
            // selections.
            return score && metrics::readabilityLevel(*score) == level_;
        });
    }
    case Case::textRatioBelow: {
        const auto flags = store_->flags();
        const auto contentLengths = store_->contentLength();
        const auto textBytes = store_->textBytes();
        return keep(rows, [&](std::uint32_t row) {
            if (row >= flags.size() || (flags[row].rawValue & isHTML) == 0) {
                return false;
            }
            const auto ratio = metrics::textToCodeRatio(textBytes[row], contentLengths[row]);
            // A missing ratio never counts as low. At a threshold of 10, a ratio of 9.9 is flagged
            // and exactly 10 is not.
            return ratio && *ratio < threshold_;
        });
    }
    case Case::carbonAbove: {
        // There is no HTML test in this case: a row of any type counts once it has an estimate
        // above the threshold.
        const auto transferred = store_->transferredBytes();
        return keep(rows, [&](std::uint32_t row) {
            if (row >= transferred.size()) {
                return false;
            }
            const auto milligrams = metrics::co2Milligrams(transferred[row]);
            return milligrams && *milligrams > threshold_;
        });
    }
    case Case::duplicateMetaKeywords:
        return resolveDuplicateMetaKeywords(rows);
    }
    return RowIndex();
}

RowIndex RowIndexSelector::resolveDuplicateMetaKeywords(const RowIndex& rows) const {
    // Membership is a property of the whole store: a single row is a duplicate when any other
    // row shares its keywords, whether or not that row is among `rows`.
    std::vector<bool> computed;
    const std::vector<bool>* members = members_;
    if (members == nullptr) {
        computed = DuplicateKeywordRows::compute(*store_);
        // The vector is declared outside this block so that the pointer is still valid when the
        // filter below runs.
        members = &computed;
    }
    // If rows 3 and 8 share keywords and the base holds 3 and 5, row 3 is kept alone.
    const RowIndex kept =
        keep(rows, [&](std::uint32_t row) { return row < members->size() && (*members)[row]; });
    // Zero or one row needs no ordering, so the sort job is skipped.
    if (kept.count() < 2) {
        return kept;
    }
    // Equal keywords side by side, as the grid lists them.
    return store_->sortJob(kept, URLStore::SortColumn::metaKeywords, true).run();
}

}  // namespace pelmora
