/*
 * Renders a fixed page with two deliberate accessibility faults and looks for both, by rule id, in
 * the JSON that the scan sends back. The judgement takes only that JSON and a log, so it can be
 * fed an answer without any pool. An absent answer or a std::exception ends in a failure line and
 * status 1.
 */
#include <Diagnostics/AxeCheck.h>

#include <exception>
#include <memory>
#include <set>
#include <vector>

#include <TesselParse/AxeAudit.h>
#include <TesselRender/RenderPool.h>

namespace pelmora {

namespace render = tessel::render;

const std::string& AxeCheck::probePage() {
    static const std::string page =
        "<!doctype html>\n"
        "<html lang=\"de\">\n"
        "<head><title>Accessibility-Probe</title></head>\n"
        "<body>\n"
        "  <img src=\"/bild.jpg\">\n"
        "  <button></button>\n"
        "</body>\n"
        "</html>";
    return page;
}

int AxeCheck::judge(const std::optional<std::string>& axeViolationsJSON, const renderservice::DiagnosticLog& log) {
    if (!axeViolationsJSON) {
        log("FEHLGESCHLAGEN: keine axe-Ergebnisse zurückgekommen");
        return 1;
    }
    const std::vector<tessel::parse::AxeViolation> violations = tessel::parse::AxeAudit::parse(*axeViolationsJSON);
    log("axe-Verstösse: " + std::to_string(violations.size()));
    // Only image-alt and button-name decide the verdict; other violations are logged and change
    // nothing. Two entries with the same id log a count of 2 but leave one id in the set.
    std::set<std::string> ids;
    for (const tessel::parse::AxeViolation& violation : violations) {
        log("  " + violation.id + " (" + violation.impact + ")");
        ids.insert(violation.id);
    }
    std::vector<std::string> failures;
    if (ids.count("image-alt") == 0) failures.emplace_back("image-alt fehlt (Bild ohne alt sollte auffallen)");
    if (ids.count("button-name") == 0) failures.emplace_back("button-name fehlt (leerer Button sollte auffallen)");
    return renderservice::verdict(failures, log);
}

int AxeCheck::run(const renderservice::DiagnosticLog& log) {
    // Lives until the process ends; the check never shuts it down.
    static std::shared_ptr<render::RenderPool> pool;
    pool = render::RenderPool::create(render::RenderPoolConfiguration(
        4, render::RenderBudget::defaultBudget(), std::string(render::RenderPoolConfiguration::defaultUserAgent)));
    // Parsing the answer happens inside judge, so a std::exception thrown there is reported like
    // one from rendering.
    try {
        const render::RenderResult result = pool->render(probePage(), std::nullopt, std::nullopt, {}, std::nullopt, true);
        return judge(result.axeViolationsJSON, log);
    } catch (const std::exception& error) {
        log("FEHLGESCHLAGEN: " + renderservice::errorText(error));
        return 1;
    }
}

}  // namespace pelmora
