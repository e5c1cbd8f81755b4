// Pagination audit over crawl-sized inputs (it should grow about linearly with the rows,
// loop detection included) and cookie-header parsing throughput.
#include "TesselParse/CookieAudit.h"
#include "TesselParse/PaginationAudit.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace tessel::parse;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Categories of ten paginated pages each; every 50th category ends in a loop back to its
// first page, every 7th page lacks its back-reference.
std::vector<PaginationPageInput> paginationRows(size_t count) {
    std::vector<PaginationPageInput> rows;
    rows.reserve(count);
    auto address = [](size_t category, size_t page) {
        return "https://shop.test/kategorie/" + std::to_string(category) + "?seite=" + std::to_string(page);
    };
    for (size_t i = 0; i < count; ++i) {
        // Row 503, for example, is page 3 of category 50.
        const size_t category = i / 10;
        const size_t page = i % 10;
        PaginationPageInput row;
        row.url = address(category, page);
        row.status = 200;
        if (page < 9) {
            row.next = address(category, page + 1);
        } else if (category % 50 == 0) {
            // Category 0 passes this test too, so 100,000 rows make 10,000 categories and 200
            // loops; in the others the last page has no next.
            row.next = address(category, 0);
        }
        // The gap follows the row number, not the page, so it moves between categories: row 7 is
        // page 7 of category 0, row 14 page 4 of category 1.
        if (page > 0 && i % 7 != 0) row.prev = address(category, page - 1);
        rows.push_back(std::move(row));
    }
    return rows;
}

double paginationMilliseconds(const std::vector<PaginationPageInput>& rows, size_t& findings) {
    const auto start = SteadyClock::now();
    // The temporary result is destroyed at the end of this statement, so the time includes freeing
    // the findings but not building the rows.
    findings = PaginationAudit::evaluate(rows).size();
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

}  // namespace

int main() {
    std::printf("PaginationAudit::evaluate (with loop detection)\n");
    double perRow[2] = {0, 0};
    const size_t sizes[2] = {100000, 1000000};
    for (int i = 0; i < 2; ++i) {
        const auto rows = paginationRows(sizes[i]);
        size_t findings = 0;
        // Larger than any real run, so the first round always replaces it.
        double best = 1e300;
        // Other programs on the machine mostly add time, so the fastest of five rounds is the
        // steadiest figure.
        for (int round = 0; round < 5; ++round) best = std::min(best, paginationMilliseconds(rows, findings));
        // Milliseconds times 1e6 are nanoseconds: 50 ms over 100,000 rows is 500 ns per row.
        perRow[i] = best * 1e6 / static_cast<double>(sizes[i]);
        std::printf("  %8zu rows: %9.1f ms  %7.1f ns/row  (%zu findings)\n", sizes[i], best, perRow[i], findings);
    }
    std::printf("  growth per row from 100k to 1M: x%.2f   (goal: about x1, linear)\n", perRow[1] / perRow[0]);

    std::string header;
    for (int i = 0; i < 20; ++i) {
        if (i != 0) header += ", ";
        header += "cookie" + std::to_string(i) + "=value" + std::to_string(i);
        // Even cookies carry a date with a comma in it, while ", " also joins the cookies, so
        // splitting at every comma would cut the dates apart.
        header += (i % 2 == 0) ? "; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Path=/; Secure; HttpOnly; SameSite=Lax"
                               : "; Max-Age=3600; Domain=.shop.test";
    }
    const std::map<std::string, std::string> headers{{"Set-Cookie", header}, {"Content-Type", "text/html"}};
    size_t cookies = 0;
    constexpr int rounds = 20000;
    const auto start = SteadyClock::now();
    // The sum puts each result to use, and dividing it by the rounds below gives back the count
    // for one header.
    for (int i = 0; i < rounds; ++i) cookies += CookieAudit::parse(headers).size();
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    std::printf("CookieAudit::parse, header with 20 cookies: %.0f headers/s (%zu cookies per header)\n",
                rounds / seconds, cookies / rounds);
    std::printf("  goal: none set; for scale, a crawl fetches a few hundred pages per second\n");
    return 0;
}
