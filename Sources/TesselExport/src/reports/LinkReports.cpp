/*
 * Lists what is wrong with the links and embedded resources of a crawl: insecure resources, links
 * to failing addresses, images without alternative text and other image issues. Two reports read
 * the stored page findings, the other two walk the link graph. The large ones collect compact
 * entries first and make their texts when a row is read, so they keep shared ownership of the
 * store and, for anchor texts, of the graph. When their source is absent the reports are empty.
 */
#include "TesselExport/LinkReports.h"

#include <memory>

#include <TesselParse/ImageDimensions.h>
#include <TesselStore/URLStoreSelection.h>
#include "reports/ReportCells.h"

namespace tessel::exporting {

using store::ImageFlags;
using store::LinkGraph;
using store::URLFlags;
using store::URLID;
using store::URLStore;

namespace {

// Every kind without a case of its own, a plain anchor included, reads "Sonstige".
std::string_view kindText(LinkGraph::Kind kind) {
    switch (kind) {
        case LinkGraph::Kind::stylesheet: return "Stylesheet";
        case LinkGraph::Kind::image: return "Bild";
        case LinkGraph::Kind::script: return "Skript";
        case LinkGraph::Kind::iframe: return "iframe";
        default: return "Sonstige";
    }
}

}  // namespace

ReportTable InsecureContentReport::rows(const ReportContext& context) {
    ReportTable table;
    const store::PageFindings* findings = context.pageFindings();
    if (!findings || context.index().empty()) return table;
    const URLStore& store = context.store();
    const auto flags = store.flags();
    for (const std::uint32_t row : context.index()) {
        // Only pages not themselves served over plain HTTP count: an insecure resource is a
        // finding where the page around it is secure. The size test comes first because it guards
        // the flag read.
        if (row >= flags.size() || flags[row].contains(URLFlags::plainHTTP)) continue;
        const auto resources = findings->insecureResources(URLID{row});
        if (resources.empty()) continue;
        // Made once per page, after the empty check, and copied into each of its rows, so pages
        // without findings cost no URL text.
        const std::string page = cells::url(store, URLID{row});
        for (const auto& resource : resources)
            table.push_back(cells::row(page, resource.url, std::string(kindText(resource.kind))));
    }
    return table;
}

ReportTable InlinksToErrorsReport::rows(const ReportContext& context) { return listed(context).table(); }

ReportRows InlinksToErrorsReport::listed(const ReportContext& context) {
    // Held by shared pointer because the row function at the end reads anchor texts from the graph
    // long after this call has returned.
    std::shared_ptr<const LinkGraphProviding> graph = context.sharedLinkGraph();
    if (!graph) return {};
    const URLStore& store = context.store();
    const auto status = store.statusCode();
    // One entry per edge: the error row, the edge's place among its inlinks, its source and the
    // status as it is now (the sources are read while the row's inlinks are in cache). The URL
    // texts and the anchor text are made when the row is read.
    struct Inlink {
        std::uint32_t row;
        std::uint32_t edge;
        URLID source;
        std::int16_t status;
        store::FetchFailure failure;
    };
    std::vector<Inlink> listed;
    std::vector<URLID> sources;  // reused: one row's inlink sources
    // Third, the addresses that gave no answer at all (refused, unknown host, timed out): a link
    // to them is as broken as one to a 404.
    std::vector<std::uint32_t> unanswered;
    for (const std::uint32_t row : context.index()) {
        const store::FetchFailure failure = store.failure(URLID{row});
        const bool unreachable = failure == store::FetchFailure::connectionFailed ||
                                 failure == store::FetchFailure::timeout || failure == store::FetchFailure::other;
        // A row with a status of 400 or more is left to the error filters below, so it is not
        // listed here a second time. Failures other than these three kinds are not treated as
        // missing answers.
        if (status[row] < 400 && unreachable) unanswered.push_back(row);
    }
    // The order of this list is the order of the report: client errors, then server errors, then
    // addresses without an answer.
    for (const store::RowIndex& errors :
         {store.filtered(context.index(), URLStore::Filter::clientErrors()),
          store.filtered(context.index(), URLStore::Filter::serverErrors()), store::RowIndex(std::move(unanswered))}) {
        const std::uint32_t* rows = errors.begin();
        const auto count = static_cast<std::size_t>(errors.count());
        // A row's inlinks are edges anywhere in the graph: their sources are asked for a few
        // rows ahead.
        constexpr std::size_t ahead = 4;
        for (std::size_t i = 0; i < count; ++i) {
            if (i + ahead < count) graph->prefetchInlinkSources(URLID{rows[i + ahead]});
            const std::uint32_t row = rows[i];
            // appendInlinkSources adds to what is there, so without this the previous row's
            // sources would be listed again for this row.
            sources.clear();
            graph->appendInlinkSources(URLID{row}, sources);
            for (std::size_t k = 0; k < sources.size(); ++k) {
                // The place `k` must equal the edge's place among the row's inlinks, since the
                // anchor is later fetched by it. That holds because appendInlinkSources adds one
                // entry per inlink, URLID::none where the source is unknown; leaving such entries
                // out would shift every later anchor.
                listed.push_back({row, static_cast<std::uint32_t>(k), sources[k], status[row], store.failure(URLID{row})});
            }
        }
    }
    const std::size_t count = listed.size();
    return ReportRows(count, [listed = std::make_shared<const std::vector<Inlink>>(std::move(listed)), graph,
                              shared = context.sharedStore()](std::size_t row, ReportRow& cells) {
        // The sources are rows anywhere in the store, the inlinks' anchors edges anywhere in the
        // graph: both are asked for ahead.
        cells::prefetchURLsAhead(*shared, *listed, row, [](const Inlink& next) { return next.source; });
        // Uses the same distance as the URL prefetch above; the last rows have no entry that far
        // ahead and ask for nothing.
        if (const std::size_t next = row + cells::urlPathAhead; next < listed->size()) {
            graph->prefetchInlinkAnchor(URLID{(*listed)[next].row}, (*listed)[next].edge);
        }
        const Inlink& inlink = (*listed)[row];
        cells.resize(4);
        cells::setURLOf(cells[0], *shared, inlink.source);
        cells::setURL(cells[1], *shared, URLID{inlink.row});
        // The same split as when listing: an HTTP error shows its number even if a failure is
        // stored too, so 404 stays "404", while a timeout with a status below 400 shows the
        // failure's short label.
        if (inlink.failure != store::FetchFailure::none && inlink.status < 400) {
            cells[2] = store::shortLabel(inlink.failure);
        } else {
            cells::setNumber(cells[2], inlink.status);
        }
        graph->inlinkAnchor(URLID{inlink.row}, inlink.edge, cells[3]);
    });
}

ReportTable ImagesWithoutAltTextReport::rows(const ReportContext& context) {
    ReportTable table;
    const LinkGraphProviding* graph = context.linkGraph();
    if (!graph) return table;
    const URLStore& store = context.store();
    // Takes all image edges of the graph, not just those of the context's index. An empty
    // alternative text counts as missing here, whereas the image issues report tells the two
    // apart.
    for (const LinkEdge& edge : graph->imageEdgesWithoutAltText()) {
        table.push_back(cells::row(cells::urlOf(store, edge.from), cells::urlOf(store, edge.to)));
    }
    return table;
}

// The texts come in the order of this table, not of the flag bits. An image with both altMissing
// and widthMissing gives "Alt-Text fehlt", then "Breite fehlt"; a flag without an entry adds
// nothing.
std::vector<std::string_view> ImageIssuesReport::german(ImageFlags flags) {
    static constexpr std::array<std::pair<ImageFlags, std::string_view>, 7> texts{{
        {ImageFlags::backgroundImage, "Hintergrundbild"},
        {ImageFlags::altMissing, "Alt-Text fehlt"},
        {ImageFlags::altEmpty, "Alt-Text ist leer"},
        {ImageFlags::altLooksLikeFilename, "Alt-Text sieht wie Dateiname aus"},
        {ImageFlags::altTooLong, "Alt-Text zu lang"},
        {ImageFlags::widthMissing, "Breite fehlt"},
        {ImageFlags::heightMissing, "Höhe fehlt"},
    }};
    std::vector<std::string_view> out;
    for (const auto& [flag, text] : texts) {
        if (flags.contains(flag)) out.push_back(text);
    }
    return out;
}

// No value means the sizes raise no issue. Otherwise the text gives natural and then rendered
// size, such as "Falsch skaliert (herunterskaliert) — 2000×1000 wird 500×250 angezeigt".
std::optional<std::string> ImageIssuesReport::sizeIssueText(const store::ImageSize& size) {
    const auto issue = parse::ImageDimensions::sizeIssue(size.naturalWidth, size.naturalHeight, size.renderedWidth,
                                                         size.renderedHeight);
    if (!issue) return std::nullopt;
    std::string text = "Falsch skaliert (";
    text += *issue == parse::ImageDimensions::SizeIssue::downscaled ? "herunterskaliert" : "hochskaliert";
    text += ") \u2014 ";
    text += cells::number(size.naturalWidth) + "\u00D7" + cells::number(size.naturalHeight);
    text += " wird " + cells::number(size.renderedWidth) + "\u00D7" + cells::number(size.renderedHeight) + " angezeigt";
    return text;
}

ReportTable ImageIssuesReport::rows(const ReportContext& context) { return listed(context).table(); }

ReportRows ImageIssuesReport::listed(const ReportContext& context) {
    const store::PageFindings* findings = context.pageFindings();
    if (!findings || context.index().empty()) return {};
    // Two texts per row beside the page's URL: the image source and the issue. Each `add` below
    // has to supply both.
    cells::PageTextRows rows(2);
    for (const std::uint32_t row : context.index()) {
        for (const auto& image : findings->images(URLID{row})) {
            const std::string_view src = image.src ? std::string_view(*image.src) : std::string_view();
            // One row per issue, not per image: two flags and a size issue make three rows with
            // the same source, and an image without issues makes none. A missing source is shown
            // as empty.
            for (const std::string_view text : german(image.flags)) rows.add(URLID{row}, src, text);
            if (auto sizeText = sizeIssueText(image.size)) rows.add(URLID{row}, src, *sizeText);
        }
    }
    return std::move(rows).listed(context.sharedStore());
}

}  // namespace tessel::exporting
