// RenderBench: the "--render-bench" mode. Measures how fast pages whose links exist only after
// their script ran are rendered, and what resident memory rendering costs, in an in-process pool
// or through the rendering service ("--xpc"); "--compare" measures both in alternation over
// several rounds and reports what the process boundary costs. Doubles as a check: the verdict
// decides the exit status.
//
// Blocking; the mode's entry runs it on a worker thread and ends the process with the status it
// returns. Renders run on threads of their own, never more at a time than the pool size; pool
// creation and warm-up stay outside the measured time. Figures with decimals are formatted
// independently of the process locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselEngine/PageRenderer.h>

#include <PelmoraApp.h>
#include <RenderService/DiagnosticLog.h>

namespace pelmora {

struct RenderBench {
    struct Options {
        std::int64_t pages = 200;
        std::int64_t poolSize = 4;
        std::int64_t rounds = 5;
        bool servicePath = false;  // "--xpc"
        bool compare = false;      // "--compare"; "--xpc" is then ignored
    };

    // The options of `commandLine`; a missing or unreadable value gives the default. A negative
    // page count or pool size, or (when comparing) fewer than one round, is rejected: the text
    // of the one failure line, naming the switch.
    struct ReadOptions {
        Options options;
        std::optional<std::string> rejection;
    };
    static ReadOptions readOptions(const CommandLine& commandLine);

    // One measurement.
    struct Ergebnis {
        std::int64_t succeeded = 0;
        std::int64_t failed = 0;
        std::int64_t linkSum = 0;
        double seconds = 0;
    };

    struct Memory {
        std::uint64_t beforePool = 0;
        std::uint64_t afterWarmUp = 0;
        std::uint64_t atEnd = 0;
    };

    // Page n: no link in the raw page; its script adds a list of 60 links.
    static std::string page(std::int64_t n);
    // https://render-bench.pelmora.invalid/ — never resolves; the pool answers it itself.
    static const tessel::core::NormalizedURL& baseURL();
    // Occurrences of "<a " (the page's own script holds one, so a full page counts 61).
    static std::int64_t countLinks(std::string_view html);
    // 0 for an empty list; an even count gives the mean of the two middle values.
    static double median(std::vector<double> values);

    // Renders pages 0 to poolSize - 1 at once and waits for all; results and errors are ignored.
    static void warmUp(tessel::engine::PageRenderer& renderer, std::int64_t poolSize);
    // Renders pages 0 to pages - 1 with at most poolSize in flight, refilling in completion
    // order; the time covers only these renders.
    static Ergebnis measure(tessel::engine::PageRenderer& renderer, std::int64_t pages, std::int64_t poolSize);

    // The report of a single run (21 lines on the service path, else 18); every value starts in
    // the 26th character of its line.
    static std::vector<std::string> reportLines(const Options& options, std::int64_t configuredPoolSize,
                                                const Ergebnis& result, const Memory& memory);
    // "OK" and 0, or the failure line and 1.
    static int judge(const Ergebnis& result, const renderservice::DiagnosticLog& log);

    // The summary after the rounds of a comparison: the empty line, the heading, both medians
    // and the cost of the boundary.
    static std::vector<std::string> comparisonLines(const Options& options, const std::vector<double>& inProcess,
                                                    const std::vector<double>& service);

    // The whole mode. Returns the exit status.
    static int run(const CommandLine& commandLine, const renderservice::DiagnosticLog& log);
    static int runComparison(const Options& options, const renderservice::DiagnosticLog& log);
};

}  // namespace pelmora
