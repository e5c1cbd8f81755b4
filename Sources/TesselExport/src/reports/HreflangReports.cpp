#include "TesselExport/HreflangReports.h"

#include <algorithm>
#include <functional>
#include <span>

#include <TesselStore/ByteKeyTable.h>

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

namespace {

// The pages of the index by URL text, and each alternate's target as a slot number. A node-based
// map of strings scattered 100,000 pages over tens of megabytes, so each lookup and each scan of
// a target's alternates for the return link compared strings far apart, and the analysis grew
// about twice as fast as the rows. Here a URL is found through one flat hash table, and each
// alternate is looked up once: the return-link check compares integers in one short run. The
// texts stay in the strings the stores handed out, moved, never copied into one growing buffer
// (whose reallocations cost more in page faults than they save).
class HreflangPages {
public:
    explicit HreflangPages(std::size_t count) {
        pages_.reserve(count);
        slots_.reserve(count);
    }

    // The slot of `url`, made when new; a later row with the same text takes the slot over.
    std::int32_t add(std::string url, URLID row) {
        const std::uint64_t hash = std::hash<std::string_view>{}(url);
        if (const std::int32_t slot = find(url, hash); slot >= 0) {
            pages_[static_cast<std::size_t>(slot)].row = row;
            return slot;
        }
        const auto slot = static_cast<std::int32_t>(pages_.size());
        pages_.push_back({std::move(url), row, slots_.find({0, hash})});
        slots_.assign({0, hash}, slot);
        return slot;
    }

    // Replaces the slot's alternates; true when it had none before.
    bool setAlternates(std::int32_t slot, std::vector<HreflangInput> alternates) {
        Page& page = pages_[static_cast<std::size_t>(slot)];
        if (page.list >= 0) {
            lists_[static_cast<std::size_t>(page.list)] = std::move(alternates);
            return false;
        }
        page.list = static_cast<std::int32_t>(lists_.size());
        lists_.push_back(std::move(alternates));
        return true;
    }

    // Gives every alternate its target's slot (-1 outside the index); after the last add.
    void resolveTargets() {
        targetStart_.reserve(lists_.size() + 1);
        targetStart_.push_back(0);
        for (const std::vector<HreflangInput>& list : lists_) {
            for (const HreflangInput& alternate : list) targets_.push_back(find(alternate.url));
            targetStart_.push_back(targets_.size());
        }
    }

    std::string_view url(std::int32_t slot) const { return page(slot).url; }
    URLID row(std::int32_t slot) const { return page(slot).row; }
    std::span<const HreflangInput> alternates(std::int32_t slot) const {
        const std::int32_t list = page(slot).list;
        if (list < 0) return {};
        return lists_[static_cast<std::size_t>(list)];
    }
    // Parallel to alternates(slot).
    std::span<const std::int32_t> targets(std::int32_t slot) const {
        const std::int32_t list = page(slot).list;
        if (list < 0) return {};
        const auto at = static_cast<std::size_t>(list);
        return std::span(targets_).subspan(targetStart_[at], targetStart_[at + 1] - targetStart_[at]);
    }

private:
    struct Page {
        std::string url;
        URLID row;
        std::int32_t next = -1;  // the previous slot with the same hash
        std::int32_t list = -1;  // position in `lists_`, or none
    };

    const Page& page(std::int32_t slot) const { return pages_[static_cast<std::size_t>(slot)]; }
    std::int32_t find(std::string_view url) const { return find(url, std::hash<std::string_view>{}(url)); }
    std::int32_t find(std::string_view url, std::uint64_t hash) const {
        for (std::int32_t slot = slots_.find({0, hash}); slot >= 0; slot = page(slot).next) {
            if (page(slot).url == url) return slot;
        }
        return -1;
    }

    std::vector<Page> pages_;
    store::ByteKeyTable::SlotMap slots_;
    std::vector<std::vector<HreflangInput>> lists_;
    std::vector<std::int32_t> targets_;
    std::vector<std::size_t> targetStart_;
};

}  // namespace

std::vector<HreflangCrossFinding> HreflangCrossAnalysis::findings(const store::URLStore& store,
                                                                  const store::PageFindings& pageFindings,
                                                                  const store::RowIndex& index) {
    // Collection pass. A later row with the same URL text replaces the row and, when it has
    // alternates, the alternates; `sources` lists the pages with alternates once each, at their
    // first appearance, which is the visiting order.
    HreflangPages pages(static_cast<std::size_t>(index.count()));
    std::vector<std::int32_t> sources;
    for (const std::uint32_t row : index) {
        const std::int32_t slot = pages.add(store.absoluteString(URLID{row}), URLID{row});
        std::vector<HreflangInput> alternates = pageFindings.hreflangAlternates(URLID{row});
        if (alternates.empty()) continue;
        if (pages.setAlternates(slot, std::move(alternates))) sources.push_back(slot);
    }
    pages.resolveTargets();

    const auto status = store.statusCode();
    const auto flags = store.flags();
    const auto inlinks = store.inlinks();
    const auto canonical = store.canonical();

    // The findings as (source, alternate, kind) first, their texts after: the result's size is
    // then known, so its strings are built once in place instead of moved on every growth.
    struct Found {
        std::int32_t source;
        std::uint32_t alternate;
        Kind kind;
    };
    std::vector<Found> marks;
    for (const std::int32_t source : sources) {
        const auto alternates = pages.alternates(source);
        const auto targets = pages.targets(source);
        // Two slots never share a URL text, so a reference to the source is one to its slot.
        const auto self = std::ranges::find(targets, source);
        const bool hasSelf = self != targets.end();
        const std::string ownCode =
            hasSelf ? core::text::lowercased(alternates[static_cast<std::size_t>(self - targets.begin())].hreflang)
                    : std::string();
        for (std::size_t i = 0; i < alternates.size(); ++i) {
            const std::int32_t target = targets[i];
            if (target < 0 || target == source) continue;
            const URLID targetRow = pages.row(target);
            const std::uint32_t t = targetRow.rawValue;
            if (t >= status.size()) continue;
            auto add = [&](Kind kind) { marks.push_back({source, static_cast<std::uint32_t>(i), kind}); };
            if (status[t] != 200) add(Kind::non200);
            if (flags[t].contains(store::URLFlags::noindex)) add(Kind::noindex);
            if (inlinks[t] == 0) add(Kind::unlinked);
            if (canonical[t] != URLID::none && canonical[t] != targetRow) add(Kind::nonCanonical);

            const auto back = pages.targets(target);
            const auto returnLink = std::ranges::find(back, source);
            if (returnLink == back.end()) {
                add(Kind::missingReturn);
            } else if (hasSelf &&
                       core::text::lowercased(
                           pages.alternates(target)[static_cast<std::size_t>(returnLink - back.begin())].hreflang) !=
                           ownCode) {
                add(Kind::inconsistent);
            }
        }
    }
    std::vector<HreflangCrossFinding> found;
    found.reserve(marks.size());
    for (const Found& mark : marks) {
        const HreflangInput& alternate = pages.alternates(mark.source)[mark.alternate];
        found.push_back({std::string(pages.url(mark.source)), alternate.hreflang, mark.kind, alternate.url});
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
