// Sitemap discovery through the real libcurl transport against a loopback server: a compressed
// transfer is undone by the transport, a compressed file is not a sitemap, a redirect is a
// failure and an oversized document ends at the 8 MiB cap.
#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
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

TEST(SitemapLoopback, EndlessIndexesEndWithTheBoundedNumberOfFetches) {
    // /chain/x.xml names one further index, /wide/x.xml a hundred: neither ever lists a page.
    net::test::LoopbackServer server;
    std::atomic<int> requests{0};
    auto indexOf = [](const std::string& folder, const std::string& name, int children) {
        std::string xml = "<sitemapindex>";
        for (int i = 0; i < children; ++i) xml += "<sitemap><loc>/" + folder + "/" + name + "-" + std::to_string(i) + ".xml</loc></sitemap>";
        return xml + "</sitemapindex>";
    };
    server.server().Get(R"(/chain/(.+)\.xml)", [&](const httplib::Request& req, httplib::Response& res) {
        ++requests;
        res.set_content(indexOf("chain", req.matches[1], 1), "application/xml");
    });
    server.server().Get(R"(/wide/(.+)\.xml)", [&](const httplib::Request& req, httplib::Response& res) {
        ++requests;
        res.set_content(indexOf("wide", req.matches[1], 100), "application/xml");
    });
    server.start();
    net::URLSessionTransport transport(net::URLSessionTransport::defaultUserAgent, 2, 30.0, true,
                                       net::HTTPAuthentication{});

    // A chain ends at the depth limit: the top-level index and five nested ones are fetched,
    // the sixth reference is one invalid entry.
    SitemapBudget budget = SitemapBudget::of(SitemapCrawl::crawlDocumentLimit, SitemapCrawl::crawlSkippedListLimit);
    SitemapBounds bounds;
    bounds.budget = &budget;
    auto chain = SitemapCrawl::resolve({server.url("/chain/a.xml")}, transport, {}, core::NormalizationPolicy::crawl(),
                                       SitemapCrawl::crawlIndexDepth, bounds);
    EXPECT_EQ(requests.load(), SitemapCrawl::crawlIndexDepth + 1);
    EXPECT_TRUE(chain.entries.empty());
    ASSERT_EQ(chain.invalid.size(), 1u);
    EXPECT_EQ(chain.invalid[0].reason, "Sitemap-Index zu tief verschachtelt (Limit 5)");

    // A wide tree ends at the crawl's total of documents (a small total here; the crawl's own
    // is the same code with 2,000), the chain's six included; skipped references beyond the
    // listed number are counted.
    SitemapBudget small = SitemapBudget::of(40, 500);
    small.documentsLeft -= 6;
    bounds.budget = &small;
    requests = 0;
    auto wide = SitemapCrawl::resolve({server.url("/wide/a.xml")}, transport, {}, core::NormalizationPolicy::crawl(),
                                      SitemapCrawl::crawlIndexDepth, bounds);
    EXPECT_EQ(requests.load(), 40 - 6);
    EXPECT_EQ(small.documentsLeft, 0);
    EXPECT_TRUE(wide.entries.empty());
    ASSERT_EQ(wide.invalid.size(), 500u);
    EXPECT_EQ(wide.invalid[0].reason, "nicht abgerufen: mehr als 40 Sitemap-Dokumente in diesem Crawl");
    EXPECT_EQ(small.skippedUnlisted, 34 * 100 - 33 - 500);
}

}  // namespace
}  // namespace tessel::engine
