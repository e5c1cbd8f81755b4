// Sitemap discovery through the real libcurl transport against a loopback server: a compressed
// transfer is undone by the transport, a compressed file is not a sitemap, a redirect is a
// failure and an oversized document ends at the 8 MiB cap.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselEngine/SitemapCrawl.h>
#include <TesselNet/URLSessionTransport.h>

#include "../TesselNetTests/Support.h"
#include "InputPrinting.h"

namespace tessel::engine {
namespace {

std::string gzipped(const std::string& input) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, input.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

TEST(SitemapLoopback, DiscoveryThroughTheRealTransport) {
    net::test::LoopbackServer server;
    const std::string part = "<urlset><url><loc>https://a.example/1</loc></url><url><loc>https://a.example/2</loc></url></urlset>";
    server.server().Get("/index.xml", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(gzipped("<sitemapindex><sitemap><loc>part.xml</loc></sitemap>"
                                "<sitemap><loc>/moved.xml</loc></sitemap><sitemap><loc>/file.xml.gz</loc></sitemap>"
                                "<sitemap><loc>/huge.xml</loc></sitemap></sitemapindex>"),
                        "application/xml");
    });
    server.server().Get("/part.xml", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(part, "application/xml");
    });
    server.server().Get("/moved.xml", [](const httplib::Request&, httplib::Response& res) {
        res.status = 301;
        res.set_header("Location", "/part.xml");
    });
    server.server().Get("/file.xml.gz", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(gzipped(part), "application/gzip");
    });
    server.server().Get("/huge.xml", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(9 * 1024 * 1024, ' '), "application/xml");
    });
    server.start();

    net::URLSessionTransport transport(net::URLSessionTransport::defaultUserAgent, 2, 30.0, true,
                                       net::HTTPAuthentication{});
    auto result = SitemapCrawl::resolve({server.url("/index.xml")}, transport, {},
                                        core::NormalizationPolicy::crawl(), SitemapCrawl::crawlIndexDepth);
    ASSERT_EQ(result.entries.size(), 2u);
    EXPECT_EQ(result.entries[1].url.absoluteString(), "https://a.example/2");
    const std::string moved = server.url("/moved.xml").absoluteString();
    EXPECT_EQ(result.invalid,
              (std::vector<InputSource::InvalidEntry>{
                  {0, "/moved.xml", "Abruf fehlgeschlagen: other(\"Status 301 für " + moved + "\")"},
                  {0, "/file.xml.gz", "kein gültiges Sitemap-Dokument"},
                  {0, "/huge.xml", "Abruf fehlgeschlagen: tooManyBytes"},
              }));
}

}  // namespace
}  // namespace tessel::engine
