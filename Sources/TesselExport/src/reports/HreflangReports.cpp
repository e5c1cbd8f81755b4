#include "TesselExport/HreflangReports.h"

#include <unordered_map>

#include <TesselCore/Text.h>

namespace tessel::exporting {

using Kind = HreflangCrossFinding::Kind;
using store::HreflangInput;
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

std::vector<HreflangCrossFinding> HreflangCrossAnalysis::findings(const store::URLStore& store,
                                                                  const store::PageFindings& pageFindings,
                                                                  const store::RowIndex& index) {
    // Collection pass. One hash map keyed by URL text answers both questions about a URL (its
    // row, its alternates), so each alternate costs one lookup; the keys view texts kept in
    // `urls`, which never reallocates. A later row with the same URL text replaces the row and,
    // when it has alternates, the alternates; `sources` lists the pages with alternates once
    // each, at their first appearance, which is the visiting order.
    struct Entry {
        URLID row;
        std::int32_t alternates = -1;  // position in `lists`, or none
    };
    const auto count = static_cast<std::size_t>(index.count());
    std::vector<std::string> urls;
    urls.reserve(count);
    std::unordered_map<std::string_view, Entry> byURL;
    byURL.reserve(count);
    std::vector<std::vector<HreflangInput>> lists;
    std::vector<std::string_view> sources;
    for (const std::uint32_t row : index) {
        std::string url = store.absoluteString(URLID{row});
        auto it = byURL.find(url);
        if (it == byURL.end()) {
            urls.push_back(std::move(url));
            it = byURL.emplace(urls.back(), Entry{URLID{row}, -1}).first;
        } else {
            it->second.row = URLID{row};
        }
        std::vector<HreflangInput> alternates = pageFindings.hreflangAlternates(URLID{row});
        if (alternates.empty()) continue;
        if (it->second.alternates < 0) {
            it->second.alternates = static_cast<std::int32_t>(lists.size());
            lists.push_back(std::move(alternates));
            sources.push_back(it->first);
        } else {
            lists[static_cast<std::size_t>(it->second.alternates)] = std::move(alternates);
        }
    }

    const auto status = store.statusCode();
    const auto flags = store.flags();
    const auto inlinks = store.inlinks();
    const auto canonical = store.canonical();
    std::vector<HreflangCrossFinding> found;
    for (const std::string_view source : sources) {
        const std::vector<HreflangInput>& alternates = lists[static_cast<std::size_t>(byURL.at(source).alternates)];
        const HreflangInput* self = nullptr;
        for (const HreflangInput& alternate : alternates) {
            if (alternate.url == source) {
                self = &alternate;
                break;
            }
        }
        const std::string ownCode = self ? core::text::lowercased(self->hreflang) : std::string();
        for (const HreflangInput& alternate : alternates) {
            if (alternate.url == source) continue;
            const auto target = byURL.find(alternate.url);
            if (target == byURL.end()) continue;
            const URLID targetRow = target->second.row;
            const std::uint32_t t = targetRow.rawValue;
            if (t >= status.size()) continue;
            auto add = [&](Kind kind) { found.push_back({std::string(source), alternate.hreflang, kind, alternate.url}); };
            if (status[t] != 200) add(Kind::non200);
            if (flags[t].contains(store::URLFlags::noindex)) add(Kind::noindex);
            if (inlinks[t] == 0) add(Kind::unlinked);
            if (canonical[t] != URLID::none && canonical[t] != targetRow) add(Kind::nonCanonical);

            const HreflangInput* returnLink = nullptr;
            if (target->second.alternates >= 0) {
                for (const HreflangInput& back : lists[static_cast<std::size_t>(target->second.alternates)]) {
                    if (back.url == source) {
                        returnLink = &back;
                        break;
                    }
                }
            }
            if (!returnLink) {
                add(Kind::missingReturn);
            } else if (self && core::text::lowercased(returnLink->hreflang) != ownCode) {
                add(Kind::inconsistent);
            }
        }
    }
    return found;
}

ReportTable HreflangCrossAnalysis::filtered(const ReportContext& context, Kind kind) {
    ReportTable table;
    const store::PageFindings* pageFindings = context.pageFindings();
    if (!pageFindings) return table;
    for (HreflangCrossFinding& finding : findings(context.store(), *pageFindings, context.index())) {
        if (finding.kind != kind) continue;
        table.push_back({std::move(finding.sourceURL), std::move(finding.code), std::string(text(kind)),
                         std::move(finding.targetURL)});
    }
    return table;
}

ReportTable AllHreflangURLsReport::rows(const ReportContext& context) {
    ReportTable table;
    const store::PageFindings* pageFindings = context.pageFindings();
    if (!pageFindings || context.index().empty()) return table;
    for (const std::uint32_t row : context.index()) {
        const auto alternates = pageFindings->hreflangAlternates(URLID{row});
        if (alternates.empty()) continue;
        const std::string url = context.store().absoluteString(URLID{row});
        for (const HreflangInput& alternate : alternates) table.push_back({url, alternate.hreflang, alternate.url});
    }
    return table;
}

}  // namespace tessel::exporting
