// The crawl session: owns one crawl run.
#pragma once

#include <vector>

#include <TesselParse/CustomExtractor.h>

#include "TesselEngine/CrawlConfiguration.h"

namespace tessel::engine {

class CrawlSession {
public:
    // The seven built-in accessibility rules, in the order their results are read.
    static const std::vector<parse::CustomExtractionRule>& accessibilityRules();

    // The rules every worker of a crawl extracts, in the order the worker reads their results:
    // the user's rules, the accessibility rules when checked, "@text" when a spell-check
    // language is set, "@ld+json" when structured data is validated.
    static std::vector<parse::CustomExtractionRule> customExtractionRules(const CrawlConfiguration& configuration);
};

}  // namespace tessel::engine
