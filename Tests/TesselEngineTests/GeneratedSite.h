// A deterministic web site for crawl tests and the crawl benchmark: its pages are computed from
// their path, so any size costs no memory, and the same answers are served over loopback HTTP
// (GeneratedSiteServer) or straight to the engine by a transport without sockets
// (GeneratedSiteTransport).
//
// Layout for `pages` = N (at least 8):
//   "/"                 page 0; "/p/<i>.html" page i for 1 <= i < N
//   page i links (anchors, in this order) to pages 3i+1, 3i+2, 3i+3 below N and, for i > 0, to "/"
//   page 0 also links to "/r/new" (301 to page N-1, crawled later), "/missing/0" (404),
//          "/private/0.html" (robots disallowed), "/dup.html" and "http://localhost:<port>/p/1.html"
//          (the other loopback host, outside the crawl)
//   page 1 also links to "/r/home" (301 to "/") and "/private/1.html"
//   "/dup.html"         a copy of page 2 whose canonical names "/p/<N-2>.html"; links to "/"
//   "/orphan.html"      linked from nowhere; listed in "/sitemap.xml" only
//   "/private/..."      pages that would link on, never to be fetched under robots rules
//   "/robots.txt"       disallows "/private/"; optional crawl delay and Sitemap line
//   "/sitemap.xml"      "/", "/orphan.html" and "/p/1.html"
//   "/login"            GET: a form with a hidden "token"; POST with user "crawler", password
//                       "secret" and the token: 303 to "/" with a session cookie, else 401
//   anything else       404 without links
// Pages carry no assets, so every link is an anchor (or the one canonical).
//
// The realistic profile (SiteProfile::realistic) weighs and links like a shop's product pages
// instead, for throughput and memory measurements: "/" and "/p/<i>.html" as above, but each page
// is about 25 KB with varied prose, a meta description, JSON-LD, two hreflang alternates and six
// images ("/img/<k>.jpg", 200 distinct ones), and about 58 anchors: its three children and "/",
// a navigation of 40 category pages, 12 related pages spread over the site and two footer links.
// Robots.txt and the sitemap are as above; there are no redirects, duplicates, private pages or
// foreign links, so the site can be written to disk and served by any web server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselNet/HTTP.h>

namespace httplib {
class Server;
}

namespace tessel::engine::test {

enum class SiteProfile { small, realistic };

struct SiteOptions {
    int pages = 300;
    SiteProfile profile = SiteProfile::small;
    bool robotsTxt = true;                  // false: "/robots.txt" is a 404
    std::optional<double> crawlDelay;       // "Crawl-delay:" seconds in robots.txt
    bool announcesSitemap = false;          // "Sitemap:" line in robots.txt
    bool keepsRequestLog = true;            // false: requests are counted, not kept (benchmarks)
};

// One answer of the site, independent of the transport that carries it.
struct SiteResponse {
    int status = 200;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
};

// The request as the site sees it. `host` is the Host header's host name (without port).
struct SiteRequest {
    std::string method = "GET";
    std::string host;
    std::string path;
    std::optional<std::string> query;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
};

class GeneratedSite {
public:
    static constexpr const char* sessionCookie = "session=s3cr3t";
    static constexpr const char* loginUser = "crawler";
    static constexpr const char* loginPassword = "secret";

    // What a page is, for tests that compute the expected crawl.
    struct Page {
        int status = 200;
        std::vector<std::string> links;          // hrefs in page order (absolute paths or URLs)
        std::optional<std::string> canonical;    // href as written
        std::optional<std::string> location;     // redirect target as written
    };

    GeneratedSite(SiteOptions options, int port);

    const SiteOptions& options() const noexcept { return options_; }
    int port() const noexcept { return port_; }

    // The page at `path` of the crawled host ("/robots.txt", "/sitemap.xml" and "/login" are no
    // pages); unknown paths give a 404 page without links.
    Page page(std::string_view path) const;
    SiteResponse respond(const SiteRequest& request) const;

    // Absolute URL on the crawled host (127.0.0.1) or on the other one ("localhost").
    std::string address(std::string_view path, std::string_view host = "127.0.0.1") const;
    core::NormalizedURL url(std::string_view path, std::string_view host = "127.0.0.1") const;

    std::string robotsTxt() const;
    std::string sitemapXML(std::string_view host = "127.0.0.1") const;
    std::string pagePath(int index) const;
    // Image paths of the realistic profile, each served as a small JPEG-typed body.
    static std::string imagePath(int index);
    static constexpr int realisticImageCount = 200;

private:
    std::string pageHTML(const Page& page, std::string_view title) const;
    std::string realisticPageHTML(int index, const Page& page) const;

    SiteOptions options_;
    int port_;
};

// The generated site on 127.0.0.1 with an ephemeral port, served by cpp-httplib. Every request
// is logged with its headers; requests can be held (kept waiting before they are answered)
// until released.
class GeneratedSiteServer {
public:
    explicit GeneratedSiteServer(SiteOptions options = {});
    ~GeneratedSiteServer();
    GeneratedSiteServer(const GeneratedSiteServer&) = delete;
    GeneratedSiteServer& operator=(const GeneratedSiteServer&) = delete;

    const GeneratedSite& site() const { return *site_; }
    int port() const noexcept { return port_; }
    std::string address(std::string_view path, std::string_view host = "127.0.0.1") const {
        return site_->address(path, host);
    }
    core::NormalizedURL url(std::string_view path, std::string_view host = "127.0.0.1") const {
        return site_->url(path, host);
    }

    std::vector<SiteRequest> requests() const;
    std::size_t requestCount() const;
    // Number of requests whose path is `path` (query ignored).
    std::size_t requestCount(std::string_view path) const;
    void clearLog();

    // Requests arriving from now on wait until release(); already answered ones are unaffected.
    void hold();
    // Requests after the first `n` answered ones (counted from server start) wait; a higher mark
    // lets that many more go on.
    void holdAfter(std::size_t n);
    void release();
    std::size_t heldCount() const;
    // Blocks until at least `n` requests are held or logged, up to `timeout`.
    bool waitForHeld(std::size_t n, std::chrono::milliseconds timeout) const;
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;

    // Body bytes sent so far.
    std::uint64_t bytesServed() const;

private:
    std::unique_ptr<GeneratedSite> site_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<SiteRequest> log_;
    std::size_t received_ = 0;
    std::size_t admitted_ = 0;
    std::optional<std::size_t> holdAfter_;
    bool holding_ = false;
    std::size_t held_ = 0;
    std::uint64_t bytesServed_ = 0;
    bool stopping_ = false;
};

// The generated site as an HTTPTransport without sockets: answers are computed in the caller's
// thread, with the request logged. Redirects are returned, never followed, like the real one.
class GeneratedSiteTransport final : public net::HTTPTransport {
public:
    explicit GeneratedSiteTransport(SiteOptions options = {}, int port = 8080);

    const GeneratedSite& site() const { return site_; }
    net::HTTPResponse fetch(const net::HTTPRequest& request) override;

    std::vector<SiteRequest> requests() const;
    std::size_t requestCount() const;

private:
    GeneratedSite site_;
    mutable std::mutex mutex_;
    std::vector<SiteRequest> log_;
    std::size_t requestCount_ = 0;
};

}  // namespace tessel::engine::test
