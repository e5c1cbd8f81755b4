// The screenshot and the accessibility scan of a rendered page.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>

#include <nlohmann/json.hpp>

#include <TesselCore/ResourceBundle.h>

#include "TesselRender/RenderSlot.h"
#include "../Chromium/Base64.h"
#include "../Chromium/ScriptValues.h"

namespace tessel::render {

namespace {

using nlohmann::json;

constexpr const char* documentHeightScript =
    "Math.max(document.body ? document.body.scrollHeight : 0, "
    "document.documentElement ? document.documentElement.scrollHeight : 0)";
constexpr double minimumHeight = 600;
constexpr double maximumHeight = 8000;

std::optional<std::string> loadAxeSource() {
    const auto bundle = core::resource_bundle::locateBundle(RenderSlot::bundleName);
    if (!bundle) {
        // A broken installation, but no reason to end the process: scans then give no text.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(RenderSlot::bundleMissingMessage.size()),
                     RenderSlot::bundleMissingMessage.data());
        std::fflush(stderr);
        return std::nullopt;
    }
    std::ifstream file(*bundle / "axe.min.js", std::ios::binary);
    if (!file) return std::nullopt;
    std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return source;
}

}  // namespace

const std::optional<std::string>& RenderSlot::axeSource() {
    static const std::optional<std::string> source = loadAxeSource();
    return source;
}

const std::string& RenderSlot::axeScanScript() {
    static const std::string script = "if (typeof axe === 'undefined') {\n"
                                      "    return JSON.stringify({ error: 'axe-core ist nicht geladen' });\n"
                                      "}\n"
                                      "const results = await axe.run();\n"
                                      "return JSON.stringify({ violations: results.violations });";
    return script;
}

std::optional<std::vector<std::uint8_t>> RenderSlot::screenshot(std::int64_t width) {
    if (width <= 0 || sessionId().empty()) return std::nullopt;
    auto& b = browser();
    // The document is measured at the screenshot's width in a viewport of the minimum height:
    // the root element is never shorter than its viewport, so measuring in the size an earlier
    // screenshot left behind would make every later page at least that tall.
    if (!b.call("Emulation.setDeviceMetricsOverride",
                json{{"width", width}, {"height", minimumHeight}, {"deviceScaleFactor", 1}, {"mobile", false}},
                sessionId())
             .ok()) {
        return std::nullopt;
    }
    double height = minimumHeight;  // a failed evaluation gives 600 directly
    const auto answer = evaluateExpression(documentHeightScript, false);
    if (answer.ok() && !answer.result->contains("exceptionDetails")) {
        const json* value = chromium::evaluatedValue(*answer.result);
        height = value != nullptr && value->is_number() ? value->get<double>() : 0;
        if (!std::isfinite(height)) height = 0;
    }
    height = std::min(std::max(height, minimumHeight), maximumHeight);

    const auto metrics = b.call("Emulation.setDeviceMetricsOverride",
                                json{{"width", width},
                                     {"height", static_cast<std::int64_t>(std::ceil(height))},
                                     {"deviceScaleFactor", 1},
                                     {"mobile", false}},
                                sessionId());
    if (!metrics.ok()) return std::nullopt;
    const auto shot = b.call("Page.captureScreenshot", json{{"format", "png"}}, sessionId(), screenshotTimeLimit);
    if (!shot.ok()) return std::nullopt;
    const auto data = shot.result->find("data");
    if (data == shot.result->end() || !data->is_string()) return std::nullopt;
    auto png = chromium::base64Decode(data->get_ref<const std::string&>());
    if (!png || png->empty()) return std::nullopt;
    return png;
}

std::optional<std::string> RenderSlot::runAxe() {
    const auto& source = axeSource();
    if (!source || sessionId().empty()) return std::nullopt;
    // The value of the source is not wanted; "void 0" after a line break (the file may end in
    // a line comment) keeps it from being serialised.
    const auto defined = evaluateExpression(*source + "\n;void 0", false);
    if (!defined.ok() || defined.result->contains("exceptionDetails")) return std::nullopt;
    const auto scan = evaluateExpression("(async () => {\n" + axeScanScript() + "\n})()", true);
    if (!scan.ok() || scan.result->contains("exceptionDetails")) return std::nullopt;
    const json* value = chromium::evaluatedValue(*scan.result);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

}  // namespace tessel::render
