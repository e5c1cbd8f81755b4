// The analysis of an extracted HTML page: rendering, the custom extraction results read by
// position (user rules, accessibility, spell-check text, JSON-LD), the row and findings from the
// page, the page's base, next, previous and canonical URLs, and link discovery.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/Text.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselSchema/Microdata.h>
#include <TesselSchema/RDFa.h>
#include <TesselSchema/StructuredDataValidator.h>

#include "HTMLRoad.h"
#include "TesselEngine/CrawlSession.h"
#include "Conversions.h"

namespace tessel::engine::worker {

const std::string& AnalysedPage::text() {
    if (!decodedText) decodedText = core::text::decodeUTF8Lossy(bytes);
    return *decodedText;
}

namespace {

// Resolves a reference of the page against `base` and passes it through the rewrite rules;
// nothing when it does not resolve or a rule breaks it (recorded with the sink).
std::optional<core::NormalizedURL> pageURL(const CrawlWorker& worker, std::string_view reference,
                                           const core::URLResolver& base, WorkerSink& sink) {
    auto resolved = base.tryResolve(reference);
    if (!resolved) return std::nullopt;
    return worker.rewritten(*resolved, sink);
}

void spellCheck(CrawlWorker& worker, const parse::CustomExtractionResult& result, FetchOutcome& outcome) {
    const CrawlConfiguration& configuration = worker.configuration;
    const std::string_view fullText = result.matches.empty() ? std::string_view{} : result.matches.front().value;
    // The cap is a user setting counted in user-perceived characters.
    const auto cap = static_cast<std::size_t>(std::max<std::int64_t>(0, configuration.spellCheckMaxCharacters));
    const std::string text(core::text::prefixGraphemes(fullText, cap));
    const std::string& language = *configuration.spellCheckLanguage;
    const std::vector<MisspelledWord> words = worker.textChecker->misspelledWords(text, language);
    outcome.misspellings.reserve(words.size());
    for (const MisspelledWord& word : words) outcome.misspellings.push_back(worker::misspelling(word));
    outcome.grammarIssues = worker.textChecker->grammarIssueCount(text, language);
}

void structuredData(const parse::CustomExtractionResult& result, AnalysedPage& page, FetchOutcome& outcome) {
    const schema::StructuredDataValidator& validator = worker::structuredDataValidator();
    const std::vector<std::string> blocks = worker::matchValues(result);
    const std::string& html = page.text();
    std::vector<schema::StructuredDataAnalysis> analyses;
    analyses.reserve(3);
    analyses.push_back(validator.analyze(blocks));
    analyses.push_back(validator.analyze(schema::Microdata::parse(html), schema::SchemaFormat::microdata));
    analyses.push_back(validator.analyze(schema::RDFa::parse(html), schema::SchemaFormat::rdfa));
    worker::StructuredDataFindings findings = worker::structuredDataFindings(analyses);
    outcome.structuredData = std::move(findings.issues);
    outcome.structuredTypes = std::move(findings.types);
}

// The custom extraction results, read by position in the order the session built the rules:
// user rules, the accessibility rules, "@text", "@ld+json". A missing position skips its step.
void customExtraction(CrawlWorker& worker, AnalysedPage& page, FetchOutcome& outcome) {
    const CrawlConfiguration& configuration = worker.configuration;
    const std::vector<parse::CustomExtractionResult> results = worker.customExtractor->extract(page.bytes);
    const std::span<const parse::CustomExtractionResult> all(results);

    const std::size_t userRules = configuration.customExtractionRules.size();
    std::vector<store::CustomFindingInput> extraction =
        worker::extractionFindings(all.first(std::min(userRules, all.size())));
    outcome.customFindings.insert(outcome.customFindings.end(), std::make_move_iterator(extraction.begin()),
                                  std::make_move_iterator(extraction.end()));
    std::size_t position = userRules;

    const std::size_t accessibilityCount = CrawlSession::accessibilityRules().size();
    if (configuration.checksAccessibility && all.size() >= position + accessibilityCount) {
        outcome.accessibility = worker::accessibilityFindings(all.subspan(position, accessibilityCount));
        position += accessibilityCount;
    }

    if (configuration.spellCheckLanguage) {
        if (worker.textChecker && position < all.size()) spellCheck(worker, all[position], outcome);
        // The "@text" rule holds its place whether or not a checker is there.
        position += 1;
    }

    if (configuration.validatesStructuredData && position < all.size()) structuredData(all[position], page, outcome);
}

}  // namespace

void analyzeHTML(CrawlWorker& worker, const URLFrontier::Item& item, AnalysedPage page,
                 store::URLStore::Incoming& row, FetchOutcome& outcome, WorkerSink& sink) {
    renderStep(worker, item.url, page, outcome);

    if (worker.customExtractor) customExtraction(worker, page, outcome);

    const parse::ExtractedPage& extracted = page.page;
    worker::applyPage(extracted, row, outcome);
    worker::applyPageFindings(extracted, page.samples, outcome);

    // Base: a broken rewrite or an unresolvable href falls back to the page's own URL.
    core::NormalizedURL base = item.url;
    if (extracted.baseHref) {
        const core::URLResolver own(item.url, core::NormalizationPolicy::crawl());
        if (auto resolved = pageURL(worker, *extracted.baseHref, own, sink)) base = std::move(*resolved);
    }
    // Every reference of the page resolves against one base: its origin is normalised once.
    const core::URLResolver resolver(base, core::NormalizationPolicy::crawl());
    worker::resolveAlternates(outcome.hreflang, resolver);
    if (auto reference = extracted.nextURL()) {
        if (auto next = pageURL(worker, *reference, resolver, sink)) row.nextURL = next->absoluteString();
    }
    if (auto reference = extracted.prevURL()) {
        if (auto prev = pageURL(worker, *reference, resolver, sink)) row.prevURL = prev->absoluteString();
    }
    store::URLFlags flags = row.flags | worker::robotsFlags(extracted.metaRobots);
    if (extracted.canonical) {
        if (auto canonical = pageURL(worker, *extracted.canonical, resolver, sink)) {
            const std::uint64_t key = canonical->key();
            outcome.canonicalTargetKey = key;
            if (key == row.urlHash) flags |= store::URLFlags::selfCanonical;
        }
    }

    discoverLinks(worker, item, page.page.links, resolver, flags, outcome, sink);
    row.flags = flags;
}

}  // namespace tessel::engine::worker
