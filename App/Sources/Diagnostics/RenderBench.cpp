/*
 * Measures rendering by feeding generated pages to a renderer from short-lived threads and
 * counting the links in what comes back. A single run picks one renderer, warms it up, measures
 * once, and reports speed and resident memory around the phases. A comparison warms up an
 * in-process pool and a remote one, measures them in turn each round and reduces the throughputs
 * to medians. Both ways share one measuring routine, which sees only the common renderer
 * interface. Renderers are shut down after the last measurement and before the summary is logged.
 */
#include <Diagnostics/RenderBench.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include <TesselCore/ProcessMetrics.h>
#include <TesselRender/RenderPool.h>

#include <RenderService/RemoteRenderPool.h>
#include <RenderService/RenderServiceLauncher.h>

namespace pelmora {

namespace render = tessel::render;
using renderservice::DiagnosticLog;

namespace {

// What one render thread hands back. A failed render carries 0 links and is counted only as
// failed, so it never lowers the average links per page.
struct Outcome {
    bool ok = false;
    std::int64_t links = 0;
};

// Runs on a render thread, where an escaping exception would end the process through
// std::terminate; hence the catch for everything. Building the page and counting its links happen
// here too, so both are part of the measured time.
Outcome renderPage(tessel::engine::PageRenderer& renderer, std::int64_t n) {
    try {
        return Outcome{true, RenderBench::countLinks(renderer.render(RenderBench::page(n), RenderBench::baseURL()).html)};
    } catch (...) {
        // Any error, a hung service ended by the watchdog included, is one failed render.
        return Outcome{false, 0};
    }
}

render::RenderPoolConfiguration configurationFor(std::int64_t poolSize) {
    return render::RenderPoolConfiguration(poolSize, render::RenderBudget::defaultBudget(),
                                           std::string(render::RenderPoolConfiguration::defaultUserAgent));
}

// Pads `label` with blanks to 25 characters (code points), so the value starts in the 26th.
std::string row(std::string_view label, std::string_view value) {
    std::size_t characters = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so an umlaut counts once. "
    // nach dem Aufwärmen:" has 22 bytes but 21 characters and gets 4 blanks.
    for (const char c : label) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    std::string line(label);
    // The comparison also guards the unsigned subtraction, which would wrap for a label longer
    // than 25 characters; such a label is followed directly by its value.
    if (characters < 25) line.append(25 - characters, ' ');
    line += value;
    return line;
}

// Counts successful pages only, though time spent on failed ones stays in the divisor: 190
// successes in 9.5 s give 20 pages per second.
double throughput(const RenderBench::Ergebnis& result) {
    return result.seconds > 0 ? static_cast<double>(result.succeeded) / result.seconds : 0.0;
}

// The integer division rounds down: 199 pages with 61 links and one with 60 give 12199 / 200 = 60.
// Without a success the result is 0, which avoids dividing by zero.
std::int64_t linksPerPage(const RenderBench::Ergebnis& result) {
    return result.succeeded > 0 ? result.linkSum / result.succeeded : 0;
}

}  // namespace

// The checks form one chain, so the first broken rule supplies the only rejection: with both
// --pages and --pool negative, just --pages is named. The round count is read and checked only
// when comparing. Zero pages or zero slots pass here; in a single run they lead to no successful
// page, which judge then fails.
RenderBench::ReadOptions RenderBench::readOptions(const CommandLine& commandLine) {
    ReadOptions read;
    Options& o = read.options;
    o.pages = commandLine.intArgument("--pages", 200);
    o.poolSize = commandLine.intArgument("--pool", 4);
    o.compare = commandLine.contains("--compare");
    o.servicePath = !o.compare && commandLine.contains("--xpc");
    if (o.compare) o.rounds = commandLine.intArgument("--rounds", 5);
    if (o.pages < 0) {
        read.rejection = "--pages darf nicht negativ sein (" + std::to_string(o.pages) + ")";
    } else if (o.poolSize < 0) {
        read.rejection = "--pool darf nicht negativ sein (" + std::to_string(o.poolSize) + ")";
    } else if (o.compare && o.rounds < 1) {
        read.rejection = "--rounds muss mindestens 1 sein (" + std::to_string(o.rounds) + ")";
    }
    return read;
}

// The number appears only in the title and heading, so every page costs its script the same 60
// list entries. The threshold in judge depends on that loop count; change both together.
std::string RenderBench::page(std::int64_t n) {
    const std::string number = std::to_string(n);
    return "<!doctype html><html lang=\"de\"><head><title>Seite " + number + "</title></head>\n<body><h1>Seite " +
           number +
           "</h1>\n<script>\n  var liste = document.createElement('ul');\n  for (var i = 0; i < 60; i++) {\n"
           "    var li = document.createElement('li');\n"
           "    li.innerHTML = '<a href=\"/seite/' + i + '\">Eintrag ' + i + '</a>';\n"
           "    liste.appendChild(li);\n  }\n  document.body.appendChild(liste);\n</script></body></html>";
}

const tessel::core::NormalizedURL& RenderBench::baseURL() {
    static const tessel::core::NormalizedURL base{"https", "render-bench.pelmora.invalid", std::nullopt, "/",
                                                  std::nullopt};
    return base;
}

std::int64_t RenderBench::countLinks(std::string_view html) {
    std::int64_t count = 0;
    // A plain text search, not a parse: the blank keeps tags such as "<article" out, and an anchor
    // without attributes is not counted. The search resumes 3 characters on, just behind the
    // match.
    for (std::size_t at = html.find("<a "); at != std::string_view::npos; at = html.find("<a ", at + 3)) ++count;
    return count;
}

// Takes its own copy, so sorting leaves the caller's list in round order. For 30, 10, 20, 40 the
// sorted middle index is 2 and the result (20 + 30) / 2 = 25.
double RenderBench::median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    if (values.size() % 2 == 1) return values[middle];
    return (values[middle - 1] + values[middle]) / 2;
}

// There is no explicit wait: leaving the function destroys the vector, and each jthread joins in
// its destructor. The threads can therefore hold a reference to the renderer, while the page
// number is copied because the loop moves on.
void RenderBench::warmUp(tessel::engine::PageRenderer& renderer, std::int64_t poolSize) {
    std::vector<std::jthread> renders;
    for (std::int64_t n = 0; n < poolSize; ++n) {
        renders.emplace_back([&renderer, n] { (void)renderPage(renderer, n); });  // warm-up results do not count
    }
}

// The calling thread alone starts renders and keeps the counters; render threads only append their
// outcome to the queue, which the mutex guards. With 5 pages and 2 slots, pages 0 and 1 start at
// once, the next three completions start pages 2, 3 and 4, and the last two start nothing.
RenderBench::Ergebnis RenderBench::measure(tessel::engine::PageRenderer& renderer, std::int64_t pages,
                                           std::int64_t poolSize) {
    std::mutex mutex;
    std::condition_variable finished;
    std::deque<Outcome> done;  // in completion order
    // Declared after the mutex, the condition variable and the queue, so it is destroyed first.
    // The threads are then joined while the objects they refer to still exist.
    std::vector<std::jthread> renders;
    std::int64_t next = 0;
    std::int64_t inFlight = 0;
    const auto start = [&] {
        const std::int64_t n = next++;
        ++inFlight;
        renders.emplace_back([&, n] {
            const Outcome outcome = renderPage(renderer, n);
            // The lock is taken after the render has ended; holding it any earlier would make the
            // renders run one after another.
            std::lock_guard lock(mutex);
            done.push_back(outcome);
            finished.notify_one();
        });
    };

    Ergebnis result;
    const double begin = tessel::core::continuousClockSeconds();
    while (next < std::min(pages, poolSize)) start();
    // Each started render delivers exactly one outcome, failed or not, so this count reaches zero
    // once all are collected. A render that delivered nothing would leave the loop waiting
    // forever.
    while (inFlight > 0) {
        Outcome outcome;
        {
            std::unique_lock lock(mutex);
            // The predicate covers spurious wake-ups and outcomes queued before the wait began,
            // whose notification nobody was waiting for.
            finished.wait(lock, [&] { return !done.empty(); });
            outcome = done.front();
            done.pop_front();
        }
        --inFlight;
        if (outcome.ok) {
            ++result.succeeded;
            result.linkSum += outcome.links;
        } else {
            ++result.failed;
        }
        // The finished render has already been taken off the count, so its replacement keeps the
        // number in flight within the pool size.
        if (next < pages) start();
    }
    result.seconds = tessel::core::continuousClockSeconds() - begin;
    return result;  // every render has ended; the threads join as `renders` goes
}

std::vector<std::string> RenderBench::reportLines(const Options& options, std::int64_t configuredPoolSize,
                                                  const Ergebnis& result, const Memory& memory) {
    using tessel::core::formatBytes;
    // Resident memory can shrink during warm-up; the comparison then yields 0 where the unsigned
    // subtraction would wrap to a huge value.
    const std::uint64_t grown = memory.afterWarmUp > memory.beforePool ? memory.afterWarmUp - memory.beforePool : 0;
    // At least 1, since the growth is divided by it below: growth of 240 MB over 4 slots reports
    // 60 MB each. The slot row prints the requested size, while this divisor comes from the pool
    // configuration.
    const auto slots = static_cast<std::uint64_t>(std::max<std::int64_t>(configuredPoolSize, 1));
    std::vector<std::string> lines{
        std::string("Weg: ") + (options.servicePath ? "über den Render-Service" : "im App-Prozess"),
        "Renderpool-Messung",
        row("  Pool-Slots:", std::to_string(options.poolSize)),
        row("  Seiten:", std::to_string(options.pages) + " (" + std::to_string(result.failed) + " fehlgeschlagen)"),
        row("  Durchsatz:", fmt::format("{:.1f} Seiten/s", throughput(result))),
        row("  Dauer:", fmt::format("{:.2f} s", result.seconds)),
        row("  Speicher vor dem Pool:", formatBytes(memory.beforePool)),
        row("  nach dem Aufwärmen:", formatBytes(memory.afterWarmUp)),
        row("  am Ende:", formatBytes(memory.atEnd)),
        row("  je Slot (Aufwärmen):", formatBytes(grown / slots)),
        row("  Links je Seite:", std::to_string(linksPerPage(result))),
        "",
        "  Die Chromium-Prozesse zählen hier NICHT mit — Chromium führt",
        "  den Seiteninhalt in eigenen Prozessen aus, und deren",
        "  Speicher steht nicht im Resident Set dieser App. Es sind",
        "  Kindprozesse des Browsers, zuzuordnen über ihre PPID.",
        "  Von aussen messen, während dieser Lauf läuft:",
        "    ps -Ao pid,ppid,rss,comm | grep chromium",
    };
    if (options.servicePath) {
        lines.emplace_back("  Beim Service-Weg misst „je Slot\" nichts: Die Browser-Seiten liegen im");
        lines.emplace_back("  Service-Prozess. Von aussen sichtbar über");
        lines.emplace_back("    ps -Ao pid,ppid,rss,comm | grep -e PelmoraRenderer -e chromium");
    }
    return lines;
}

int RenderBench::judge(const Ergebnis& result, const DiagnosticLog& log) {
    // A run without a single success fails even if nothing failed, as with zero pages. A page
    // whose script never ran holds just the one "<a " in its script text, far below 60.
    if (result.failed == 0 && result.succeeded > 0 && linksPerPage(result) >= 60) {
        log("OK");
        return 0;
    }
    log("FEHLGESCHLAGEN: " + std::to_string(result.failed) + " Fehlschläge, " + std::to_string(linksPerPage(result)) +
        " Links je Seite (erwartet ≥ 60)");
    return 1;
}

std::vector<std::string> RenderBench::comparisonLines(const Options& options, const std::vector<double>& inProcess,
                                                      const std::vector<double>& service) {
    const double inProcessMedian = median(inProcess);
    const double serviceMedian = median(service);
    double lostPercent = 0;
    double extraMs = 0;
    // Medians of 50 and 40 pages per second give (1 - 40 / 50) * 100 = 20 % lost and 1000 / 40 -
    // 1000 / 50 = 5 ms more per page. A zero median would be a divisor, so the figures needing it
    // stay 0. Both turn negative when the service is faster.
    if (inProcessMedian != 0) {
        lostPercent = (1 - serviceMedian / inProcessMedian) * 100;
        if (serviceMedian != 0) extraMs = 1000 / serviceMedian - 1000 / inProcessMedian;
    }
    return {
        "",
        "Vergleich über " + std::to_string(options.rounds) + " Runden zu je " + std::to_string(options.pages) +
            " Seiten, " + std::to_string(options.poolSize) + " Slots",
        fmt::format("  im App-Prozess:      {:.0f} Seiten/s (Median)", inProcessMedian),
        fmt::format("  über den Service:    {:.0f} Seiten/s (Median)", serviceMedian),
        fmt::format("  Kosten der Grenze:   {:.1f}% Durchsatz, {:.2f} ms je Seite", lostPercent, extraMs),
    };
}

int RenderBench::run(const CommandLine& commandLine, const DiagnosticLog& log) {
    const ReadOptions read = readOptions(commandLine);
    if (read.rejection) {
        log("FEHLGESCHLAGEN: " + *read.rejection);
        return 1;
    }
    const Options& options = read.options;
    if (options.compare) return runComparison(options, log);

    Memory memory;
    // Must be read before either kind of pool is created, because the report takes it as the
    // baseline for the growth per slot.
    memory.beforePool = tessel::core::ProcessMetrics::residentBytes();
    const render::RenderPoolConfiguration configuration = configurationFor(options.poolSize);
    std::shared_ptr<render::RenderPool> pool;
    std::unique_ptr<renderservice::RemoteRenderPool> remote;
    // Does not own anything: it points into whichever of the two owners above was filled, and is
    // used only before their shutdown.
    tessel::engine::PageRenderer* renderer = nullptr;
    if (options.servicePath) {
        remote = std::make_unique<renderservice::RemoteRenderPool>(configuration,
                                                                   renderservice::RemoteRenderPool::standardGracePeriod);
        renderer = remote.get();
    } else {
        pool = render::RenderPool::create(configuration);
        renderer = pool.get();
    }

    warmUp(*renderer, options.poolSize);
    memory.afterWarmUp = tessel::core::ProcessMetrics::residentBytes();
    const Ergebnis result = measure(*renderer, options.pages, options.poolSize);
    memory.atEnd = tessel::core::ProcessMetrics::residentBytes();
    // No render is running any more, since measuring joins its threads before it returns. The
    // remote pool is closed first and the service behind it stopped afterwards.
    if (remote) {
        remote->shutdown();
        renderservice::RenderServiceLauncher::shared().stopService();  // none outlives the process
    }
    if (pool) pool->shutdown();

    for (const std::string& line : reportLines(options, configuration.poolSize, result, memory)) log(line);
    return judge(result, log);
}

int RenderBench::runComparison(const Options& options, const DiagnosticLog& log) {
    const render::RenderPoolConfiguration configuration = configurationFor(options.poolSize);
    const std::shared_ptr<render::RenderPool> pool = render::RenderPool::create(configuration);
    renderservice::RemoteRenderPool remote(configuration, renderservice::RemoteRenderPool::standardGracePeriod);

    // Both pools are warmed up before the first round, so neither way pays its start-up cost
    // inside a measurement.
    warmUp(*pool, options.poolSize);
    warmUp(remote, options.poolSize);
    std::vector<double> inProcess;
    std::vector<double> service;
    std::int64_t failures = 0;
    for (std::int64_t round = 1; round <= options.rounds; ++round) {
        // The two ways run one after the other within each round, never together, so they do not
        // compete and a slow change in machine load touches both.
        const Ergebnis local = measure(*pool, options.pages, options.poolSize);
        const Ergebnis across = measure(remote, options.pages, options.poolSize);
        inProcess.push_back(throughput(local));
        service.push_back(throughput(across));
        // Only failed renders from the measured rounds decide the exit status here; the
        // throughputs and link counts do not.
        failures += local.failed + across.failed;
        log(fmt::format("  Runde {}: im Prozess {:.0f}/s, über die Grenze {:.0f}/s", round, inProcess.back(),
                        service.back()));
    }
    pool->shutdown();
    remote.shutdown();
    renderservice::RenderServiceLauncher::shared().stopService();  // none outlives the process

    for (const std::string& line : comparisonLines(options, inProcess, service)) log(line);
    if (failures == 0) {
        log("OK");
        return 0;
    }
    log("FEHLGESCHLAGEN: " + std::to_string(failures) + " Fehlschläge im Vergleich");
    return 1;
}

}  // namespace pelmora
