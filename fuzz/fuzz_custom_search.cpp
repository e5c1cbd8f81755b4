// Runs user searches as the crawl does: the pattern guard first, then the bounded engine,
// over the raw page and its text form. Input: the first line is the pattern, the rest the
// page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "TesselParse/CustomSearch.h"

using namespace tessel::parse;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t newline = input.find('\n');
    std::string pattern(input.substr(0, newline));
    std::string_view text = newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);

    bool unsafe = CatastrophicPatternDetector::looksCatastrophic(pattern);
    std::vector<CustomSearchQuery> queries{
        {"raw", pattern, 0, CustomSearchSpace::raw, 3, 5},
        {"text", pattern, CustomSearchOptions::caseInsensitive | CustomSearchOptions::anchorsMatchLines,
         CustomSearchSpace::text, 0, -1},
    };
    for (const CustomSearchResult& result : CustomSearch::run(queries, text)) {
        if (result.rejectedAsUnsafe != unsafe) std::abort();
        if (result.rejectedAsUnsafe && result.invalidPattern) std::abort();
        if ((result.rejectedAsUnsafe || result.invalidPattern) && (result.matchCount != 0 || !result.matches.empty())) {
            std::abort();
        }
        if (static_cast<std::int64_t>(result.matches.size()) > result.matchCount) std::abort();
    }
    if (queries.size() == 2 && !unsafe) {
        auto textResult = CustomSearch::run(queries[1], text);
        if (!textResult.matches.empty()) std::abort();  // maxMatches 0 keeps no texts
    }
    std::vector<std::string> lines{pattern, std::string(text.substr(0, 200))};
    for (const CustomSearchQuery& imported : CustomSearch::bulkImport(lines)) {
        if (imported.pattern.empty()) std::abort();
    }
    return 0;
}
