// The costs of one render slot in headless Chromium, side by side: creating a slot (context,
// page, configuration), rendering a small static page on a reused slot (p50/p95 of reset,
// load, race and snapshot), and reset() after a page that touched three origins. A reset
// dearer than the render itself would show here.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include <TesselRender/RenderPoolConfiguration.h>
#include <TesselRender/RenderSlot.h>

#include "common/BenchSupport.h"

using namespace tessel::render;

namespace {

// A small local web server on a port of its own, which makes each instance a separate origin. Its
// thread works through `this`, so the object has to stay where it was built.
struct Site {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    Site() {
        server.Get("/stil.css", [](const httplib::Request&, httplib::Response& res) { res.set_content("p{}", "text/css"); });
        server.Get("/app.js", [](const httplib::Request&, httplib::Response& res) {
            // A script runs in the origin of the page that includes it, so the item is stored
            // there and not under this server's origin.
            res.set_content("localStorage.setItem('k', 'v');", "application/javascript");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Site() {
        // stop() makes the listening call return; without it the join would never end.
        server.stop();
        thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
};

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts its own copy and takes one element without interpolating, cutting the index down: for 50
// values and p = 0.95, 46.55 becomes 46. The values must not be empty, since size() - 1 would wrap
// around.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main() {
    using clock = std::chrono::steady_clock;
    auto browser = ChromiumBrowser::launch();
    if (!browser->isOpen()) {
        std::fprintf(stderr, "render-slot-bench: %s\n", browser->closeReason().c_str());
        return 1;
    }
    const RenderBudget budget{ExactDuration::fromSeconds(30)};

    std::vector<double> creation;
    std::vector<std::unique_ptr<RenderSlot>> slots;
    // All five slots share the browser launched above, so its start is not part of these times.
    // They stay open to the end, though only the first one renders.
    for (int i = 0; i < 5; ++i) {
        const auto start = clock::now();
        slots.push_back(std::make_unique<RenderSlot>(browser, std::string(RenderPoolConfiguration::defaultUserAgent)));
        creation.push_back(ms(clock::now() - start));
    }
    RenderSlot& slot = *slots.front();

    const std::string page = "<!doctype html><html><head><title>Klein</title></head><body><h1>Hallo</h1>"
                             "<p>Ein kleiner statischer Text.</p><a href='/a'>a</a></body></html>";
    std::vector<double> renders;
    for (int i = 0; i < 60; ++i) {
        const auto start = clock::now();
        // The reset lies inside the measured time, so a render's figure includes clearing away the
        // page before it.
        slot.reset();
        slot.load(page, std::nullopt);
        slot.raceFinishedVersusBudget(budget);
        (void)slot.snapshot(ExactDuration{}, false);
        if (i >= 10) renders.push_back(ms(clock::now() - start));  // the first ones warm up
    }

    Site a, b, c;
    // Markup from the first site's base, a stylesheet from the second and a script from the third,
    // plus a cookie, give the reset something to clear.
    const std::string threeOrigins = "<!doctype html><link rel=stylesheet href='" + b.base() + "stil.css'><script src='" +
                                     c.base() + "app.js'></script><script>document.cookie='s=1';</script>";
    std::vector<double> resets;
    for (int i = 0; i < 20; ++i) {
        slot.reset();
        slot.load(threeOrigins, a.base());
        slot.raceFinishedVersusBudget(budget);
        (void)slot.snapshot(ExactDuration{}, false);
        // Only the reset after the loaded page is timed; the one opening the round is not.
        const auto start = clock::now();
        slot.reset();
        resets.push_back(ms(clock::now() - start));
    }

    std::printf("render-slot-bench (headless Chromium over the DevTools pipe)\n");
    std::printf("  slot creation          p50 %7.1f ms   goal <= 500 ms  %s\n", percentile(creation, 0.5),
                tessel::bench::verdict(percentile(creation, 0.5), 500));
    std::printf("  small page, reused     p50 %7.1f ms   p95 %7.1f ms   goal p50 <= 100 ms  %s\n",
                percentile(renders, 0.5), percentile(renders, 0.95),
                tessel::bench::verdict(percentile(renders, 0.5), 100));
    std::printf("  reset after 3 origins  p50 %7.1f ms   p95 %7.1f ms   goal below the render's p50  %s\n",
                percentile(resets, 0.5), percentile(resets, 0.95),
                tessel::bench::verdict(percentile(resets, 0.5), percentile(renders, 0.5)));
    return 0;
}
