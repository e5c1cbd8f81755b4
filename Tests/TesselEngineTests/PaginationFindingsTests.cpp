/*
 * Checks how rows of a URL store become input for the pagination audit and what the audit reports
 * for them. storeOf fills a store from short row literals, and the tests pick rows through a
 * RowIndex holding positions in append order. One test looks at the intermediate inputs, the other
 * at the findings; both compare whole vectors, so order counts as much as content.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TesselEngine/PaginationFindings.h"

namespace tessel::engine {
namespace {

using parse::PaginationFinding;
using parse::PaginationFindingKind;
using parse::PaginationPageInput;

// An empty next or prev means the page has no such link; the defaults describe an indexable 200
// page, so a literal names just what differs.
struct Row {
    std::string path;
    std::string next;
    std::string prev;
    std::int16_t status = 200;
    bool noindex = false;
};

store::URLStore storeOf(const std::vector<Row>& rows) {
    store::URLStore s;
    for (const Row& r : rows) {
        store::URLStore::Incoming in;
        in.host = "www.example.test";
        in.path = r.path;
        in.nextURL = r.next;
        in.prevURL = r.prev;
        in.statusCode = r.status;
        // A row with another status goes in without isHTML, as /alt does with its 301; noindex is
        // added independently of the status.
        in.flags = r.status == 200 ? store::URLFlags::isHTML : store::URLFlags{};
        if (r.noindex) in.flags.insert(store::URLFlags::noindex);
        s.append(in);
    }
    return s;
}

TEST(PaginationFindings, InputsFollowTheIndexAndEmptyTextsAreAbsent) {
    const store::URLStore s = storeOf({
        {"/liste", "https://www.example.test/liste?page=2", ""},
        {"/liste?page=2", "", "https://www.example.test/liste"},
        {"/alt", "", "", 301, true},
    });
    // Ids 2, 1, 0 reverse the append order, so /alt comes out first; id 7 has no row in this
    // three-row store.
    const std::vector<PaginationPageInput> inputs = paginationInputs(s, store::RowIndex({2, 1, 0, 7}));
    const std::vector<PaginationPageInput> expected{
        {"https://www.example.test/alt", std::nullopt, std::nullopt, 301, true},
        {"https://www.example.test/liste?page=2", std::nullopt, "https://www.example.test/liste", 200, false},
        {"https://www.example.test/liste", "https://www.example.test/liste?page=2", std::nullopt, 200, false},
    };
    EXPECT_EQ(inputs, expected);  // the id beyond the store is left out
    EXPECT_TRUE(paginationInputs(s, store::RowIndex()).empty());
}

TEST(PaginationFindings, AuditRunsOverTheRowsInIndexOrder) {
    // Two pages that each point at a next page whose prev does not come back.
    const store::URLStore s = storeOf({
        {"/a", "https://www.example.test/b", ""},
        {"/b", "", ""},
        {"/c", "https://www.example.test/d", ""},
        {"/d", "", ""},
    });
    const std::vector<PaginationFinding> forward = paginationFindings(s, store::RowIndex({0, 1, 2, 3}));
    // Reversed, /c is met before /a, so its finding leads; /b and /d name no next page and yield
    // none.
    const std::vector<PaginationFinding> backward = paginationFindings(s, store::RowIndex({3, 2, 1, 0}));
    const PaginationFinding a{"https://www.example.test/a", PaginationFindingKind::missingBackReference,
                              "https://www.example.test/b"};
    const PaginationFinding c{"https://www.example.test/c", PaginationFindingKind::missingBackReference,
                              "https://www.example.test/d"};
    EXPECT_EQ(forward, (std::vector<PaginationFinding>{a, c}));
    EXPECT_EQ(backward, (std::vector<PaginationFinding>{c, a}));
    EXPECT_TRUE(paginationFindings(s, store::RowIndex()).empty());
}

}  // namespace
}  // namespace tessel::engine
