// The crawl engine renders pages only through this interface, so it builds and runs without a
// browser. The rendering-service client and the render pool implement it; workers call it
// concurrently (up to one call per worker at a time), and an implementation that handles fewer
// at once queues callers itself and bounds its own time. A thrown error of any kind means the
// page was not rendered; the crawl goes on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <TesselCore/NormalizedURL.h>

#include "TesselEngine/JavaScriptSnippet.h"

namespace tessel::engine {

struct RenderedPage {
    std::string html;                                   // the document after scripts ran
    std::vector<JavaScriptSnippetResult> snippetResults;  // one per snippet sent, by name
    std::optional<std::vector<std::uint8_t>> screenshotPNG;  // when a width was sent
    std::optional<std::string> axeViolationsJSON;        // when the accessibility scan ran

    friend bool operator==(const RenderedPage&, const RenderedPage&) = default;
};

class PageRenderer {
public:
    virtual ~PageRenderer() = default;

    // Renders `html` as the document at `baseURL` (relative references resolve against it),
    // runs the snippets in order, takes a screenshot of `screenshotWidth` pixels when given and
    // runs the accessibility scan when `runAxe`. Throws on failure.
    virtual RenderedPage render(const std::string& html, const core::NormalizedURL& baseURL,
                                const std::vector<JavaScriptSnippet>& snippets,
                                std::optional<std::int64_t> screenshotWidth, bool runAxe) = 0;

    // No snippets, no screenshot, no accessibility scan.
    RenderedPage render(const std::string& html, const core::NormalizedURL& baseURL) {
        return render(html, baseURL, {}, std::nullopt, false);
    }
};

}  // namespace tessel::engine
