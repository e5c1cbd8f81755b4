/*
 * Pins the rich-result rule table and the lookups built on it. The first two tests fix the data
 * itself, meaning the order of the rules, a sample of complete rows, and the properties demanded
 * of single entities. The last one checks how a list of type names selects rules from that table.
 * Since selection returns rules in table order, moving a row changes the results of the lookups as
 * well.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "TesselSchema/RichResults.h"

namespace tessel::schema {
namespace {

// Reduces rules to their names, keeping order and duplicates, so that comparing the result also
// catches a rule returned twice or out of place.
std::vector<std::string> featureNames(const std::vector<RichResult>& rules) {
    std::vector<std::string> names;
    for (const RichResult& rule : rules) names.push_back(rule.feature);
    return names;
}

// The full list of names fixes the position of each rule, which the index-based checks below rely
// on. Inserting a rule shifts the rows behind it, so the count, the list and the indexes have to
// change together.
TEST(RichResults, TableHasThirtyOneRulesInOrder) {
    const auto& all = RichResults::all();
    // A fatal check, because the lines below index up to 30 and must not run on a shorter table.
    ASSERT_EQ(all.size(), 31u);
    EXPECT_EQ(featureNames(all),
              (std::vector<std::string>{"Article", "Book Actions", "Breadcrumb", "Carousel", "Course list",
                                        "COVID-19 announcements", "Dataset", "Employer Aggregate Rating",
                                        "Estimated Salary", "Event", "Fact Check", "FAQ", "Home Activities",
                                        "Image Metadata", "Job Posting", "Learning Video", "Local Business", "Logo",
                                        "Math Solver", "Movie Carousel", "Practice Problem", "Product", "Q&A",
                                        "Recipe", "Review Snippet", "Sitelinks Searchbox", "Software App",
                                        "Speakable", "Subscription and Paywalled Content", "Vehicle Listing",
                                        "Video"}));
    EXPECT_EQ(all[0], (RichResult{"Article", {"Article"}, {}, {"headline", "image", "author", "datePublished",
                                                               "dateModified"}}));
    EXPECT_EQ(all[9], (RichResult{"Event",
                                  {"Event"},
                                  {"name", "startDate"},
                                  {"endDate", "location", "image", "eventAttendanceMode", "eventStatus", "offers"}}));
    EXPECT_EQ(all[14], (RichResult{"Job Posting",
                                   {"JobPosting"},
                                   {"title", "description", "datePosted", "hiringOrganization"},
                                   {"jobLocation", "employmentType", "baseSalary"}}));
    // A rule may list several types, and one match is enough. Logo names both Organization and
    // WebSite, which makes it the row that can show duplicates when a page carries both.
    EXPECT_EQ(all[17], (RichResult{"Logo", {"Organization", "WebSite"}, {"logo"}, {}}));
    EXPECT_EQ(all[21], (RichResult{"Product",
                                   {"Product"},
                                   {"name"},
                                   {"image", "description", "brand", "review", "aggregateRating", "offers"}}));
    EXPECT_EQ(all[30], (RichResult{"Video",
                                   {"VideoObject"},
                                   {"name", "thumbnailUrl", "uploadDate"},
                                   {"description", "contentUrl", "duration"}}));
    // Rows 5 and 12, "COVID-19 announcements" and "Home Activities", have no types, so a lookup by
    // type has nothing to match them with.
    EXPECT_TRUE(all[5].types.empty());
    EXPECT_TRUE(all[12].types.empty());
    // Feature names are unique: statuses are looked up by them.
    const std::vector<std::string> names = featureNames(all);
    // The set collapses equal names, so a single duplicate would leave 30 entries instead of 31.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 31u);
}

// The size check rules out extra entries, and at() throws on a missing key, so together they fix
// the exact key set. The order of the properties in each list is compared too.
TEST(RichResults, EntityRequirements) {
    const auto& table = RichResults::entityRequiredProperties();
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table.at("Offer"), (std::vector<std::string>{"price", "priceCurrency"}));
    EXPECT_EQ(table.at("Question"), (std::vector<std::string>{"name", "acceptedAnswer"}));
    EXPECT_EQ(table.at("AggregateRating"), (std::vector<std::string>{"ratingValue"}));
    EXPECT_EQ(table.at("Course"), (std::vector<std::string>{"name", "description", "provider"}));
}

// Types are matched by exact, case-sensitive name. "article" finds nothing, and neither does
// "NewsArticle", because no super-class is consulted.
TEST(RichResults, FeaturesForTypes) {
    struct Case {
        std::vector<std::string> types;
        std::vector<std::string> features;
    };
    // Results follow the table, not the input: VideoObject before JobPosting still yields
    // "Estimated Salary" first. Each rule appears once, so Organization given twice, or together
    // with WebSite, still gives a single "Logo". Unknown names are skipped without affecting the
    // others.
    const std::vector<Case> cases{
        {{"ItemList"}, {"Carousel", "Course list", "Movie Carousel"}},
        {{"WebSite", "Organization"}, {"Employer Aggregate Rating", "Logo", "Sitelinks Searchbox"}},
        {{"Organization", "WebSite", "Organization"}, {"Employer Aggregate Rating", "Logo", "Sitelinks Searchbox"}},
        {{"article"}, {}},
        {{"NewsArticle"}, {}},
        {{}, {}},
        {{""}, {}},
        {{"VideoObject", "JobPosting"}, {"Estimated Salary", "Job Posting", "Learning Video", "Video"}},
        {{"Product", "Unknown"}, {"Product"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(featureNames(RichResults::features(c.types)), c.features) << ::testing::PrintToString(c.types);
    }
    // Guards against an empty type list being read as "matches everything", which would let the
    // two rules without types into every result.
    for (const RichResult& rule : RichResults::features({"Article", "Book", "Product", "WebPage", "Quiz"})) {
        EXPECT_NE(rule.feature, "COVID-19 announcements");
        EXPECT_NE(rule.feature, "Home Activities");
    }
}

}  // namespace
}  // namespace tessel::schema
