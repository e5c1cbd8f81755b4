/*
 * Runs the rendering service through one full life cycle with a real pool: warm-up, a probe page,
 * a page that never finishes, then the probe page again. The hanging page makes the pool's
 * watchdog kill the service, so the second probe has to be answered by a newly started process.
 * Unmet expectations are collected as texts and judged together at the end, while a failed warm-up
 * or an exception from a probe render ends the run early. The order matters: the expected kill
 * count of 1 and the comparison of the old and new pid hold only for a fresh pool with the hang
 * between the two probes.
 */
#include <RenderService/XPCCheck.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include <unistd.h>

#include <TesselCore/ProcessMetrics.h>
#include <TesselRender/RenderError.h>

#include <RenderService/RemoteRenderPool.h>
#include <RenderService/RenderServiceLauncher.h>

namespace pelmora::renderservice {

namespace render = tessel::render;

namespace {

// Added to each render's budget to give the watchdog's deadline: the hang page's 1 s becomes 1 + 3
// = 4 s.
constexpr std::chrono::seconds gracePeriod{3};

// Still there while signal 0 reaches it. A zombie still answers signal 0, so it counts as alive;
// the launcher reaps its service at once, so a killed service does not stay a zombie for long.
bool processExists(std::int32_t pid) { return !(::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH); }

// At most 20 probes, 0.1 s apart on the continuous clock, giving up after the wait that follows
// the 20th.
bool waitUntilGone(std::int32_t pid) {
    // 0 is the pool's value for an unknown pid, and kill() takes 0 and negative numbers as process
    // groups, so neither may reach the probe.
    if (pid < 1) return true;
    // The kill only sends the signal and the reaper thread collects the process later, so the pid
    // may outlive the failed render briefly; the loop allows about 20 x 0.1 s = 2 s.
    for (int probe = 0; probe < 20; ++probe) {
        if (!processExists(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Lets a run go on after an unmet expectation and report several at once. The log is held by
// reference and must outlive the check.
struct Check {
    const DiagnosticLog& log;
    std::vector<std::string> failures;

    int finish() const { return verdict(failures, log); }
};

void judgeProbe(Check& check, const render::RenderResult& result) {
    const std::size_t screenshotBytes = result.screenshotPNG ? result.screenshotPNG->size() : 0;
    check.log("HTML: " + std::to_string(result.html.size()) + " Byte, Konsolenfehler: " +
              std::to_string(result.consoleErrors.size()) + ", Screenshot: " + std::to_string(screenshotBytes) + " Byte");
    if (result.html.find("/erst-nach-js") == std::string::npos) {
        check.failures.emplace_back("Der per JavaScript erzeugte Link kam nicht über die Grenze");
    }
    // An empty result list and a first result without a value both end up as nullopt, which is
    // unequal to any text and is reported as "(nichts)".
    const std::optional<std::string> first =
        result.snippetResults.empty() ? std::nullopt : result.snippetResults.front().value;
    // The page starts with the title "Roh" and its script changes it to "Gerendert", so this value
    // shows that the script ran before the snippet was evaluated.
    if (first != "Gerendert") {
        check.failures.push_back("Das Schnipselergebnis kam nicht über die Grenze: " + first.value_or("(nichts)"));
    }
    if (result.consoleErrors.empty()) check.failures.emplace_back("Der Konsolenfehler kam nicht über die Grenze");
    if (!result.screenshotPNG) {
        check.failures.emplace_back("Aus dem Service kam kein Screenshot zurück");
        // The remaining checks read the image's bytes, so they need a screenshot.
        return;
    }
    const std::vector<std::uint8_t>& png = *result.screenshotPNG;
    if (!startsLikePNG(png)) {
        check.failures.emplace_back("Der Screenshot aus dem Service ist kein PNG");
    }
    if (png.size() < 1000) {
        check.failures.push_back("Der Screenshot aus dem Service ist verdächtig klein: " + std::to_string(png.size()) +
                                 " Byte");
    }
}

// Renders the hang page with a budget of 1 s; the watchdog ends it after 1 s + grace. Returns the
// service's pid from before.
std::int32_t hangAndReap(Check& check, RemoteRenderPool& pool) {
    check.log("Jetzt eine Seite mit while (true) — erwartet wird ein Abräumen.");
    // Read before the render, because the pool resets its pid to 0 when the watchdog closes the
    // connection.
    const std::int32_t old = pool.servicePID();
    const double start = tessel::core::continuousClockSeconds();
    try {
        (void)pool.render(XPCCheck::hangPage(), std::nullopt, render::RenderBudget{render::ExactDuration::fromSeconds(1)},
                          {}, std::nullopt, false);
        check.failures.emplace_back(
            "Die hängende Seite lieferte ein Ergebnis — dann hängt sie nicht, und der Test misst nichts");
    } catch (const render::RenderError& error) {
        // Another kind, such as rendererUnavailable after a lost connection, would mean that
        // something other than the watchdog ended the render.
        if (error.kind() == render::RenderError::Case::rendererHung) {
            check.log("Abgeräumt nach " + durationText(tessel::core::continuousClockSeconds() - start) + " (Frist " +
                      error.duration().description() + ")");
        } else {
            check.failures.push_back("Erwartet wurde rendererHung, bekommen: " + error.description());
        }
    } catch (const std::exception& error) {
        check.failures.push_back("Erwartet wurde rendererHung, bekommen: " + errorText(error));
    }
    // The count belongs to this pool. A warm-up or first probe that ran into its own watchdog
    // would have ended the run before this point, so exactly one kill is due.
    if (pool.killCount() != 1) {
        check.failures.push_back("killCount ist " + std::to_string(pool.killCount()) + ", erwartet 1");
    }
    if (waitUntilGone(old)) {
        check.log("Prozess " + std::to_string(old) + " ist weg.");
    } else {
        check.failures.push_back("Prozess " + std::to_string(old) + " lebt nach dem Abräumen noch");
    }
    return old;
}

}  // namespace

// The title, the console error and the link are what judgeProbe looks for; change them only
// together with it.
const std::string& XPCCheck::probePage() {
    static const std::string page =
        "<!doctype html>\n"
        "<html lang=\"de\">\n"
        "<head>\n"
        "  <title>Roh</title>\n"
        "</head>\n"
        "<body>\n"
        "  <a href=\"/roh\">Roher Link</a>\n"
        "  <div id=\"ziel\"></div>\n"
        "  <script>\n"
        "    document.title = \"Gerendert\";\n"
        "    document.getElementById('ziel').innerHTML = '<a href=\"/erst-nach-js\">Erst nach JavaScript</a>'\n"
        "        + '<p>Dieser Absatz entsteht im Browser.</p>';\n"
        "    console.error(\"Absichtlicher Fehler für das Protokoll\");\n"
        "  </script>\n"
        "</body>\n"
        "</html>";
    return page;
}

// The endless script blocks the parser, so the page never finishes loading and the render can end
// only from outside.
const std::string& XPCCheck::hangPage() {
    static const std::string page =
        "<!doctype html>\n<html lang=\"de\">\n<body>\n  <script>while (true) {}</script>\n</body>\n</html>";
    return page;
}

// The shared launcher's live service is stopped at the end of the run, so other pools of the
// process lose it as well.
int XPCCheck::run(const DiagnosticLog& log) { return run(log, RenderServiceLauncher::shared()); }

int XPCCheck::run(const DiagnosticLog& log, RenderServiceLauncher& launcher) {
    // The process ends with the check: its service goes with it, on every way out, so none is
    // left behind as an orphan.
    struct StopService {
        RenderServiceLauncher& launcher;
        // May block for the launcher's stop grace of 5 s; returns at once when no service is live.
        ~StopService() { launcher.stopService(); }
    } stopService{launcher};
    // Declared after the guard and so destroyed before it: the pool closes its connection first,
    // then the service is stopped.
    RemoteRenderPool pool(render::RenderPoolConfiguration(2, render::RenderBudget::defaultBudget(),
                                                          std::string(render::RenderPoolConfiguration::defaultUserAgent)),
                          gracePeriod, launcher);
    try {
        pool.warmUp();
    } catch (const std::exception& error) {
        // Without a service the later steps could only repeat this failure, so the run ends here
        // without a verdict.
        log("FEHLGESCHLAGEN: " + errorText(error));
        return 1;
    }

    Check check{log, {}};
    const std::int32_t own = static_cast<std::int32_t>(::getpid());
    log("Service-PID: " + std::to_string(pool.servicePID()) + ", eigene PID: " + std::to_string(own));
    if (pool.servicePID() < 1) check.failures.emplace_back("Der Service meldete keine PID — läuft er überhaupt?");
    if (pool.servicePID() == own) check.failures.emplace_back("Der Service läuft im App-Prozess; die Grenze fehlt");

    try {
        judgeProbe(check, pool.render(probePage(), std::nullopt, std::nullopt, {{"titel", "document.title"}}, 800, false));
    } catch (const std::exception& error) {
        check.failures.push_back(errorText(error));
        return check.finish();
    }

    const std::int32_t old = hangAndReap(check, pool);

    try {
        // The watchdog closed the pool's connection and the launcher dropped the killed service,
        // so this call connects anew and starts another process.
        const render::RenderResult again = pool.render(probePage(), std::nullopt, std::nullopt, {}, std::nullopt, false);
        // Read only after the render, since the pid stays 0 from the close until a new
        // connection's handshake.
        const std::int32_t now = pool.servicePID();
        log("Neue Service-PID: " + std::to_string(now));
        if (again.html.find("/erst-nach-js") == std::string::npos) {
            check.failures.emplace_back("Nach dem Abräumen rendert der Service nicht mehr richtig");
        }
        if (now == old) {
            check.failures.push_back("Nach dem Abräumen antwortet dieselbe PID " + std::to_string(old) +
                                     " — dann wurde nichts abgeräumt");
        }
        if (now <= 0) check.failures.emplace_back("Nach dem Abräumen kam keine neue PID");
    } catch (const std::exception& error) {
        check.failures.push_back(errorText(error));
        return check.finish();
    }

    // Asks the service to release the pool and waits up to 2 s; the process itself runs on until
    // the guard stops it. The early returns skip this step and leave the closing to the pool's
    // destructor.
    pool.shutdown();
    return check.finish();
}

}  // namespace pelmora::renderservice
