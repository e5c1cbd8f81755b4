/*
 * Writes the text cells of report rows and builds the row sources for findings with texts, groups
 * of duplicate texts, and pages with status and depth. Each builder first gathers compact data
 * into a listing, then returns a ReportRows whose callback makes the cells of one row from it. The
 * callback owns the listing and the store through shared pointers, so both outlive the builder
 * call. Cells may hold the text of an earlier row, so the setters clear or overwrite them.
 */
#include "reports/ReportCells.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

#include "TesselExport/TextColumns.h"
#include "TesselStore/ContentPages.h"

namespace tessel::exporting::cells {

std::string url(const store::URLStore& store, store::URLID id) {
    // One buffer per thread, so concurrent calls don't mix their text. The result is a copy, which
    // leaves the buffer its capacity for the next call.
    thread_local std::string buffer;
    buffer.clear();
    store.appendAbsoluteString(buffer, id);
    return std::string(buffer);
}

std::string oneDecimal(double value) {
    std::string out;
    setOneDecimal(out, value);
    return out;
}

// Does not check the id; setURLOf is for ids that may be no row of the store.
void setURL(std::string& cell, const store::URLStore& store, store::URLID id) {
    cell.clear();
    store.appendAbsoluteString(cell, id);
}

void setOneDecimal(std::string& cell, double value) {
    cell.clear();
    // The sign is written apart and the digits come from the absolute value: -2.26 gives "-" and
    // "2.3", and -0.04 gives "-0.0".
    if (std::signbit(value)) cell += '-';
    if (!std::isfinite(value)) {
        cell += std::isnan(value) ? "nan" : "inf";
        return;
    }
    // Room for the largest double in fixed notation.
    char digits[320];
    // The largest double has 309 digits before the point, so 311 characters with the point and one
    // decimal fit, and the error code need not be read.
    const auto result = std::to_chars(digits, digits + sizeof digits, std::fabs(value), std::chars_format::fixed, 1);
    cell.append(digits, result.ptr);
}

namespace {

bool isRow(const store::URLStore& store, store::URLID id) {
    // Rows count from 0, so an id equal to count() is already outside.
    return id != store::URLID::none && id.rawValue < static_cast<std::uint64_t>(store.count());
}

}  // namespace

std::string urlOf(const store::URLStore& store, store::URLID id) { return isRow(store, id) ? url(store, id) : std::string(); }

void setURLOf(std::string& cell, const store::URLStore& store, store::URLID id) {
    if (isRow(store, id)) {
        setURL(cell, store, id);
    } else {
        // Without this a reused cell would still show the URL of an earlier row.
        cell.clear();
    }
}

std::uint64_t ascendingKey(double value) noexcept {
    // -0.0 compares equal to 0.0, so both get the bits of 0.0 and one key.
    const auto bits = std::bit_cast<std::uint64_t>(value == 0.0 ? 0.0 : value);
    // Setting the top bit puts positive numbers above negative ones, and inverting the negative
    // ones puts larger magnitudes lower. The keys of -2, -1 and 1 begin with 0x3FFF, 0x400F and
    // 0xBFF0.
    return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// Callable only on an rvalue, since it moves the collected rows out.
ReportRows PageTextRows::listed(std::shared_ptr<const store::URLStore> store) && {
    struct Listing {
        std::vector<store::URLID> pages;
        std::vector<std::size_t> ends;
        std::string buffer;
        std::size_t texts;
    };
    // Read before the move below empties pages_.
    const std::size_t count = pages_.size();
    auto listing = std::make_shared<const Listing>(
        Listing{std::move(pages_), std::move(ends_), std::move(buffer_), texts_});
    return ReportRows(count, [listing, store = std::move(store)](std::size_t row, ReportRow& cells) {
        // A page per finding: the pages with findings are a few of the store's, far apart.
        prefetchURLsAhead(*store, listing->pages, row, [](store::URLID next) { return next; });
        cells.resize(listing->texts + 1);
        setURL(cells[0], *store, listing->pages[row]);
        // The ends of all rows lie in one flat list, so every add() must have passed exactly as
        // many texts as the constructor was given. With two texts, row 1 starts at ends[1] and its
        // texts end at ends[2] and ends[3].
        const std::size_t first = row * listing->texts;
        std::size_t start = first == 0 ? 0 : listing->ends[first - 1];
        for (std::size_t t = 0; t < listing->texts; ++t) {
            const std::size_t end = listing->ends[first + t];
            cells[t + 1].assign(listing->buffer, start, end - start);
            start = end;
        }
    });
}

ReportRows duplicateTextRows(const ReportContext& context, store::Column<std::uint32_t> offsets,
                             store::Column<std::uint16_t> lengths,
                             std::string (store::URLStore::*text)(store::URLID) const) {
    const store::URLStore& store = context.store();
    // Only the site's own pages: error pages share their "404 Not Found" and are no duplicates.
    std::vector<std::vector<store::URLID>> groups = TextColumns::groupsOfEqualNonEmptyText(
        store, store::contentPages(store, context.index()), offsets.span(), lengths.span());
    // Must run before the members are sorted below, because front() is still the first member in
    // index order. Of the groups {7, 3} and {5, 9}, the second comes first, as 5 is less than 7.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        if (a.size() != b.size()) return a.size() > b.size();
        return a.front() < b.front();
    });
    // Per listed row its member and its group; per group its size and its text (that of its
    // lowest member), made once here: made per row, each was an allocation and a read of the
    // store's blob at a row far from the last.
    struct Group {
        std::size_t size;
        std::size_t textEnd;  // in `texts`
    };
    struct Listing {
        std::vector<std::pair<store::URLID, std::uint32_t>> members;
        std::vector<Group> groups;
        std::string texts;
        std::string_view text(std::uint32_t g) const {
            // A group's text begins where the previous group's ends; the first begins at 0.
            const std::size_t start = g == 0 ? 0 : groups[g - 1].textEnd;
            return std::string_view(texts).substr(start, groups[g].textEnd - start);
        }
    };
    auto listing = std::make_shared<Listing>();
    std::size_t listed = 0;
    for (const std::vector<store::URLID>& group : groups) listed += group.size();
    listing->members.reserve(listed);
    listing->groups.reserve(groups.size());
    for (std::vector<store::URLID>& group : groups) {
        // Puts the lowest row number in front, whose text then stands for the whole group.
        std::sort(group.begin(), group.end());
        const auto g = static_cast<std::uint32_t>(listing->groups.size());
        listing->texts += (store.*text)(group.front());
        // The size of texts is read after the append, so it is the end of this group's text.
        listing->groups.push_back({group.size(), listing->texts.size()});
        for (const store::URLID member : group) listing->members.emplace_back(member, g);
    }
    // From here on the listing is shared as const, so reading a row can't change it.
    return ReportRows(listed, [listing = std::shared_ptr<const Listing>(std::move(listing)),
                               shared = context.sharedStore()](std::size_t row, ReportRow& cells) {
        // Members by group: rows anywhere in the store.
        prefetchURLsAhead(*shared, listing->members, row, [](const auto& next) { return next.first; });
        const auto [member, g] = listing->members[row];
        cells.resize(3);
        cells[0].assign(listing->text(g));
        setNumber(cells[1], listing->groups[g].size);
        setURL(cells[2], *shared, member);
    });
}

// Status and depth are copied while the filter's rows are walked; only the URL is read from the
// store when a row is made.
ReportRows statusDepthRows(const ReportContext& context, store::URLStore::Filter filter) {
    const store::URLStore& store = context.store();
    const auto status = store.statusCode();
    const auto depth = store.depth();
    struct Listed {
        std::uint32_t row;
        std::int16_t status;
        std::uint8_t depth;
    };
    std::vector<Listed> missing;
    const store::RowIndex rows = store.filtered(context.index(), filter);
    missing.reserve(static_cast<std::size_t>(rows.count()));
    for (const std::uint32_t row : rows) missing.push_back({row, status[row], depth[row]});
    const std::size_t count = missing.size();
    return ReportRows(count, [missing = std::make_shared<const std::vector<Listed>>(std::move(missing)),
                              shared = context.sharedStore()](std::size_t row, ReportRow& cells) {
        // The rows a filter keeps lie far apart in the store.
        prefetchURLsAhead(*shared, *missing, row, [](const Listed& next) { return store::URLID{next.row}; });
        const Listed& m = (*missing)[row];
        cells.resize(3);
        cells::setURL(cells[0], *shared, store::URLID{m.row});
        cells::setNumber(cells[1], m.status);
        cells::setNumber(cells[2], m.depth);
    });
}

std::string_view outcomeText(const ChainOutcome& outcome) noexcept {
    // There is no default label, so a compiler that checks enum switches can point out a kind
    // without a text. The return after it covers values outside the enumerators.
    switch (outcome.kind) {
        case ChainOutcome::Kind::resolved: return "Aufgelöst";
        case ChainOutcome::Kind::cycle: return "Zyklus";
        case ChainOutcome::Kind::dangling: return "Ziel nicht erfasst";
        case ChainOutcome::Kind::truncated: return "Abgebrochen (maxHops erreicht)";
    }
    return "";
}

std::string outcomeTarget(const store::URLStore& store, const ChainOutcome& outcome) {
    std::string cell;
    setOutcomeTarget(cell, store, outcome);
    return cell;
}

void setOutcomeTarget(std::string& cell, const store::URLStore& store, const ChainOutcome& outcome) {
    // Cleared first, so that both early returns leave an empty cell.
    cell.clear();
    if (outcome.kind != ChainOutcome::Kind::resolved) return;
    // A resolved outcome may still carry an id that is no row of this store.
    if (outcome.row == store::URLID::none || outcome.row.rawValue >= static_cast<std::uint64_t>(store.count())) return;
    store.appendAbsoluteString(cell, outcome.row);
}

}  // namespace tessel::exporting::cells
