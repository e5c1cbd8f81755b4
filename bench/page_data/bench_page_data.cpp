// Per-page outside data:
// - reading a synthetic 5 MiB page-speed answer, built whole and with the unread members
//   dropped while parsing: CPU time and the peak resident memory of a process that does only
//   that (each variant runs in a child process of its own, so one peak does not hide the other);
// - the green-hosting check of 100 hosts against a loopback fake of the greencheck service with
//   the window's limiter of 30 requests per 60 s on a simulated clock: simulated seconds beside
//   the 180 s the budget allows (30 hosts at 0, 60, 120 s and the last 10 at 180 s).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <TesselCore/JSONFields.h>
#include <TesselIntegrations/GreenHost.h>
#include <TesselIntegrations/PageSpeedInsightsClient.h>
#include <TesselIntegrations/RateLimiter.h>
#include <TesselNet/Clock.h>
#include <TesselNet/HTTPAuthentication.h>
#include <TesselNet/URLSessionTransport.h>

#include "common/BenchSupport.h"

namespace {

using namespace std::chrono_literals;
namespace integrations = tessel::integrations;
namespace net = tessel::net;

// An answer shaped like the service's: field data, and audits of which most carry long
// detail tables, plus screenshot data, the bulk of a real answer that the client never reads.
std::string syntheticAnswer(std::size_t targetBytes) {
    // The seed is a constant, so separate runs of the benchmark parse the same answer and their
    // figures can be compared.
    tessel::bench::Random random{0x5eed};
    std::string out = R"({"kind":"pagespeedonline#result","id":"https://example.test/","loadingExperience":{)"
                      R"("metrics":{"LARGEST_CONTENTFUL_PAINT_MS":{"percentile":2300,"category":"FAST"},)"
                      R"("CUMULATIVE_LAYOUT_SHIFT_SCORE":{"percentile":12,"category":"AVERAGE"},)"
                      R"("INTERACTION_TO_NEXT_PAINT":{"percentile":180,"category":"FAST"}},)"
                      R"("overall_category":"AVERAGE"},"lighthouseResult":{"requestedUrl":"https://example.test/",)"
                      R"("audits":{)";
    // This first audit is written without a leading comma, which lets each audit added by the loop
    // below begin with one.
    std::string screenshot = R"("final-screenshot":{"title":"Final Screenshot","score":null,"details":{)"
                             R"("type":"screenshot","data":"data:image/jpeg;base64,)";
    // Half a mebibyte in a single string value, about a tenth of the 5 MiB answer. The letter A is
    // a valid base64 character and needs no escaping in JSON.
    screenshot.append(512 * 1024, 'A');
    screenshot += R"("}})";
    out += screenshot;
    int audit = 0;
    // The size is tested only before an audit is added, so the answer ends somewhat above the
    // target, by at most one audit and the closing braces. A target smaller than the screenshot
    // leaves that as the sole audit.
    while (out.size() < targetBytes) {
        const bool opportunity = random.chance(40);
        // The number after "0." is appended without padding: 7 gives 0.7 and 70 gives 0.70, both
        // valid JSON numbers.
        out += ",\"audit-" + std::to_string(audit++) +
               "\":{\"title\":\"Audit title\",\"description\":\"What it "
               "means and how to fix it.\",\"score\":0." +
               std::to_string(random.below(100)) + ",\"numericValue\":" + std::to_string(random.below(5000)) +
               ",\"displayValue\":\"1,2 s\",\"details\":{"
               "\"type\":\"" +
               (opportunity ? "opportunity" : "table") +
               "\",\"overallSavingsMs\":" + std::to_string(random.below(3000)) +
               ",\"headings\":[{\"key\":\"url\",\"valueType\":\"url\"}],\"items\":[";
        const std::uint32_t items = 20 + random.below(60);
        for (std::uint32_t i = 0; i < items; ++i) {
            if (i > 0) out += ',';
            out += "{\"url\":\"https://cdn.example.test/assets/" + std::to_string(random.next() % 1000000) +
                   ".js\",\"totalBytes\":" + std::to_string(random.below(900000)) +
                   ",\"wastedBytes\":" + std::to_string(random.below(400000)) + ",\"wastedPercent\":42.5}";
        }
        // Closes the items array, the details object and the audit.
        out += "]}}";
    }
    // Closes audits, lighthouseResult and the outermost object. The text must stay balanced,
    // because it is parsed as a complete JSON document.
    out += "}}}";
    return out;
}

// Travels through the pipe as raw bytes, so it must stay trivially copyable. A string or vector
// member would arrive as a pointer that means something only in the child.
struct DecodeFigures {
    double cpuMs = 0;
    std::size_t opportunities = 0;
};

// Runs `work` in a child process; its CPU time comes back through a pipe, its peak resident
// memory from wait4().
template <class Work>
std::pair<DecodeFigures, double> inChild(Work work) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    // The child starts with a copy of the parent's memory, so `work` can read what it captured by
    // reference, such as the answer, without any transfer.
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const DecodeFigures figures = work();
        // The few bytes of the struct fit the pipe's buffer, so a single write delivers them whole
        // and does not wait for the reader.
        if (write(fds[1], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) _exit(1);
        // Leaves without running exit handlers or flushing the stdio buffers inherited from the
        // parent, whose pending text would otherwise be printed twice.
        _exit(0);
    }
    // The parent has to give up its own write end. While that stayed open, a child that ended
    // without writing would leave the read below waiting forever; now the read returns 0 and the
    // process aborts.
    close(fds[1]);
    DecodeFigures figures;
    if (read(fds[0], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) std::abort();
    close(fds[0]);
    int status = 0;
    rusage usage{};
    // Reports the usage of this one child. getrusage with RUSAGE_CHILDREN would give the largest
    // peak of all children reaped so far, and a smaller later one would disappear behind it.
    wait4(child, &status, 0, &usage);
    // Linux gives ru_maxrss in KiB, so 51200 becomes 50.0 MiB.
    return {figures, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

void pageSpeedDecoding() {
    // Built before any fork, so each of the three children inherits the same text and its memory
    // is part of all three peaks.
    const std::string answer = syntheticAnswer(5 * 1024 * 1024);
    // Returns the work for one variant. The flag is captured by value because the parameter is
    // gone once this lambda returns; the answer outlives both lambdas and is captured by
    // reference.
    const auto decode = [&answer](bool dropUnread) {
        return [&answer, dropUnread] {
            DecodeFigures figures;
            integrations::PageSpeedResult result;
            figures.cpuMs = tessel::bench::bestMs(
                [&] {
                    // The tree lives for one pass only. Freeing it is part of the measured time,
                    // and no two trees exist at once to raise the peak.
                    const nlohmann::json tree =
                        dropUnread
                            ? tessel::core::parseUserJSON(answer, integrations::PageSpeedInsightsClient::answerShape())
                            : tessel::core::parseUserJSON(answer);
                    result = integrations::PageSpeedInsightsClient::result("https://example.test/", tree);
                },
                3);
            figures.opportunities = result.opportunities.size();
            return figures;
        };
    };
    // An empty work function gives the baseline: the peak of a process that holds the answer but
    // parses nothing.
    const auto [nothing, baseRSS] = inChild([] { return DecodeFigures{}; });
    const auto [whole, wholeRSS] = inChild(decode(false));
    const auto [dropped, droppedRSS] = inChild(decode(true));
    // Equal counts show that leaving members out of the tree cost the client no opportunity.
    if (whole.opportunities != dropped.opportunities) {
        std::printf("FEHLER: the two readings disagree (%zu and %zu opportunities)\n", whole.opportunities,
                    dropped.opportunities);
    }
    std::printf("page-speed answer of %.1f MiB, %zu opportunities (process with the answer alone: %.1f MiB peak)\n",
                static_cast<double>(answer.size()) / (1024.0 * 1024.0), dropped.opportunities, baseRSS);
    std::printf("  whole tree:          %7.1f ms CPU, %6.1f MiB peak RSS\n", whole.cpuMs, wholeRSS);
    // The goal is relative: the peak just measured for the whole tree serves as the limit for the
    // reduced one.
    std::printf("  unread parts dropped: %6.1f ms CPU, %6.1f MiB peak RSS (goal: below the whole tree's %.1f MiB) %s\n",
                dropped.cpuMs, droppedRSS, wholeRSS, tessel::bench::verdict(droppedRSS, wholeRSS));
}

void greenCheckPacing() {
    httplib::Server server;
    // The pattern accepts any host and the reply is green each time, so the count printed at the
    // end should be 100.
    server.Get(R"(/api/v3/greencheck/(.*))", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"green":true,"url":"host"})", "application/json");
    });
    // The port is chosen by the system and known before the thread starts, so the client can be
    // given its address right away.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });

    auto clock = std::make_shared<net::ManualClock>();
    clock->setAutoAdvance(true);
    // The same clock object is passed for both clock arguments, so time that passes through one is
    // seen through the other.
    auto limiter = std::make_shared<integrations::RateLimiter>(
        integrations::RateLimiter::Configuration{30, std::chrono::seconds(60)}, clock, clock);
    auto transport = std::make_shared<net::URLSessionTransport>(net::URLSessionTransport::defaultUserAgent, 8, 5.0,
                                                                true, net::HTTPAuthentication{});
    integrations::GreenWebFoundationClient client(
        transport, limiter,
        {tessel::core::NormalizedURL{"http", "127.0.0.1", port, "/api/v3/greencheck", std::nullopt}});
    std::vector<std::string> hosts;
    for (int i = 0; i < 100; ++i) hosts.push_back("host-" + std::to_string(i) + ".test");

    // Two starting points: this one on the simulated clock the limiter uses, the next on the real
    // clock, which shows what the check itself costs.
    const net::Instant start = clock->now();
    const auto wallStart = tessel::bench::Clock::now();
    const integrations::GreenHostResults results = integrations::checkGreenHosts(hosts, client);
    const double wallMs = tessel::bench::seconds(wallStart) * 1e3;
    const double simulated = std::chrono::duration<double>(clock->now() - start).count();
    std::size_t green = 0;
    for (const auto& [host, status] : results) green += status == tessel::core::GreenHostStatus::green ? 1 : 0;
    // The exact comparison with 180.0 works because simulated time has no jitter and whole seconds
    // convert to double exactly.
    std::printf(
        "green check of 100 hosts, 30 per 60 s: %.0f s simulated (expected: 180 s) %s, %zu green, %.0f ms wall\n",
        simulated, simulated == 180.0 ? "ok" : "MISSES", green, wallMs);

    // The serving thread stays in listen_after_bind until the server is stopped, so joining first
    // would never return.
    server.stop();
    serving.join();
}

}  // namespace

int main() {
    // Runs first because it forks: the process has not yet started the server thread, and a fork
    // copies only the calling thread.
    pageSpeedDecoding();
    greenCheckPacing();
    return 0;
}
