// Encoding and decoding one large render response (2 MB of HTML, 5,000 subresources, 1,000
// console errors, a 1 MB PNG) as a binary property list, beside a plain copy of the same bytes.
// The goal: the wire costs a small multiple of copying its bytes, far below a render's time.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <TesselRender/RenderWire.h>

#include "common/BenchSupport.h"

using namespace tessel::render;
namespace wire = tessel::render::RenderWire;

namespace {

RenderResult bigResult() {
    tessel::bench::Random random{0x5EED};
    RenderResult r;
    r.html.reserve(2'000'000);
    while (r.html.size() < 2'000'000) r.html += "<p class=\"absatz\">Gr\u00fc\u00dfe aus dem gerenderten Text</p>\n";
    r.finalURL = "https://www.example.com/seite";
    r.duration = ExactDuration::fromMilliseconds(1234);
    for (int i = 0; i < 5000; ++i) {
        r.subresources.push_back({"https://cdn.example.com/asset/" + std::to_string(i) + ".js", "script",
                                  static_cast<std::int64_t>(random.below(100000)), random.below(5000) / 7.0});
    }
    for (int i = 0; i < 1000; ++i) {
        r.consoleErrors.push_back({JavaScriptErrorSource::uncaughtException, "TypeError: x is undefined " + std::to_string(i),
                                   "https://cdn.example.com/app.js", i, 17});
    }
    r.snippetResults = {{"titel", "Seite", std::nullopt}};
    r.screenshotPNG = std::vector<std::uint8_t>(1'000'000);
    for (auto& b : *r.screenshotPNG) b = static_cast<std::uint8_t>(random.next());
    return r;
}

}  // namespace

int main() {
    const wire::Response response = wire::Response::from(bigResult());
    wire::Bytes encoded;
    const double encodeMs = tessel::bench::bestMs([&] { encoded = wire::encode(response); }, 5);
    std::size_t subresources = 0;
    const double decodeMs =
        tessel::bench::bestMs([&] { subresources = wire::decodeResponse(encoded).subresources.size(); }, 5);
    std::vector<std::uint8_t> copy;
    const double copyMs = tessel::bench::bestMs(
        [&] {
            copy.assign(encoded.begin(), encoded.end());
            if (copy.size() != encoded.size()) std::abort();
        },
        5);

    std::printf("render-wire-bench: response of %.2f MB (%zu subresources)\n", encoded.size() / 1e6, subresources);
    std::printf("  encode  %8.2f ms   goal <= 100 ms  %s\n", encodeMs, tessel::bench::verdict(encodeMs, 100));
    std::printf("  decode  %8.2f ms   goal <= 100 ms  %s\n", decodeMs, tessel::bench::verdict(decodeMs, 100));
    std::printf("  copy    %8.2f ms   (plain copy of the same bytes)\n", copyMs);
    return 0;
}
