/*
 * Generates a web site from a few options and offers it both through a loopback HTTP server and
 * through a transport that opens no socket. Both turn a request into a SiteRequest with lower-case
 * header names and pass it to GeneratedSite::respond, which keeps no state, so equal requests get
 * equal answers. For ordinary pages, page() decides status, links and redirects, and a separate
 * step writes the HTML. Server and transport each guard their log and counters with a mutex; the
 * server also uses it to hold requests back until a test releases them.
 */
#include "GeneratedSite.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

namespace tessel::engine::test {

namespace {

// The page number of "/" or "/p/<i>.html", when the number is a page of the site.
std::optional<int> pageIndex(std::string_view path, int pages) {
    if (path == "/") return 0;
    constexpr std::string_view prefix = "/p/", suffix = ".html";
    // Prefix and suffix cannot overlap, as one ends in "/" and the other starts with ".". The
    // length computed next is therefore at least 0, which "/p/.html" gives.
    if (!path.starts_with(prefix) || !path.ends_with(suffix)) return std::nullopt;
    const auto digits = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Each page has exactly one address. from_chars stops at the first character that is no digit,
    // so "12a" leaves end short; a number too large for int sets error; "07" and "0" fail on the
    // leading zero, which leaves "/" as the sole address of page 0.
    if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty() || digits[0] == '0') {
        return std::nullopt;
    }
    // from_chars also accepts a minus sign, so "-5" gets this far and is refused here.
    if (value < 1 || value >= pages) return std::nullopt;
    return value;
}

// Enough for element text and for attributes in double quotes, the two places where the pages use
// it; a single quote passes unchanged.
std::string escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            // Form encoding writes a space as "+"; a real plus sign arrives as %2B.
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            // Both characters are known to be hex digits, so stoi cannot throw: "%26" gives 0x26,
            // which is "&". A broken escape such as "%4" or "%zz" is copied as it stands.
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits first and decodes afterwards, so an escaped "&" or "=" stays inside its value:
// "a=x%26y&b=1" gives a = "x&y" and b = "1". A repeated name keeps its last value.
std::map<std::string, std::string> formFields(std::string_view body) {
    std::map<std::string, std::string> fields;
    while (!body.empty()) {
        const auto amp = body.find('&');
        const auto pair = body.substr(0, amp);
        const auto eq = pair.find('=');
        // Without "=" the whole pair is the name and the value is empty.
        fields[percentDecode(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : percentDecode(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        body.remove_prefix(amp + 1);
    }
    return fields;
}

// Filler prose so pages weigh about what small real pages weigh (a few kilobytes).
constexpr std::string_view filler =
    "Generated text for crawl tests. The quick brown fox jumps over the lazy dog while the crawler "
    "counts links, follows redirects and records every answer it receives from the loopback host. ";

// Words for the realistic profile's prose, picked by a hash of page and position so no two pages
// read alike (near-duplicate detection and text statistics see varied text, as on a real site).
constexpr std::string_view words[] = {
    "garden",   "kitchen",  "durable",   "stainless", "delivery", "warranty", "compact",  "premium",
    "cotton",   "outdoor",  "lightweight", "storage", "ceramic",  "season",   "classic",  "modern",
    "the",      "and",      "with",      "for",       "of",       "in",       "a",        "is",
    "product",  "design",   "quality",   "customers", "review",   "size",     "colour",   "material",
    "handmade", "timber",   "bamboo",    "recycled",  "edition",  "collection", "bundle", "accessory",
    "shipping", "returns",  "available", "options",   "includes", "features", "perfect",  "everyday",
    "kitchenware", "furniture", "lighting", "textiles", "tools",  "decor",    "care",     "cleaning",
    "measured", "tested",   "certified", "sustainable", "original", "favourite", "compare", "choose"};
// Taken from the table itself. Adding or removing a word changes the remainder below and with it
// the text of the generated pages.
constexpr std::size_t wordCount = sizeof words / sizeof words[0];

// Spreads neighbouring inputs over the whole 64-bit range, relying on unsigned wrap-around. It
// holds no state, so pages come out the same on every run.
std::uint64_t mixBits(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// `count` words of varied prose, sentences of 9 to 20 words.
void appendProse(std::string& out, std::uint64_t seed, int count) {
    // Counts the words of the current sentence; 0 means that the next word opens one and gets a
    // capital.
    int sentence = 0;
    int sentenceLength = 9;
    for (int k = 0; k < count; ++k) {
        // The factor keeps the inputs of neighbouring seeds apart as long as count stays below
        // 1,000,003, far above the counts used here.
        const std::uint64_t bits = mixBits(seed * 1'000'003u + static_cast<std::uint64_t>(k));
        std::string_view word = words[bits % wordCount];
        if (sentence == 0) {
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
            out += word.substr(1);
            // The shift takes other bits than the word choice does, so length and first word are
            // not tied together. The remainder 0 to 11 gives 9 to 20 words.
            sentenceLength = 9 + static_cast<int>((bits >> 20) % 12);
        } else {
            out += word;
        }
        if (++sentence == sentenceLength) {
            out += ". ";
            sentence = 0;
        } else {
            out += ' ';
        }
    }
    // Closes a sentence that count cut off. A heading of 5 words ends here each time, as the
    // shortest full sentence has 9.
    if (sentence != 0) out += ". ";
}

SiteResponse htmlResponse(int status, std::string body) {
    SiteResponse response;
    response.status = status;
    response.headers["content-type"] = "text/html; charset=utf-8";
    response.body = std::move(body);
    return response;
}

}  // namespace

GeneratedSite::GeneratedSite(SiteOptions options, int port) : options_(options), port_(port) {
    // From 8 pages up, the special targets n - 1 and n - 2 (7 and 6 at the minimum) are distinct
    // from pages 0 and 1, which carry the special links.
    if (options_.pages < 8) throw std::invalid_argument("a generated site needs at least 8 pages");
}

// The reverse of pageIndex. The range is not checked, so callers keep index between 0 and pages -
// 1.
std::string GeneratedSite::pagePath(int index) const {
    return index == 0 ? std::string("/") : "/p/" + std::to_string(index) + ".html";
}

std::string GeneratedSite::address(std::string_view path, std::string_view host) const {
    return "http://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

// Splits at the first "?": "/a?b=1" gives path "/a" and query "b=1". "/a?" gives an empty query,
// which is not the same as none.
core::NormalizedURL GeneratedSite::url(std::string_view path, std::string_view host) const {
    const auto question = path.find('?');
    std::optional<std::string> query;
    if (question != std::string_view::npos) query = std::string(path.substr(question + 1));
    return core::NormalizedURL{"http", std::string(host), port_, std::string(path.substr(0, question)), query};
}

std::string GeneratedSite::imagePath(int index) { return "/img/" + std::to_string(index) + ".jpg"; }

// The order of the links matters: realisticPageHTML cuts the list into navigation, subpages,
// related pages and footer by position alone. Change the two together.
GeneratedSite::Page GeneratedSite::page(std::string_view path) const {
    const int n = options_.pages;
    const bool realistic = options_.profile == SiteProfile::realistic;
    Page page;
    if (const auto index = pageIndex(path, n)) {
        const int i = *index;
        if (realistic) {
            // Navigation: the same 40 category pages everywhere, so nearly every link is known.
            for (int category = 1; category <= 40 && category < n; ++category) page.links.push_back(pagePath(category));
        }
        // The pages form a tree with three children each: page 0 links to 1, 2 and 3, page 1 to 4,
        // 5 and 6. Page i has the parent (i - 1) / 3, so following links from "/" reaches every
        // numbered page.
        for (int child = 3 * i + 1; child <= 3 * i + 3 && child < n; ++child) page.links.push_back(pagePath(child));
        if (i > 0) page.links.push_back("/");
        if (realistic) {
            // Related pages spread over the whole site, then the footer.
            for (int k = 0; k < 12; ++k) {
                // k stays below 64, so no two pages share an input. The picks may repeat or hit
                // the page itself, and the list is not cleared of duplicates.
                const auto bits = mixBits(static_cast<std::uint64_t>(i) * 64u + static_cast<std::uint64_t>(k));
                page.links.push_back(pagePath(static_cast<int>(bits % static_cast<std::uint64_t>(n))));
            }
            page.links.push_back(pagePath(n - 1));
            page.links.push_back(pagePath(n / 2));
            return page;
        }
        if (i == 0) {
            // The start page leads to the special cases: a redirect, a missing page, a path
            // robots.txt disallows, a page with a foreign canonical, and page 1 under a second
            // host name.
            page.links.insert(page.links.end(), {"/r/new", "/missing/0", "/private/0.html", "/dup.html",
                                                 address("/p/1.html", "localhost")});
        } else if (i == 1) {
            page.links.insert(page.links.end(), {"/r/home", "/private/1.html"});
        }
        return page;
    }
    // The realistic profile has none of the special paths below; anything that is not a numbered
    // page is missing.
    if (realistic) return Page{404, {}, std::nullopt, std::nullopt};
    if (path == "/r/new") return Page{301, {}, std::nullopt, pagePath(n - 1)};
    if (path == "/r/home") return Page{301, {}, std::nullopt, std::string("/")};
    // Answers normally but names page n - 2 as its canonical address.
    if (path == "/dup.html") return Page{200, {"/"}, pagePath(n - 2), std::nullopt};
    // No page links here; the sitemap is what makes it known.
    if (path == "/orphan.html") return Page{200, {"/"}, std::nullopt, std::nullopt};
    // Every path below /private/ exists and links to another one, so a crawler that ignores
    // robots.txt gets real pages and leaves requests a test can count.
    if (path.starts_with("/private/")) return Page{200, {"/private/more.html", "/"}, std::nullopt, std::nullopt};
    return Page{404, {}, std::nullopt, std::nullopt};
}

std::string GeneratedSite::pageHTML(const Page& page, std::string_view title) const {
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>";
    html += escape(title);
    html += "</title>";
    if (page.canonical) html += "<link rel=\"canonical\" href=\"" + escape(*page.canonical) + "\">";
    html += "</head><body><h1>";
    html += escape(title);
    html += "</h1>";
    // Error pages share this function but get no filler, just title and heading.
    if (page.status == 200) {
        for (int k = 0; k < 8; ++k) {
            html += "<p>";
            html += filler;
            html += "</p>";
        }
    }
    if (!page.links.empty()) {
        html += "<ul>";
        for (const auto& link : page.links) html += "<li><a href=\"" + escape(link) + "\">" + escape(link) + "</a></li>";
        html += "</ul>";
    }
    html += "</body></html>\n";
    return html;
}

std::string GeneratedSite::realisticPageHTML(int index, const Page& page) const {
    const std::string self = pagePath(index);
    const std::string name = "Product " + std::to_string(index);
    std::string html;
    // Saves repeated growth of the string; it is not a limit.
    html.reserve(27'000);
    html += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
    html += name;
    html += " | Generated Shop</title><meta name=\"description\" content=\"";
    appendProse(html, static_cast<std::uint64_t>(index) * 7 + 1, 24);
    html += "\"><link rel=\"canonical\" href=\"" + self + "\">";
    html += "<link rel=\"alternate\" hreflang=\"en\" href=\"" + self + "\">";
    html += "<link rel=\"alternate\" hreflang=\"x-default\" href=\"" + self + "\">";
    // The price runs from 10 to 499: index 500 gives 10 + 500 % 490 = 20.
    html += "<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@type\":\"Product\","
            "\"name\":\"" + name + "\",\"sku\":\"SKU-" + std::to_string(index) +
            "\",\"image\":\"" + imagePath(index % realisticImageCount) +
            "\",\"offers\":{\"@type\":\"Offer\",\"price\":\"" + std::to_string(10 + index % 490) +
            ".00\",\"priceCurrency\":\"EUR\",\"availability\":\"https://schema.org/InStock\"}}</script>";
    html += "</head><body><header><nav><ul>";
    // The anchors in page order: navigation, children and home, related pages, footer.
    const std::size_t total = page.links.size();
    // The bounds satisfy navigationEnd <= relatedStart <= footerStart <= total, so each link is
    // written once whatever the site's size. Page 0 of a large site has 40 + 3 + 12 + 2 = 57
    // links: the footer starts at 55, the related pages at 43, and 40 to 42 are the children. With
    // fewer links the guards leave groups empty.
    const std::size_t navigationEnd = std::min<std::size_t>(total, 40);
    const std::size_t footerStart = total >= navigationEnd + 2 ? total - 2 : total;
    const std::size_t relatedStart = footerStart >= navigationEnd + 12 ? footerStart - 12 : navigationEnd;
    std::size_t link = 0;
    // Writes the link at the shared position and moves on, so the four loops use up the list in
    // order. first is where the group begins, which makes its numbering start at 1.
    const auto anchor = [&](std::string_view prefix, std::size_t first) {
        html += "<li><a href=\"" + escape(page.links[link]) + "\">";
        html += prefix;
        html += std::to_string(link - first + 1);
        html += "</a></li>";
        ++link;
    };
    while (link < navigationEnd) anchor("Category ", 0);
    html += "</ul></nav></header><main><h1>";
    html += name;
    html += "</h1><ul>";
    while (link < relatedStart) anchor("Subpage ", navigationEnd);
    html += "</ul>";
    for (int k = 0; k < 6; ++k) {
        // Pages take six pictures in turn and wrap around at the end, so pages far enough apart
        // share images.
        const int image = (index * 6 + k) % realisticImageCount;
        html += "<img src=\"" + imagePath(image) + "\" alt=\"" + name + " view " + std::to_string(k + 1) +
                "\" width=\"640\" height=\"480\">";
    }
    for (int section = 0; section < 12; ++section) {
        html += "<h2>";
        // Headings add 1000 to their seed. To repeat the text of any section, a multiple of 131
        // between 989 and 1011 would be needed, and there is none.
        appendProse(html, static_cast<std::uint64_t>(index) * 131 + 1000 + static_cast<std::uint64_t>(section), 5);
        html += "</h2><p>";
        // 12 sections of 230 words, 2,760 in all, make up the bulk of the page.
        appendProse(html, static_cast<std::uint64_t>(index) * 131 + static_cast<std::uint64_t>(section), 230);
        html += "</p>";
    }
    html += "<section><h2>Related products</h2><ul>";
    while (link < footerStart) anchor("Related product ", relatedStart);
    html += "</ul></section></main><footer><ul>";
    while (link < total) anchor("Footer link ", footerStart);
    html += "</ul></footer></body></html>\n";
    return html;
}

std::string GeneratedSite::robotsTxt() const {
    std::string text = "User-agent: *\nDisallow: /private/\n";
    if (options_.crawlDelay) {
        char buffer[32];
        // to_chars ignores the locale, so the decimal separator is a point. It writes no
        // terminating zero, which is why the string is built from start and end.
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *options_.crawlDelay);
        (void)error;
        text += "Crawl-delay: " + std::string(buffer, end) + "\n";
    }
    if (options_.announcesSitemap) text += "Sitemap: " + address("/sitemap.xml") + "\n";
    return text;
}

// Uses the host of the request, so a crawl that started on localhost is given localhost addresses.
std::string GeneratedSite::sitemapXML(std::string_view host) const {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
    const bool realistic = options_.profile == SiteProfile::realistic;
    for (const char* entry : {"/", "/orphan.html", "/p/1.html"}) {
        // In the realistic profile this path answers 404, so it must not be listed.
        if (realistic && std::string_view(entry) == "/orphan.html") continue;
        xml += "<url><loc>" + address(entry, host) + "</loc></url>";
    }
    xml += "</urlset>\n";
    return xml;
}

// Fixed paths are answered first; what remains goes to page(). The query takes no part in the
// choice, so "/p/1.html?x=1" gives the same page as without it.
SiteResponse GeneratedSite::respond(const SiteRequest& request) const {
    const std::string& path = request.path;
    const std::string host = request.host.empty() ? std::string("127.0.0.1") : request.host;
    if (path == "/robots.txt") {
        if (!options_.robotsTxt) return htmlResponse(404, pageHTML(Page{404, {}, {}, {}}, "Not found"));
        SiteResponse response;
        response.headers["content-type"] = "text/plain";
        response.body = robotsTxt();
        return response;
    }
    if (path == "/sitemap.xml") {
        SiteResponse response;
        response.headers["content-type"] = "application/xml";
        response.body = sitemapXML(host);
        return response;
    }
    if (options_.profile == SiteProfile::realistic && path.starts_with("/img/") && path.ends_with(".jpg")) {
        SiteResponse response;
        response.headers["content-type"] = "image/jpeg";
        // 2,048 equal bytes; the content type alone makes this an image.
        response.body.assign(2048, '\xA5');
        return response;
    }
    if (path == "/login") {
        if (request.method == "POST") {
            // Both fields must be present and equal to the expected values; a missing one ends in
            // the 401 just like a wrong one.
            const auto fields = formFields(request.body);
            const auto user = fields.find("user");
            const auto password = fields.find("password");
            if (user != fields.end() && user->second == loginUser && password != fields.end() &&
                password->second == loginPassword) {
                // Redirect and session cookie come in the same answer, so a client must keep the
                // cookie before it follows the location.
                SiteResponse response = htmlResponse(303, "<html><body>Welcome</body></html>");
                response.headers["location"] = "/";
                response.headers["set-cookie"] = std::string(sessionCookie) + "; Path=/; HttpOnly";
                return response;
            }
            return htmlResponse(401, "<html><body>Wrong user or password</body></html>");
        }
        return htmlResponse(200, "<!DOCTYPE html><html><head><title>Login</title></head><body>"
                                 "<form method=\"post\" action=\"/login\">"
                                 "<input type=\"hidden\" name=\"token\" value=\"t0k3n\">"
                                 "<input name=\"user\"><input type=\"password\" name=\"password\">"
                                 "</form></body></html>");
    }

    // The local variable hides the member function of the same name, hence the call through this.
    const Page page = this->page(path);
    if (page.location) {
        SiteResponse response = htmlResponse(page.status, "<html><body>Moved</body></html>");
        response.headers["location"] = *page.location;
        return response;
    }
    if (page.status == 404) return htmlResponse(404, pageHTML(page, "Not found"));
    if (options_.profile == SiteProfile::realistic) {
        // The dereference holds because in this profile page() gives 404 to every path pageIndex
        // rejects, and those have already returned. Adding other paths to the profile would break
        // that.
        return htmlResponse(page.status, realisticPageHTML(*pageIndex(path, options_.pages), page));
    }
    return htmlResponse(page.status, pageHTML(page, "Page " + path));
}

// --- server -----------------------------------------------------------------------------------

namespace {

std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

SiteRequest siteRequest(const httplib::Request& request) {
    SiteRequest out;
    out.method = request.method;
    out.path = request.path;
    const auto question = request.target.find('?');
    if (question != std::string::npos) out.query = request.target.substr(question + 1);
    // One value stays per name: a repeated header overwrites the earlier one.
    for (const auto& [name, value] : request.headers) out.headers[lower(name)] = value;
    out.host = request.get_header_value("Host");
    // Cuts the port, so "localhost:8080" becomes "localhost". An IPv6 host in brackets has colons
    // of its own and is left whole.
    if (const auto colon = out.host.rfind(':'); colon != std::string::npos && out.host.find(']') == std::string::npos) {
        out.host.resize(colon);
    }
    out.body = request.body;
    return out;
}

}  // namespace

GeneratedSiteServer::GeneratedSiteServer(SiteOptions options) : server_(std::make_unique<httplib::Server>()) {
    // Enough handler threads for 32 crawl workers plus held requests.
    server_->new_task_queue = [] { return new httplib::ThreadPool(72); };
    server_->set_read_timeout(30, 0);
    server_->set_write_timeout(30, 0);
    server_->set_keep_alive_max_count(1000);
    // Headers and body go out in separate writes; without this, delayed acknowledgements cost
    // 40 ms per response.
    server_->set_tcp_nodelay(true);
    // Binding comes before the site is built, because the site writes the chosen port into its
    // absolute addresses.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("bind failed");
    site_ = std::make_unique<GeneratedSite>(options, port_);

    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        SiteRequest siteReq = siteRequest(request);
        {
            std::unique_lock lock(mutex_);
            // Counted before any waiting, so waitForRequests also sees requests that are being
            // held.
            ++received_;
            if (site_->options().keepsRequestLog) log_.push_back(siteReq);
            changed_.notify_all();
            // After holdAfter(3) requests pass while admitted_ is 0, 1 or 2, and the fourth waits.
            const auto mustHold = [this] { return holding_ || (holdAfter_ && admitted_ >= *holdAfter_); };
            if (mustHold()) {
                ++held_;
                changed_.notify_all();
                // wait gives up the mutex while it sleeps, so other requests and the test can go
                // on. stopping_ lets held handlers finish when the server is destroyed.
                changed_.wait(lock, [&] { return stopping_ || !mustHold(); });
                --held_;
            }
            // Raised under the same lock as the check, so two requests cannot both take the last
            // free place.
            ++admitted_;
        }
        // Runs without the lock, so answers are built in parallel; respond is const and changes
        // nothing shared.
        SiteResponse answer = site_->respond(siteReq);
        response.status = answer.status;
        std::string contentType = "text/plain";
        for (const auto& [name, value] : answer.headers) {
            if (name == "content-type") {
                // Kept aside because set_content sets the content type itself.
                contentType = value;
            } else {
                response.set_header(name.c_str(), value);
            }
        }
        {
            std::lock_guard lock(mutex_);
            bytesServed_ += answer.body.size();
        }
        response.set_content(std::move(answer.body), contentType.c_str());
    };
    // One handler takes every path, and the routing is left to respond.
    server_->Get(R"(.*)", handler);
    server_->Post(R"(.*)", handler);
    // The constructor returns once the server is running, so a test can connect at once and the
    // destructor's stop() meets a running server.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The order matters: held handlers are woken first, then the server stops, then the thread is
// joined. Left asleep, a held handler would keep its pool thread busy and the join would not
// return.
GeneratedSiteServer::~GeneratedSiteServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::vector<SiteRequest> GeneratedSiteServer::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::size_t GeneratedSiteServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return received_;
}

// Counts from the log, so it gives 0 when keepsRequestLog is off, whereas the count of all
// requests works without it.
std::size_t GeneratedSiteServer::requestCount(std::string_view path) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(log_.begin(), log_.end(), [&](const SiteRequest& r) { return r.path == path; }));
}

void GeneratedSiteServer::clearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
    received_ = 0;
}

// No wake-up is needed, since closing the gate can end nobody's wait. Requests already admitted
// finish normally.
void GeneratedSiteServer::hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
}

// n counts every request admitted since the server started, not since this call or clearLog: with
// 3 already admitted, holdAfter(5) lets 2 more pass.
void GeneratedSiteServer::holdAfter(std::size_t n) {
    {
        std::lock_guard lock(mutex_);
        holdAfter_ = n;
    }
    changed_.notify_all();  // held requests below the new mark go on
}

// Lifts both kinds of hold; clearing one alone could leave requests waiting.
void GeneratedSiteServer::release() {
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
        holdAfter_.reset();
    }
    changed_.notify_all();
}

std::size_t GeneratedSiteServer::heldCount() const {
    std::lock_guard lock(mutex_);
    return held_;
}

// Returns true at once if n requests are already held, and false if the timeout passes first.
bool GeneratedSiteServer::waitForHeld(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return held_ >= n; });
}

bool GeneratedSiteServer::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_ >= n; });
}

// Adds up body bytes without headers, counted when an answer is built and not when it has been
// sent.
std::uint64_t GeneratedSiteServer::bytesServed() const {
    std::lock_guard lock(mutex_);
    return bytesServed_;
}

// --- transport without sockets ----------------------------------------------------------------

GeneratedSiteTransport::GeneratedSiteTransport(SiteOptions options, int port) : site_(options, port) {}

net::HTTPResponse GeneratedSiteTransport::fetch(const net::HTTPRequest& request) {
    SiteRequest siteReq;
    siteReq.method = std::string(net::rawValue(request.method));
    siteReq.host = request.url.host;
    siteReq.path = request.url.path;
    siteReq.query = request.url.query;
    for (const auto& [name, value] : request.headers) siteReq.headers[lower(name)] = value;
    if (request.body) siteReq.body.assign(request.body->begin(), request.body->end());
    {
        // Logged before the host check, so refused requests show up as well.
        std::lock_guard lock(mutex_);
        ++requestCount_;
        if (site_.options().keepsRequestLog) log_.push_back(siteReq);
    }
    // The port must match exactly; an address without one is refused too.
    if (request.url.port != site_.port() || (request.url.host != "127.0.0.1" && request.url.host != "localhost")) {
        throw net::HTTPTransportError::connectionFailed("no such host in the generated site");
    }
    SiteResponse answer = site_.respond(siteReq);
    // A limit of 0 means none, and a body of exactly the limit still passes.
    if (request.maxBodyBytes > 0 && static_cast<std::int64_t>(answer.body.size()) > request.maxBodyBytes) {
        throw net::HTTPTransportError::tooManyBytes();
    }
    net::HTTPResponse response;
    response.status = answer.status;
    response.headers = answer.headers;
    // The target is reported but not followed here; that is left to the caller.
    if (const auto location = answer.headers.find("location"); location != answer.headers.end()) {
        response.location = location->second;
    }
    response.body.assign(answer.body.begin(), answer.body.end());
    // Fixed timings keep results the same from run to run.
    response.timing.ttfbMS = 1;
    response.timing.totalMS = 1;
    response.timing.protocolName = "http/1.1";
    response.timing.responseBytesReceived = static_cast<std::int64_t>(answer.body.size());
    return response;
}

std::vector<SiteRequest> GeneratedSiteTransport::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::size_t GeneratedSiteTransport::requestCount() const {
    std::lock_guard lock(mutex_);
    return requestCount_;
}

}  // namespace tessel::engine::test
