// The pool as the crawl engine's page renderer. The engine's snippet records carry the same
// fields as ours, so both mappings are field by field and keep the order.
#include <TesselRender/RenderPool.h>

namespace tessel::render {

engine::RenderedPage RenderPool::render(const std::string& html, const core::NormalizedURL& baseURL,
                                        const std::vector<engine::JavaScriptSnippet>& snippets,
                                        std::optional<std::int64_t> screenshotWidth, bool runAxe) {
    std::vector<RenderSnippet> mapped;
    mapped.reserve(snippets.size());
    for (const engine::JavaScriptSnippet& snippet : snippets) mapped.push_back(RenderSnippet{snippet.name, snippet.source});

    RenderResult result = render(html, std::optional<core::NormalizedURL>(baseURL), std::nullopt, mapped,
                                 screenshotWidth, runAxe);

    engine::RenderedPage page;
    page.html = std::move(result.html);
    page.snippetResults.reserve(result.snippetResults.size());
    for (RenderSnippetResult& snippet : result.snippetResults) {
        page.snippetResults.push_back(engine::JavaScriptSnippetResult{
            std::move(snippet.name), std::move(snippet.value), std::move(snippet.errorMessage)});
    }
    page.screenshotPNG = std::move(result.screenshotPNG);
    page.axeViolationsJSON = std::move(result.axeViolationsJSON);
    return page;
}

}  // namespace tessel::render
