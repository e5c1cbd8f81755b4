// AxeCheck: the "--axe-check" mode. Proves that the accessibility scan inside rendering works:
// a probe page with an image without alternative text and an empty button is rendered in an
// in-process pool with the scan on, and both faults must come back as violations.
//
// Blocking; the mode's entry runs it on a worker thread and ends the process with the status it
// returns. The pool is never shut down: it lives until the process ends.
#pragma once

#include <optional>
#include <string>

#include <RenderService/DiagnosticLog.h>

namespace pelmora {

struct AxeCheck {
    // The 147-byte probe page.
    static const std::string& probePage();

    // Lists the violations of the scan's answer and judges them; returns the exit status.
    static int judge(const std::optional<std::string>& axeViolationsJSON, const renderservice::DiagnosticLog& log);

    // The whole check. Returns the exit status: 0 after "OK", else 1.
    static int run(const renderservice::DiagnosticLog& log);
};

}  // namespace pelmora
