#include "TesselExport/ContentReports.h"

#include <algorithm>
#include <unordered_set>

#include <TesselCore/PageMetrics.h>
#include <TesselStore/URLStoreSelection.h>
#include "reports/ReportCells.h"

namespace tessel::exporting {

using core::PageMetrics::FleschVariant;
using store::URLFlags;
using store::URLID;
using store::URLStore;

namespace {

struct Scored {
    std::uint32_t row;
    double value;
};

void sortAscending(std::vector<Scored>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const Scored& a, const Scored& b) { return a.value < b.value; });
}

bool isHTML(const store::Column<URLFlags>& flags, std::uint32_t row) {
    return row < flags.size() && flags[row].contains(URLFlags::isHTML);
}

}  // namespace

ReportTable MissingMetaKeywordsReport::rows(const ReportContext& context) {
    const URLStore& store = context.store();
    const auto status = store.statusCode();
    const auto depth = store.depth();
    const store::RowIndex missing = store.filtered(context.index(), URLStore::Filter::missingMetaKeywords());
    ReportTable table;
    table.reserve(static_cast<std::size_t>(missing.count()));
    for (const std::uint32_t row : missing) {
        table.push_back(
            cells::row(cells::url(store, URLID{row}), cells::number(status[row]), cells::number(depth[row])));
    }
    return table;
}

ReportTable DuplicateMetaKeywordsReport::rows(const ReportContext& context) {
    const URLStore& store = context.store();
    return cells::duplicateTextRows(context, URLStore::SortColumn::metaKeywords, store.keywordsOffset(),
                                    store.keywordsLength(), &URLStore::metaKeywords);
}

ReportTable MultipleMetaKeywordsReport::rows(const ReportContext& context) {
    ReportTable table;
    const store::PageFindings* findings = context.pageFindings();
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

ReportTable ReadabilityReport::rows(const ReportContext& context) {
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
        if (!isHTML(flags, row) || row >= words.size() || row >= sentences.size() || row >= syllables.size()) continue;
        // Files of older layouts have no language column: English then.
        const FleschVariant variant =
            row < languageOffset.size() && row < languageLength.size()
                ? core::PageMetrics::fleschVariant(blob.span(), languageOffset[row], languageLength[row])
                : FleschVariant::english;
        const std::optional<double> score =
            core::PageMetrics::flesch(words[row], sentences[row], syllables[row], variant);
        if (score && *score < 50.0) hard.push_back({row, *score});
    }
    sortAscending(hard);
    ReportTable table;
    table.reserve(hard.size());
    for (const Scored& s : hard) {
        table.push_back(cells::row(cells::url(store, URLID{s.row}), cells::oneDecimal(s.value),
                                   core::PageMetrics::readabilityLabel(s.value), cells::number(words[s.row]),
                                   cells::number(sentences[s.row])));
    }
    return table;
}

ReportTable LowTextRatioReport::rows(const ReportContext& context) {
    const URLStore& store = context.store();
    const auto flags = store.flags();
    const auto contentLength = store.contentLength();
    const auto textBytes = store.textBytes();
    const double threshold = context.options().textRatioThresholdPercent;
    std::vector<Scored> low;
    for (const std::uint32_t row : context.index()) {
        if (!isHTML(flags, row) || row >= textBytes.size() || contentLength[row] <= 0) continue;
        const std::optional<double> ratio = core::PageMetrics::textToCodeRatio(textBytes[row], contentLength[row]);
        if (ratio && threshold > *ratio) low.push_back({row, *ratio});
    }
    sortAscending(low);
    ReportTable table;
    table.reserve(low.size());
    for (const Scored& s : low) {
        table.push_back(cells::row(cells::url(store, URLID{s.row}), cells::oneDecimal(s.value),
                                   cells::number(contentLength[s.row] / 1024), cells::number(textBytes[s.row])));
    }
    return table;
}

ReportTable HighCarbonReport::rows(const ReportContext& context) {
    const URLStore& store = context.store();
    const auto transferred = store.transferredBytes();
    const double threshold = context.options().carbonThresholdMilligrams;
    std::vector<Scored> heavy;
    for (const std::uint32_t row : context.index()) {
        if (row >= transferred.size()) continue;
        const std::optional<double> milligrams = core::PageMetrics::co2Milligrams(transferred[row]);
        if (milligrams && *milligrams > threshold) heavy.push_back({row, *milligrams});
    }
    std::stable_sort(heavy.begin(), heavy.end(), [](const Scored& a, const Scored& b) { return a.value > b.value; });
    ReportTable table;
    table.reserve(heavy.size());
    for (const Scored& s : heavy) {
        table.push_back(cells::row(cells::url(store, URLID{s.row}), cells::oneDecimal(s.value),
                                   cells::number(transferred[s.row] / 1024)));
    }
    return table;
}

ReportTable GreenHostingReport::rows(const ReportContext& context) {
    const URLStore& store = context.store();
    const auto hostIDs = store.hostID();
    std::unordered_set<std::uint32_t> seen;
    std::vector<std::string> hosts;
    for (const std::uint32_t row : context.index()) {
        if (row >= hostIDs.size() || !seen.insert(hostIDs[row]).second) continue;
        hosts.push_back(store.hosts().string(core::InternID{hostIDs[row]}).value_or(std::string()));
    }
    std::sort(hosts.begin(), hosts.end());
    const std::optional<GreenHosts>& verdicts = context.greenHosts();
    ReportTable table;
    table.reserve(hosts.size());
    for (std::string& host : hosts) {
        core::GreenHostStatus status = core::GreenHostStatus::unknown;
        if (verdicts) {
            if (const auto it = verdicts->find(host); it != verdicts->end()) status = it->second;
        }
        table.push_back(cells::row(std::move(host), std::string(core::label(status))));
    }
    return table;
}

}  // namespace tessel::exporting
