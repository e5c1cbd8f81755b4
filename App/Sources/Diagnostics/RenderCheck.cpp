/*
 * Renders a page that its own script alters, then checks that the alterations, the snippet values,
 * a screenshot and the console error all come back. The raw and the rendered HTML are each reduced
 * to a snapshot, and comparing the two shows what exists only after the script ran. The findings
 * are logged first and then tested one by one, with failures gathered in a list that the shared
 * verdict turns into the exit status. The probe page, the snippets and the expected values depend
 * on each other and must be changed together.
 */
#include <Diagnostics/RenderCheck.h>

#include <exception>
#include <memory>
#include <optional>

#include <TesselCore/ProcessMetrics.h>
#include <TesselParse/HTMLExtractor.h>
#include <TesselRender/RenderError.h>
#include <TesselRender/RenderPool.h>

#include <RenderService/DiagnosticLog.h>

namespace pelmora {

namespace render = tessel::render;
using renderservice::durationText;
using renderservice::errorText;
using renderservice::startsLikePNG;
using renderservice::verdict;

namespace {

// The pointer leads into the given result and is valid only as long as that result lives and its
// list is unchanged. Null means that no snippet of this name came back; among duplicates the first
// wins.
const render::RenderSnippetResult* snippetNamed(const render::RenderResult& result, std::string_view name) {
    for (const render::RenderSnippetResult& snippet : result.snippetResults) {
        if (snippet.name == name) return &snippet;
    }
    return nullptr;
}

// A missing snippet and one without a value both give false, because an empty optional never
// equals a text.
bool snippetHasValue(const render::RenderResult& result, std::string_view name, std::string_view value) {
    const render::RenderSnippetResult* snippet = snippetNamed(result, name);
    return snippet != nullptr && snippet->value == value;
}

// A set iterates in sorted order, so the log line does not depend on the order in which links were
// found. An empty set gives an empty text.
std::string joined(const std::set<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) {
        if (!out.empty()) out += ", ";
        out += text;
    }
    return out;
}

}  // namespace

// The script changes the title from "Roh" to "Gerendert", adds a second link and a paragraph, and
// logs one console error. The expectations in report rest on exactly these changes.
const std::string& RenderCheck::probePage() {
    static const std::string page =
        "<!doctype html>\n"
        "<html lang=\"de\">\n"
        "<head>\n"
        "  <title>Roh</title>\n"
        "  <meta name=\"description\" content=\"roh\">\n"
        "</head>\n"
        "<body>\n"
        "  <a href=\"/roh\">Roher Link</a>\n"
        "  <div id=\"ziel\"></div>\n"
        "  <script>\n"
        "    document.title = \"Gerendert\";\n"
        "    document.querySelector('meta[name=description]').content = \"gerendert\";\n"
        "    var d = document.getElementById('ziel');\n"
        "    d.innerHTML = '<a href=\"/erst-nach-js\">Erst nach JavaScript</a>'\n"
        "                + '<p>Dieser Absatz entsteht im Browser.</p>';\n"
        "    console.error(\"Absichtlicher Fehler für das Protokoll\");\n"
        "  </script>\n"
        "</body>\n"
        "</html>";
    return page;
}

// The first four cover a string, a number, a boolean and an array; the last calls an undefined
// function and has to fail. Their names are the keys under which report looks up the answers.
const std::vector<render::RenderSnippet>& RenderCheck::probeSnippets() {
    static const std::vector<render::RenderSnippet> snippets{
        {"titel", "document.title"},
        {"linkzahl", "document.links.length"},
        {"hatZiel", "!!document.getElementById('ziel')"},
        {"hrefs", "Array.from(document.links).map(a => a.getAttribute('href'))"},
        {"kaputt", "gibtEsNicht()"},
    };
    return snippets;
}

// Used for the raw and the rendered page alike, with the same standard configuration, so a
// difference between two snapshots comes from the HTML and not from the way it was read.
render::PageSnapshot RenderCheck::snapshot(const std::string& html) {
    tessel::parse::HTMLExtractor extractor(tessel::parse::ContentAreaConfig::standard());
    tessel::parse::RenderSnapshotFields fields = extractor.extract(std::string_view(html)).renderSnapshotFields();
    return render::PageSnapshot{std::move(fields.links), std::move(fields.text), std::move(fields.metaFields)};
}

std::vector<std::string> RenderCheck::report(const render::RenderResult& result,
                                             const render::RenderComparison& comparison, const std::string& elapsedText,
                                             const renderservice::DiagnosticLog& log) {
    log("Gerendert in " + elapsedText);
    log(std::string("Budget ausgeschöpft: ") + (result.budgetExhausted ? "ja" : "nein"));
    log("Links nur nach dem Rendern: " + joined(comparison.linksOnlyAfterRendering));
    log("Textlänge roh " + std::to_string(comparison.rawTextLength) + " -> gerendert " +
        std::to_string(comparison.renderedTextLength));
    log("Konsolenfehler: " + std::to_string(result.consoleErrors.size()));
    for (const render::RenderSnippetResult& snippet : result.snippetResults) {
        std::string line = "Schnipsel " + snippet.name + ": ";
        if (snippet.errorMessage) {
            line += "FEHLER " + *snippet.errorMessage;
        } else {
            line += snippet.value.value_or("(kein Wert)");
        }
        log(line);
    }

    // Every check runs even after an earlier one failed, so a single run names all the faults.
    std::vector<std::string> failures;
    if (!snippetHasValue(result, "titel", "Gerendert")) {
        failures.emplace_back("Schnipsel „titel\" lief nicht nach dem Seitenskript");
    }
    // One link stands in the raw page and the script adds the other. The number is compared as
    // text, as are the boolean and the array below.
    if (!snippetHasValue(result, "linkzahl", "2")) {
        failures.emplace_back("Schnipsel „linkzahl\" lieferte nicht die Zahl 2");
    }
    if (!snippetHasValue(result, "hatZiel", "true")) failures.emplace_back("Ein Wahrheitswert kam nicht als „true\" an");
    // The JSON text of ["/roh","/erst-nach-js"] as the page's serialiser writes it: slashes escaped.
    static constexpr std::string_view expectedHrefs = R"(["\/roh","\/erst-nach-js"])";
    // The raw literal keeps each backslash as a character of its own. Losing both in an edit would
    // leave 24 characters and stop the build here.
    static_assert(expectedHrefs.size() == 26);
    if (!snippetHasValue(result, "hrefs", expectedHrefs)) {
        // Fetched again to quote what did arrive; an absent snippet and one without a value both
        // show as "(nichts)".
        const render::RenderSnippetResult* hrefs = snippetNamed(result, "hrefs");
        failures.push_back("Ein Array kam nicht als JSON an: " +
                           (hrefs != nullptr ? hrefs->value.value_or("(nichts)") : std::string("(nichts)")));
    }
    // Here success is the fault: the snippet must be present and carry an error message.
    const render::RenderSnippetResult* broken = snippetNamed(result, "kaputt");
    if (broken == nullptr || !broken->errorMessage) {
        failures.emplace_back("Ein scheiterndes Schnipsel meldete keinen Fehler");
    }
    if (!result.screenshotPNG) {
        failures.emplace_back("Es kam kein Screenshot zurück");
    } else {
        const std::vector<std::uint8_t>& png = *result.screenshotPNG;
        log("Screenshot: " + std::to_string(png.size()) + " Byte");
        if (!startsLikePNG(png)) failures.emplace_back("Der Screenshot beginnt nicht mit einer PNG-Signatur");
        // Checked apart from the signature, which concerns only how the data begins: 999 bytes
        // fail, 1000 pass.
        if (png.size() < 1000) {
            failures.push_back("Der Screenshot ist verdächtig klein: " + std::to_string(png.size()) + " Byte");
        }
    }
    // The link is looked up as the script wrote it in href, without scheme or host. It would also
    // be missing if the raw page already contained it as a link.
    if (comparison.linksOnlyAfterRendering.count("/erst-nach-js") == 0) {
        failures.emplace_back("Der per JavaScript erzeugte Link fehlt");
    }
    // The script adds text and removes none, so equal lengths count as a failure too.
    if (!(comparison.rawTextLength < comparison.renderedTextLength)) {
        failures.emplace_back("Der gerenderte Text ist nicht länger als der rohe");
    }
    if (result.consoleErrors.empty()) failures.emplace_back("Der absichtliche Konsolenfehler wurde nicht erfasst");
    return failures;
}

int RenderCheck::run(const renderservice::DiagnosticLog& log) {
    // Lives until the process ends; the check never shuts it down.
    static std::shared_ptr<render::RenderPool> pool;
    pool = render::RenderPool::create(render::RenderPoolConfiguration(
        4, render::RenderBudget::defaultBudget(), std::string(render::RenderPoolConfiguration::defaultUserAgent)));
    // Extraction, comparison and report also run inside this block, so a std::exception from any
    // of them ends in a failure line and status 1. Creating the pool comes before it and is not
    // covered.
    try {
        // The clock starts once the pool exists and is read again before the snapshots are taken,
        // so the logged duration covers only the render call.
        const double start = tessel::core::continuousClockSeconds();
        const render::RenderResult result =
            pool->render(probePage(), std::nullopt, std::nullopt, probeSnippets(), 800, false);
        const std::string elapsed = durationText(tessel::core::continuousClockSeconds() - start);
        const render::RenderComparison comparison = render::RenderComparison::compare(snapshot(probePage()), snapshot(result.html));
        return verdict(report(result, comparison, elapsed, log), log);
    } catch (const std::exception& error) {
        log("FEHLGESCHLAGEN: " + errorText(error));
        return 1;
    }
}

}  // namespace pelmora
