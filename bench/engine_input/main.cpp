// Sitemap reading speed: a 50,000-URL sitemap of about 5 MB through InputSource::parseSitemap
// (expat, loc texts kept, every URL normalised), beside the goal of 100 ms and beside expat
// alone over the same bytes with empty handlers. Best of several rounds, so the figure is the
// work itself and not a cold cache.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <expat.h>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselEngine/InputSource.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string makeSitemap(int count) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (int i = 0; i < count; ++i) {
        xml += "<url><loc>https://www.shop.example/kategorie-";
        xml += std::to_string(i % 97);
        xml += "/produkt-";
        xml += std::to_string(i);
        xml += "?farbe=blau</loc><lastmod>2026-11-";
        xml += std::to_string(10 + i % 19);
        xml += "</lastmod></url>\n";
    }
    xml += "</urlset>\n";
    return xml;
}

void XMLCALL noStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL noEnd(void*, const XML_Char*) {}
void XMLCALL noText(void*, const XML_Char*, int) {}

bool expatAlone(const std::string& xml) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, noStart, noEnd);
    XML_SetCharacterDataHandler(parser, noText);
    bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

template <class F>
double bestMS(int rounds, F&& work) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main() {
    const std::string xml = makeSitemap(50'000);
    const auto& policy = tessel::core::NormalizationPolicy::crawl();
    std::size_t entries = 0;
    double parse = bestMS(7, [&] {
        auto result = tessel::engine::InputSource::parseSitemap(xml, policy);
        entries = result.entries.size();
    });
    bool ok = true;
    double raw = bestMS(7, [&] { ok = expatAlone(xml) && ok; });
    if (entries != 50'000 || !ok) {
        std::fprintf(stderr, "unexpected result: %zu entries, expat %s\n", entries, ok ? "ok" : "failed");
        return 1;
    }
    std::printf("sitemap of 50000 URLs (%.2f MB): parseSitemap %.1f ms | goal <= 100 ms -> %s | expat alone, "
                "empty handlers: %.1f ms (parseSitemap = %.1fx)\n",
                static_cast<double>(xml.size()) / 1e6, parse, parse <= 100.0 ? "met" : "MISSED", raw, parse / raw);
    return 0;
}
