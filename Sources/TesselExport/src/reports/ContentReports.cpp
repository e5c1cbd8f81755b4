/*
 * Selects pages by their content figures: meta keywords, readability, text share, carbon and
 * hosting. The readability, text ratio and carbon reports share one path: scan the index, keep a
 * row id with its score, sort by score, and let scoredRows make the cells when a row is read. The
 * score is fixed at listing time, while the other cells come from the store at reading time. The
 * keyword and hosting reports either pass the work to shared cell helpers or build their table
 * directly.
 */
#include "TesselExport/ContentReports.h"

#include <algorithm>
#include <unordered_set>

#include <TesselCore/PageMetrics.h>
#include <TesselStore/RadixSort.h>
#include <TesselStore/URLStoreSelection.h>
#include "reports/ReportCells.h"

namespace tessel::exporting {

using core::PageMetrics::FleschVariant;
using store::URLFlags;
using store::URLID;
using store::URLStore;

namespace {

// A store row with the figure it was selected by; the figure both orders the report and is printed
// in it.
struct Scored {
    std::uint32_t row;
    double value;
};

// By value, equal values in their order, in linear time.
void sortByValue(std::vector<Scored>& rows, bool descending) {
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> order;
    keys.reserve(rows.size());
    order.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::uint64_t key = cells::ascendingKey(rows[i].value);
        // Inverting the key reverses the order while ties keep their listed order, which reversing
        // the sorted list would not do. Values 30, 10, 30 at positions 0, 1, 2 come out as 1, 0, 2
        // ascending and 0, 2, 1 descending.
        keys.push_back(descending ? ~key : key);
        order.push_back(static_cast<std::uint32_t>(i));
    }
    // The positions travel with their keys, so afterwards order holds the old position of each row
    // in its new place.
    store::RadixSort::sort(keys, order);
    std::vector<Scored> sorted;
    sorted.reserve(rows.size());
    for (const std::uint32_t i : order) sorted.push_back(rows[i]);
    rows = std::move(sorted);
}

// The listed rows in their order, each row's cells made from its figure and the store's
// columns when read.
template <class Cells>
ReportRows scoredRows(const ReportContext& context, std::vector<Scored> listed, Cells cells) {
    // Read before the call below, because the order in which its arguments are evaluated is not
    // fixed and one of them moves the vector away.
    const std::size_t count = listed.size();
    return ReportRows(
        count, [listed = std::make_shared<const std::vector<Scored>>(std::move(listed)), store = context.sharedStore(),
                cells](std::size_t row, ReportRow& out) { cells(*store, (*listed)[row], out); });
}

// A row past the end of the flags column counts as not HTML, so callers need no bounds test of
// their own for it.
bool isHTML(const store::Column<URLFlags>& flags, std::uint32_t row) {
    return row < flags.size() && flags[row].contains(URLFlags::isHTML);
}

}  // namespace

ReportTable MissingMetaKeywordsReport::rows(const ReportContext& context) { return listed(context).table(); }

ReportRows MissingMetaKeywordsReport::listed(const ReportContext& context) {
    return cells::statusDepthRows(context, URLStore::Filter::missingMetaKeywords());
}

ReportTable DuplicateMetaKeywordsReport::rows(const ReportContext& context) { return listed(context).table(); }

ReportRows DuplicateMetaKeywordsReport::listed(const ReportContext& context) {
    const URLStore& store = context.store();
    return cells::duplicateTextRows(context, store.keywordsOffset(),
                                    store.keywordsLength(), &URLStore::metaKeywords);
}

ReportTable MultipleMetaKeywordsReport::rows(const ReportContext& context) {
    ReportTable table;
    const store::PageFindings* findings = context.pageFindings();
    // Without page findings the report is empty, just as when no page has two or more keyword
    // tags.
    if (!findings) return table;
    const URLStore& store = context.store();
    const std::span<const std::uint8_t> counts = findings->metaKeywordsCount();
    const auto status = store.statusCode();
    for (const std::uint32_t row : context.index()) {
        if (row >= counts.size() || row >= status.size() || counts[row] < 2) continue;
        table.push_back(
            cells::row(cells::url(store, URLID{row}), cells::number(counts[row]), cells::number(status[row])));
    }
    return table;
}

ReportTable ReadabilityReport::rows(const ReportContext& context) { return listed(context).table(); }

ReportRows ReadabilityReport::listed(const ReportContext& context) {
    const URLStore& store = context.store();
    const auto flags = store.flags();
    const auto words = store.wordCount();
    const auto sentences = store.sentenceCount();
    const auto syllables = store.syllableCount();
    const auto languageOffset = store.languageOffset();
    const auto languageLength = store.languageLength();
    const auto blob = store.blob();
    std::vector<Scored> hard;
    for (const std::uint32_t row : context.index()) {
        // These bounds tests also serve the cell callback below, which reads the word and sentence
        // columns at the same rows without testing again.
        if (!isHTML(flags, row) || row >= words.size() || row >= sentences.size() || row >= syllables.size()) continue;
        // Files of older layouts have no language column: English then.
        const FleschVariant variant =
            row < languageOffset.size() && row < languageLength.size()
                ? core::PageMetrics::fleschVariant(blob.span(), languageOffset[row], languageLength[row])
                : FleschVariant::english;
        const std::optional<double> score =
            core::PageMetrics::flesch(words[row], sentences[row], syllables[row], variant);
        // A page without a score is left out rather than treated as zero. The limit is strict:
        // exactly 50.0 is not listed.
        if (score && *score < 50.0) hard.push_back({row, *score});
    }
    // Lowest score first, so the hardest texts lead the report.
    sortByValue(hard, false);
    return scoredRows(context, std::move(hard), [](const URLStore& store, const Scored& s, ReportRow& cells) {
        cells.resize(5);
        cells::setURL(cells[0], store, URLID{s.row});
        cells::setOneDecimal(cells[1], s.value);
        // The label is taken from the full score, not from the one-decimal text in the cell before
        // it.
        cells[2] = core::PageMetrics::readabilityLabel(s.value);
        cells::setNumber(cells[3], store.wordCount()[s.row]);
        cells::setNumber(cells[4], store.sentenceCount()[s.row]);
    });
}

ReportTable LowTextRatioReport::rows(const ReportContext& context) { return listed(context).table(); }

ReportRows LowTextRatioReport::listed(const ReportContext& context) {
    const URLStore& store = context.store();
    const auto flags = store.flags();
    const auto contentLength = store.contentLength();
    const auto textBytes = store.textBytes();
    const double threshold = context.options().textRatioThresholdPercent;
    std::vector<Scored> low;
    for (const std::uint32_t row : context.index()) {
        // An empty or unknown length gives no ratio to judge, so the row is dropped before the
        // calculation.
        if (!isHTML(flags, row) || row >= textBytes.size() || contentLength[row] <= 0) continue;
        const std::optional<double> ratio = core::PageMetrics::textToCodeRatio(textBytes[row], contentLength[row]);
        // Strictly below the threshold: with a threshold of 10, a ratio of 9.9 is listed and 10 is
        // not.
        if (ratio && threshold > *ratio) low.push_back({row, *ratio});
    }
    sortByValue(low, false);
    return scoredRows(context, std::move(low), [](const URLStore& store, const Scored& s, ReportRow& cells) {
        cells.resize(4);
        cells::setURL(cells[0], store, URLID{s.row});
        cells::setOneDecimal(cells[1], s.value);
        // Whole kibibytes, rounded down: 2047 bytes show as 1 and 900 bytes as 0. The text size in
        // the next cell stays in bytes.
        cells::setNumber(cells[2], store.contentLength()[s.row] / 1024);
        cells::setNumber(cells[3], store.textBytes()[s.row]);
    });
}

ReportTable HighCarbonReport::rows(const ReportContext& context) { return listed(context).table(); }

ReportRows HighCarbonReport::listed(const ReportContext& context) {
    const URLStore& store = context.store();
    const auto transferred = store.transferredBytes();
    const double threshold = context.options().carbonThresholdMilligrams;
    std::vector<Scored> heavy;
    // Unlike the readability and text ratio listings, this one does not ask for HTML, so any index
    // row with a transfer size can appear.
    for (const std::uint32_t row : context.index()) {
        if (row >= transferred.size()) continue;
        const std::optional<double> milligrams = core::PageMetrics::co2Milligrams(transferred[row]);
        if (milligrams && *milligrams > threshold) heavy.push_back({row, *milligrams});
    }
    // Descending here: the heaviest pages come first.
    sortByValue(heavy, true);
    return scoredRows(context, std::move(heavy), [](const URLStore& store, const Scored& s, ReportRow& cells) {
        cells.resize(3);
        cells::setURL(cells[0], store, URLID{s.row});
        cells::setOneDecimal(cells[1], s.value);
        cells::setNumber(cells[2], store.transferredBytes()[s.row] / 1024);
    });
}

// Gives one row per host of the index, with its hosting verdict. Hosts are told apart by their
// interned id, so each name is looked up once however many pages the host has.
ReportTable GreenHostingReport::rows(const ReportContext& context) {
    const URLStore& store = context.store();
    const auto hostIDs = store.hostID();
    std::unordered_set<std::uint32_t> seen;
    std::vector<std::string> hosts;
    for (const std::uint32_t row : context.index()) {
        if (row >= hostIDs.size() || !seen.insert(hostIDs[row]).second) continue;
        // An id the pool cannot resolve still gets a row, under an empty host name.
        hosts.push_back(store.hosts().string(core::InternID{hostIDs[row]}).value_or(std::string()));
    }
    // The hosts were gathered in order of first appearance; sorting by name makes the report
    // independent of the index order.
    std::sort(hosts.begin(), hosts.end());
    const std::optional<GreenHosts>& verdicts = context.greenHosts();
    ReportTable table;
    table.reserve(hosts.size());
    for (std::string& host : hosts) {
        // The status stays unknown both when there are no verdicts at all and when this host is
        // missing from them.
        core::GreenHostStatus status = core::GreenHostStatus::unknown;
        if (verdicts) {
            if (const auto it = verdicts->find(host); it != verdicts->end()) status = it->second;
        }
        // The host is moved out only here, after the lookup above has used it as its key.
        table.push_back(cells::row(std::move(host), std::string(core::label(status))));
    }
    return table;
}

}  // namespace tessel::exporting
