// The render pool as the engine's page renderer, against real headless Chromium.
#include <gtest/gtest.h>

#include <TesselRender/RenderPool.h>

using namespace tessel::render;
using tessel::engine::JavaScriptSnippet;
using tessel::engine::JavaScriptSnippetResult;
using tessel::engine::PageRenderer;
using tessel::engine::RenderedPage;

namespace {

// Each test makes its own pool, so a shutdown or a browser failure in one can't reach the next.
std::shared_ptr<RenderPool> makePool() {
    // A generous default budget: the first render starts the browser on a loaded machine.
    return RenderPool::create(RenderPoolConfiguration(2, RenderBudget{ExactDuration::fromSeconds(60)},
                                                      std::string(RenderPoolConfiguration::defaultUserAgent)));
}

// The .invalid top-level domain is reserved and never resolves, so relative addresses get a base
// without any real host being contacted.
const tessel::core::NormalizedURL base{"https", "adapter.pelmora.invalid", std::nullopt, "/", std::nullopt};

// The script replaces the title and adds the link, so a result shows whether it was taken before
// or after the script ran.
constexpr const char* scriptedPage =
    "<!doctype html><title>Roh</title><body><script>"
    "document.title = 'Gerendert';"
    "document.body.insertAdjacentHTML('beforeend', '<a href=\"/neu\">neu</a>');"
    "console.error('weg');"
    "</script></body>";

}  // namespace

// Calling through a PageRenderer reference picks that interface's short form of render, the one
// without snippets, screenshot or scan.
TEST(RenderPoolPageRenderer, ThePlainCallRendersTheScriptedPageAndLeavesEveryOptionalPartAbsent) {
    auto pool = makePool();
    PageRenderer& renderer = *pool;
    const RenderedPage page = renderer.render(scriptedPage, base);
    EXPECT_NE(page.html.find("href=\"/neu\""), std::string::npos) << page.html;
    EXPECT_TRUE(page.snippetResults.empty());
    EXPECT_FALSE(page.screenshotPNG.has_value());
    EXPECT_FALSE(page.axeViolationsJSON.has_value());
}

// The first snippet fails on purpose: the two after it must still run, and each result must stay
// at its snippet's position. They run after the page's own script, so the title reads "Gerendert"
// and one link is counted. The number comes back as the text "1".
TEST(RenderPoolPageRenderer, SnippetsGoInAndComeBackInOrderWithValuesAndErrorsKept) {
    auto pool = makePool();
    PageRenderer& renderer = *pool;
    const std::vector<JavaScriptSnippet> snippets{
        {"kaputt", "gibtEsNicht()"},
        {"titel", "document.title"},
        {"zahl", "document.links.length"},
    };
    const RenderedPage page = renderer.render(scriptedPage, base, snippets, std::nullopt, false);
    ASSERT_EQ(page.snippetResults.size(), 3u);
    EXPECT_EQ(page.snippetResults[0].name, "kaputt");
    EXPECT_FALSE(page.snippetResults[0].value.has_value());
    ASSERT_TRUE(page.snippetResults[0].errorMessage.has_value());
    EXPECT_NE(page.snippetResults[0].errorMessage->find("gibtEsNicht"), std::string::npos)
        << *page.snippetResults[0].errorMessage;
    EXPECT_EQ(page.snippetResults[1], (JavaScriptSnippetResult{"titel", "Gerendert", std::nullopt}));
    EXPECT_EQ(page.snippetResults[2], (JavaScriptSnippetResult{"zahl", "1", std::nullopt}));
}

TEST(RenderPoolPageRenderer, AScreenshotWidthAndTheScanBringTheirPartsBack) {
    auto pool = makePool();
    PageRenderer& renderer = *pool;
    // The image has no alt text, which gives the scan one violation that is certain to be found.
    const RenderedPage page =
        renderer.render("<!doctype html><html lang=\"de\"><title>t</title><img src=\"/x.png\">", base, {}, 640, true);
    ASSERT_TRUE(page.screenshotPNG.has_value());
    ASSERT_GE(page.screenshotPNG->size(), 8u);
    // A PNG starts with an eight-byte signature whose second byte is the letter P.
    EXPECT_EQ((*page.screenshotPNG)[1], 'P');
    ASSERT_TRUE(page.axeViolationsJSON.has_value());
    EXPECT_NE(page.axeViolationsJSON->find("image-alt"), std::string::npos);
}

// The shutdown error must come through the engine's interface unchanged. An exception of another
// type isn't caught below and fails the test by itself.
TEST(RenderPoolPageRenderer, APoolThatWasShutDownFailsWithItsShutDownError) {
    auto pool = makePool();
    pool->shutdown();
    PageRenderer& renderer = *pool;
    try {
        renderer.render(scriptedPage, base);
        // Reached only if render returned without throwing; without it such a run would pass
        // unnoticed.
        ADD_FAILURE() << "a render after shutdown ran";
    } catch (const RenderError& error) {
        EXPECT_EQ(error, RenderError::poolShutDown());
    }
}
