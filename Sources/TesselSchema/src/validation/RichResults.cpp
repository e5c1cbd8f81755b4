/*
 * Holds the table of rich result rules and finds the ones that a set of schema types qualifies
 * for. A rule is identified by its position in the table: masksByType() turns each type name into
 * a bit mask over those positions, featureMask() combines the masks of several types, and
 * features() turns the bits back into rules. The tables are built on first use and stay constant,
 * which keeps the views and references into them valid.
 */
#include "TesselSchema/RichResults.h"

#include <unordered_map>

namespace tessel::schema::RichResults {

namespace {

// Row order is significant, since row k owns bit k of each mask; inserting or moving a row changes
// the value of masks kept elsewhere. A type may appear in several rows. A row with an empty type
// list, such as "Home Activities", gets no bit in any mask and is never returned by features().
std::vector<RichResult> makeTable() {
    return {
        {"Article", {"Article"}, {}, {"headline", "image", "author", "datePublished", "dateModified"}},
        {"Book Actions", {"Book"}, {}, {"name", "author", "image"}},
        {"Breadcrumb", {"BreadcrumbList"}, {"itemListElement"}, {}},
        {"Carousel", {"ItemList"}, {"itemListElement"}, {}},
        {"Course list", {"ItemList"}, {"itemListElement"}, {}},
        {"COVID-19 announcements", {}, {}, {}},
        {"Dataset", {"Dataset"}, {"name", "description"}, {"license", "url", "creator"}},
        {"Employer Aggregate Rating", {"Organization"}, {"aggregateRating"}, {}},
        {"Estimated Salary", {"JobPosting"}, {}, {"estimatedSalary"}},
        {"Event",
         {"Event"},
         {"name", "startDate"},
         {"endDate", "location", "image", "eventAttendanceMode", "eventStatus", "offers"}},
        {"Fact Check", {"ClaimReview"}, {"claimReviewed", "reviewRating"}, {}},
        {"FAQ", {"FAQPage"}, {"mainEntity"}, {}},
        {"Home Activities", {}, {}, {}},
        {"Image Metadata", {"ImageObject"}, {"contentUrl"}, {"license", "creator", "creditText"}},
        {"Job Posting",
         {"JobPosting"},
         {"title", "description", "datePosted", "hiringOrganization"},
         {"jobLocation", "employmentType", "baseSalary"}},
        {"Learning Video", {"VideoObject"}, {"name"}, {"thumbnailUrl", "uploadDate", "learningResourceType"}},
        {"Local Business", {"LocalBusiness"}, {"name", "address"}, {"telephone", "url", "image", "openingHours"}},
        {"Logo", {"Organization", "WebSite"}, {"logo"}, {}},
        {"Math Solver", {"MathSolver"}, {"mathExpression"}, {"url"}},
        {"Movie Carousel", {"ItemList"}, {"itemListElement"}, {}},
        {"Practice Problem", {"Quiz"}, {}, {"hasPart"}},
        {"Product", {"Product"}, {"name"}, {"image", "description", "brand", "review", "aggregateRating", "offers"}},
        {"Q&A", {"QAPage"}, {"mainEntity"}, {}},
        {"Recipe",
         {"Recipe"},
         {"name", "image"},
         {"recipeIngredient", "recipeInstructions", "cookTime", "author", "aggregateRating"}},
        {"Review Snippet", {"Review"}, {"author", "reviewRating"}, {"itemReviewed"}},
        {"Sitelinks Searchbox", {"WebSite"}, {}, {"potentialAction"}},
        {"Software App",
         {"SoftwareApplication"},
         {"name"},
         {"operatingSystem", "applicationCategory", "aggregateRating", "offers", "review"}},
        {"Speakable", {"WebPage"}, {"speakable"}, {}},
        {"Subscription and Paywalled Content", {"CreativeWork"}, {"isAccessibleForFree"}, {"hasPart"}},
        {"Vehicle Listing", {"Vehicle"}, {"name"}, {"image", "vehicleIdentificationNumber", "mileageFromOdometer"}},
        {"Video", {"VideoObject"}, {"name", "thumbnailUrl", "uploadDate"}, {"description", "contentUrl", "duration"}},
    };
}

// Type name -> the rules it qualifies for, as bits over the table positions.
const std::unordered_map<std::string_view, std::uint32_t>& masksByType() {
    static const std::unordered_map<std::string_view, std::uint32_t> masks = [] {
        std::unordered_map<std::string_view, std::uint32_t> result;
        const std::vector<RichResult>& table = all();
        // The 31 is the number of table rows, written by hand, and has to follow the table when
        // rows are added. Bits 0 to 30 are in use; shifting a 32-bit value by 32 or more would be
        // undefined.
        static_assert(sizeof(std::uint32_t) * 8 >= 31);
        for (std::size_t k = 0; k < table.size(); ++k) {
            // The keys are views of strings inside the static table, so no text is copied.
            // "ItemList" stands in rows 3, 4 and 19, counted from 0, which gives the mask 0x80018.
            for (const std::string& type : table[k].types) result[type] |= std::uint32_t{1} << k;
        }
        return result;
    }();
    return masks;
}

}  // namespace

const std::vector<RichResult>& all() {
    static const std::vector<RichResult> table = makeTable();
    return table;
}

// Required properties of types that no row in all() lists, so featureMask() yields 0 for these
// four names. The transparent comparator allows lookups by string_view.
const std::map<std::string, std::vector<std::string>, std::less<>>& entityRequiredProperties() {
    static const std::map<std::string, std::vector<std::string>, std::less<>> table{
        {"Offer", {"price", "priceCurrency"}},
        {"Question", {"name", "acceptedAnswer"}},
        {"AggregateRating", {"ratingValue"}},
        {"Course", {"name", "description", "provider"}},
    };
    return table;
}

std::uint32_t featureMask(const std::vector<std::string>& forTypes) {
    const auto& masks = masksByType();
    std::uint32_t mask = 0;
    for (const std::string& type : forTypes) {
        auto found = masks.find(type);
        // Unknown types add nothing, and a repeated type changes nothing because the masks are
        // joined by OR. An empty list gives 0.
        if (found != masks.end()) mask |= found->second;
    }
    return mask;
}

// The result follows table order, not the order of the given types, and holds a rule once even if
// several types match it. The rules are copies, which the caller may change freely.
std::vector<RichResult> features(const std::vector<std::string>& forTypes) {
    const std::uint32_t mask = featureMask(forTypes);
    const std::vector<RichResult>& table = all();
    std::vector<RichResult> result;
    for (std::size_t k = 0; k < table.size(); ++k) {
        if (mask & (std::uint32_t{1} << k)) result.push_back(table[k]);
    }
    return result;
}

}  // namespace tessel::schema::RichResults
