// XPCCheck: the "--xpc-check" mode. Tests the boundary to the rendering service end to end
// through the real client: a render's HTML, snippet result, console error and screenshot come
// back across it; a page that never finishes is ended by the watchdog together with its service
// process; the next render runs in a new service process.
//
// Blocking from start to end (at most one render in flight); the mode's entry runs it on a
// worker thread and ends the process with the status it returns. The switch keeps the name of
// the platform the check was first written for.
#pragma once

#include <string>

#include <RenderService/DiagnosticLog.h>

namespace pelmora::renderservice {

class RenderServiceLauncher;

struct XPCCheck {
    // The probe page: its script retitles it, adds the link "/erst-nach-js" and a paragraph, and
    // writes one console error.
    static const std::string& probePage();
    // A page whose script never ends.
    static const std::string& hangPage();

    // The whole check through the process's launcher (PelmoraRenderer beside the executable),
    // or through `launcher`. Returns the exit status: 0 when every expectation held, else 1.
    static int run(const DiagnosticLog& log);
    static int run(const DiagnosticLog& log, RenderServiceLauncher& launcher);
};

}  // namespace pelmora::renderservice
