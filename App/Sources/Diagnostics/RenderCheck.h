// RenderCheck: the "--render-check" mode. Proves that rendering inside the application process
// works end to end: one probe page whose inline script retitles it, changes its description,
// adds a link and a paragraph and writes a console error is rendered in an in-process pool with
// five snippets and a screenshot; the raw and the rendered page are compared. Every expectation
// can only hold if the script ran before the snapshot.
//
// Blocking; the mode's entry runs it on a worker thread and ends the process with the status it
// returns. The pool is never shut down: it lives until the process ends.
#pragma once

#include <string>
#include <vector>

#include <TesselRender/RenderComparison.h>
#include <TesselRender/RenderResult.h>

#include <RenderService/DiagnosticLog.h>

namespace pelmora {

struct RenderCheck {
    // The 561-byte probe page.
    static const std::string& probePage();
    // "titel", "linkzahl", "hatZiel", "hrefs", "kaputt", in this order.
    static const std::vector<tessel::render::RenderSnippet>& probeSnippets();

    // Links as written, "x" per word, title, description and canonical where present. Throws
    // what the HTML extractor throws.
    static tessel::render::PageSnapshot snapshot(const std::string& html);

    // The report lines after the render and the nine checks; returns the failure texts in the
    // order of the checks. `elapsedText` is the render's duration in text form.
    static std::vector<std::string> report(const tessel::render::RenderResult& result,
                                           const tessel::render::RenderComparison& comparison,
                                           const std::string& elapsedText, const renderservice::DiagnosticLog& log);

    // The whole check. Returns the exit status: 0 after "OK", else 1.
    static int run(const renderservice::DiagnosticLog& log);
};

}  // namespace pelmora
