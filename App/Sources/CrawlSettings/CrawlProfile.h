// A named snapshot of everything that shapes a crawl and its evaluation: complete crawl
// settings and the problem-rule overrides. Profiles travel between machines as files, so their
// JSON is read strictly: a profile whose settings lack a key fails, and one failing profile
// fails its whole list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <CrawlSettings/CrawlSettings.h>
#include <ProblemRules/ProblemRuleSetting.h>

namespace pelmora {

class JSONWriter;

struct CrawlProfile {
    std::string id = newRuleID();  // upper-case UUID text; kept by files, merges imports
    std::string name;              // not unique
    CrawlSettings crawl;
    ProblemRuleSettings problemRules;

    friend bool operator==(const CrawlProfile&, const CrawlProfile&) = default;

    // {"crawl", "id", "name", "problemRules"}, keys ascending.
    void write(JSONWriter& writer) const;
    // All four keys required; "crawl" read strictly. Throws JSONDecodingError.
    static CrawlProfile fromJSON(const nlohmann::json& value, const std::string& path);

    // The stored preference: a compact JSON array of profiles.
    static std::string listJSON(const std::vector<CrawlProfile>& profiles);
    static std::vector<CrawlProfile> listFromJSON(std::string_view bytes);

    // The export file {"profiles": [...], "version": 1}, indented, keys sorted.
    static std::string fileJSON(const std::vector<CrawlProfile>& profiles);
    // Both keys required; "version" must be an integer, its value is not compared.
    static std::vector<CrawlProfile> profilesFromFile(std::string_view bytes);
};

}  // namespace pelmora
