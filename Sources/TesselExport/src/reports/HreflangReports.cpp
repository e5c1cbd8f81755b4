#include "TesselExport/HreflangReports.h"

#include <algorithm>
#include <functional>
#include <span>
#include <unordered_map>

#include <TesselCore/Text.h>
#include "reports/HreflangRows.h"
#include "reports/ReportCells.h"
#include "reports/URLTexts.h"

namespace tessel::exporting {

using Kind = HreflangCrossFinding::Kind;
using store::URLID;

std::string_view HreflangCrossAnalysis::text(Kind kind) noexcept {
    switch (kind) {
        case Kind::non200: return "Ziel antwortet nicht mit 200";
        case Kind::unlinked: return "Ziel hat keine internen Inlinks";
        case Kind::missingReturn: return "Ziel verweist nicht zurück";
        case Kind::inconsistent: return "Rückverweis mit anderem Sprachcode";
        case Kind::nonCanonical: return "Ziel ist kanonisiert";
        case Kind::noindex: return "Ziel ist noindex";
    }
    return "";
}

namespace {

// One alternate as the checks need it: its target's slot and its code lower-cased, as a number.
struct ResolvedAlternate {
    std::int32_t target;  // a slot of URLTexts: its row is none outside the index
    std::int32_t code;
};

}  // namespace

std::vector<HreflangCrossFinding> HreflangCrossAnalysis::findings(const store::URLStore& store,
                                                                  const store::PageFindings& pageFindings,
                                                                  const store::RowIndex& index) {
    // Every page with alternates, and each alternate resolved to the slot of its URL text as it
    // is read, so only two numbers of it are kept; the texts are read again for the findings
    // alone. A later row with the same URL text replaces the alternates when it has any;
    // `sources` lists the pages with alternates once each, at their first appearance, which is
    // the visiting order. Per slot: the row and the run in `resolved` of its current alternates.
    URLTexts pages;
    struct List {
        URLID row;
        std::uint32_t start = 0;
        std::uint32_t count = 0;
    };
    // The pages with alternates in index order, each with the slot of its own URL.
    struct Page {
        List list;
        std::int32_t slot = -1;
    };
    std::vector<Page> withAlternates;
    std::vector<ResolvedAlternate> resolved;
    std::unordered_map<std::string, std::int32_t> codes;
    // The pages' and their alternates' URLs are queued: `slot` and `target` hold the places in
    // the queue until the queued texts are added. The pages' own URLs are made from rows far
    // apart: their parts are asked for a few pages ahead.
    std::size_t queued = 0;
    std::string url;  // reused
    HreflangRows hreflangRows(pageFindings);
    const std::vector<std::uint32_t> positions = cells::positionsWithItems(index, pageFindings.hreflangRowCount());
    for (std::size_t p = 0; p < positions.size(); ++p) {
        cells::prefetchURLsAhead(store, positions, p, [&](std::uint32_t at) { return URLID{index.begin()[at]}; });
        const std::uint32_t row = index.begin()[positions[p]];
        const std::span<const HreflangRows::Alternate> alternates = hreflangRows.of(URLID{row});
        if (alternates.empty()) continue;
        cells::setURL(url, store, URLID{row});
        withAlternates.push_back({{URLID{row}, static_cast<std::uint32_t>(resolved.size()),
                                   static_cast<std::uint32_t>(alternates.size())},
                                  static_cast<std::int32_t>(queued++)});
        pages.queue(url, false);
        for (const HreflangRows::Alternate& alternate : alternates) {
            const auto code = codes.try_emplace(core::text::lowercased(alternate.hreflang),
                                                static_cast<std::int32_t>(codes.size()))
                                  .first->second;
            resolved.push_back({static_cast<std::int32_t>(queued++), code});
            pages.queue(alternate.url, true);
        }
    }
    const std::vector<std::int32_t> slots = pages.addQueued();
    for (Page& page : withAlternates) page.slot = slots[static_cast<std::size_t>(page.slot)];
    for (ResolvedAlternate& alternate : resolved) alternate.target = slots[static_cast<std::size_t>(alternate.target)];
    // Which row of the index has each named URL: one pass over the rows, in their order.
    pages.resolve(store, index);
    std::vector<List> lists(pages.size(), List{URLID::none, 0, 0});
    std::vector<std::int32_t> sources;
    for (const Page& page : withAlternates) {
        List& list = lists[static_cast<std::size_t>(page.slot)];
        if (list.row == URLID::none) sources.push_back(page.slot);
        list = page.list;
    }
    const auto alternatesOf = [&](std::int32_t slot) {
        const List& list = lists[static_cast<std::size_t>(slot)];
        return std::span(resolved).subspan(list.start, list.count);
    };

    const auto status = store.statusCode();
    const auto flags = store.flags();
    const auto inlinks = store.inlinks();
    const auto canonical = store.canonical();

    // The findings as (source, alternate, kind) first, their texts after: the result's size is
    // then known, and each source's alternates are read once more only when it has findings.
    struct Found {
        std::int32_t source;
        std::uint32_t alternate;
        Kind kind;
    };
    std::vector<Found> marks;
    const auto byTarget = [](std::int32_t slot) {
        return [slot](const ResolvedAlternate& alternate) { return alternate.target == slot; };
    };
    for (const std::int32_t source : sources) {
        const auto alternates = alternatesOf(source);
        // Two slots never share a URL text, so a reference to the source is one to its slot.
        const auto self = std::ranges::find_if(alternates, byTarget(source));
        for (std::size_t i = 0; i < alternates.size(); ++i) {
            const std::int32_t target = alternates[i].target;
            if (target == source) continue;
            const URLID targetRow = pages.row(target);
            if (targetRow == URLID::none) continue;
            const std::uint32_t t = targetRow.rawValue;
            if (t >= status.size()) continue;
            auto add = [&](Kind kind) { marks.push_back({source, static_cast<std::uint32_t>(i), kind}); };
            if (status[t] != 200) add(Kind::non200);
            if (flags[t].contains(store::URLFlags::noindex)) add(Kind::noindex);
            if (inlinks[t] == 0) add(Kind::unlinked);
            if (canonical[t] != URLID::none && canonical[t] != targetRow) add(Kind::nonCanonical);

            const auto back = alternatesOf(target);
            const auto returnLink = std::ranges::find_if(back, byTarget(source));
            if (returnLink == back.end()) {
                add(Kind::missingReturn);
            } else if (self != alternates.end() && returnLink->code != self->code) {
                add(Kind::inconsistent);
            }
        }
    }

    std::vector<HreflangCrossFinding> found;
    found.reserve(marks.size());
    std::span<const HreflangRows::Alternate> texts;
    std::int32_t textsOf = -1;
    for (const Found& mark : marks) {
        if (mark.source != textsOf) {
            texts = hreflangRows.of(lists[static_cast<std::size_t>(mark.source)].row);
            textsOf = mark.source;
        }
        const HreflangRows::Alternate& alternate = texts[mark.alternate];
        found.push_back({std::string(pages.text(mark.source)), std::string(alternate.hreflang), mark.kind,
                         std::string(alternate.url)});
    }
    return found;
}

ReportTable HreflangCrossAnalysis::filtered(const ReportContext& context, Kind kind) {
    ReportTable table;
    const store::PageFindings* pageFindings = context.pageFindings();
    if (!pageFindings) return table;
    for (HreflangCrossFinding& finding : findings(context.store(), *pageFindings, context.index())) {
        if (finding.kind != kind) continue;
        table.push_back(cells::row(std::move(finding.sourceURL), std::move(finding.code), std::string(text(kind)),
                                   std::move(finding.targetURL)));
    }
    return table;
}

ReportTable AllHreflangURLsReport::rows(const ReportContext& context) { return listed(context).table(); }

ReportRows AllHreflangURLsReport::listed(const ReportContext& context) {
    const store::PageFindings* pageFindings = context.pageFindings();
    if (!pageFindings || context.index().empty()) return {};
    cells::PageTextRows rows(2);
    const store::RowIndex& index = context.index();
    HreflangRows hreflangRows(*pageFindings);
    for (const std::uint32_t position : cells::positionsWithItems(index, pageFindings->hreflangRowCount())) {
        const std::uint32_t row = index.begin()[position];
        for (const HreflangRows::Alternate& alternate : hreflangRows.of(URLID{row})) {
            rows.add(URLID{row}, alternate.hreflang, alternate.url);
        }
    }
    return std::move(rows).listed(context.sharedStore());
}

}  // namespace tessel::exporting
