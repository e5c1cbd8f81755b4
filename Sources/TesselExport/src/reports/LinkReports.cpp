#include "TesselExport/LinkReports.h"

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
        if (row >= flags.size() || flags[row].contains(URLFlags::plainHTTP)) continue;
        const auto resources = findings->insecureResources(URLID{row});
        if (resources.empty()) continue;
        const std::string page = cells::url(store, URLID{row});
        for (const auto& resource : resources)
            table.push_back(cells::row(page, resource.url, std::string(kindText(resource.kind))));
    }
    return table;
}

ReportTable InlinksToErrorsReport::rows(const ReportContext& context) {
    ReportTable table;
    const LinkGraphProviding* graph = context.linkGraph();
    if (!graph) return table;
    const URLStore& store = context.store();
    const auto status = store.statusCode();
    for (const auto filter : {URLStore::Filter::clientErrors(), URLStore::Filter::serverErrors()}) {
        for (const std::uint32_t row : store.filtered(context.index(), filter)) {
            const std::vector<LinkEdge> edges = graph->inlinkEdges(URLID{row});
            if (edges.empty()) continue;
            const std::string target = cells::url(store, URLID{row});
            const std::string code = cells::number(status[row]);
            for (const LinkEdge& edge : edges)
                table.push_back(cells::row(cells::urlOf(store, edge.from), target, code, edge.anchorText));
        }
    }
    return table;
}

ReportTable ImagesWithoutAltTextReport::rows(const ReportContext& context) {
    ReportTable table;
    const LinkGraphProviding* graph = context.linkGraph();
    if (!graph) return table;
    const URLStore& store = context.store();
    for (const LinkEdge& edge : graph->imageEdgesWithoutAltText()) {
        table.push_back(cells::row(cells::urlOf(store, edge.from), cells::urlOf(store, edge.to)));
    }
    return table;
}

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

ReportTable ImageIssuesReport::rows(const ReportContext& context) {
    ReportTable table;
    const store::PageFindings* findings = context.pageFindings();
    if (!findings || context.index().empty()) return table;
    const URLStore& store = context.store();
    for (const std::uint32_t row : context.index()) {
        const auto images = findings->images(URLID{row});
        if (images.empty()) continue;
        const std::string page = cells::url(store, URLID{row});
        for (const auto& image : images) {
            const std::string src = image.src.value_or(std::string());
            for (const std::string_view text : german(image.flags))
                table.push_back(cells::row(page, src, std::string(text)));
            if (auto sizeText = sizeIssueText(image.size)) table.push_back(cells::row(page, src, std::move(*sizeText)));
        }
    }
    return table;
}

}  // namespace tessel::exporting
