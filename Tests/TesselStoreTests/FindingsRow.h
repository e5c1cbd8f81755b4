// One page's findings for the store tests, every list empty unless a test fills it, and the
// append that hands them to the store in its argument order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TesselStore/PageFindings.h"

namespace tessel::store::testing {

// Owns its lists, so a test can fill one field and leave the rest as they are. Several names are
// shorter than those in the store's argument, such as a11y for accessibility and forms for
// formIssues; append is the place that pairs them.
struct FindingsRow {
    std::vector<HreflangInput> hreflang;
    std::vector<HeadIssueInput> headIssues;
    std::vector<UncrawlableLinkInput> uncrawlable;
    std::vector<FormIssueInput> forms;
    std::vector<InsecureResourceInput> insecure;
    std::vector<ImageFindingInput> images;
    std::vector<std::string> pdfLinks;
    std::vector<CookieFindingInput> cookies;
    std::vector<CustomFindingInput> custom;
    std::vector<StructuredDataInput> structured;
    std::vector<std::string> types;
    std::vector<AccessibilityInput> a11y;
    std::vector<MisspellingInput> misspellings;
    std::int64_t grammar = 0;
    std::int64_t keywords = 0;
    std::vector<ContentQualityInput> quality;
    std::vector<AxeViolationInput> axe;
};

// Designated initialisers must follow the declaration order of the argument's members, so a new
// field has to go in at its proper position. A field added to FindingsRow but left out here would
// compile, and its values would be lost without a message.
inline void append(PageFindings& store, const FindingsRow& r) {
    store.appendRow({
        .hreflang = r.hreflang,
        .headIssues = r.headIssues,
        .uncrawlableLinks = r.uncrawlable,
        .formIssues = r.forms,
        .insecureResources = r.insecure,
        .images = r.images,
        .pdfLinks = r.pdfLinks,
        .cookies = r.cookies,
        .customFindings = r.custom,
        .structuredData = r.structured,
        .structuredTypes = r.types,
        .accessibility = r.a11y,
        .misspellings = r.misspellings,
        .grammarIssues = r.grammar,
        .metaKeywordsCount = r.keywords,
        .contentQuality = r.quality,
        .axeViolations = r.axe,
    });
}

}  // namespace tessel::store::testing
