// Sitemap discovery over a scripted transport: fetch rules, failure texts, depth limit,
// reference resolution, de-duplication, discovery order, and the stop and entry bounds.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselEngine/InputSource.h>
#include <TesselEngine/SitemapCrawl.h>

#include "InputPrinting.h"

namespace tessel::engine {
namespace {

using core::NormalizationPolicy;
using core::NormalizedURL;
using core::URLNormalizer;
using net::HTTPTransportError;
using Invalid = InputSource::InvalidEntry;

// Runs SitemapCrawl::resolve and InputSource::resolveSitemap on small sitemap documents built in
// memory. A test scripts an answer for each address, resolves one or more top-level addresses, and
// then compares the requests made, in order, with the entries found and the invalid entries with
// their exact German texts. ScriptedTransport keeps its answers and recorded requests between
// calls, so a test that resolves twice must clear the requests itself. The last two tests leave
// out the transport and pass a plain fetch function.
NormalizedURL url(std::string_view text) { return URLNormalizer::normalize(text, NormalizationPolicy::crawl()); }

net::Bytes bytes(std::string_view text) { return net::Bytes(text.begin(), text.end()); }

// The addresses go into the XML unescaped, so they must not contain characters such as & or <.
std::string urlset(const std::vector<std::string>& locs) {
    std::string xml = "<urlset>";
    for (const auto& l : locs) xml += "<url><loc>" + l + "</loc></url>";
    return xml + "</urlset>";
}
// References are written as given, so a test can use relative ones like /s1.xml and leave their
// resolution to the code under test.
std::string index(const std::vector<std::string>& locs) {
    std::string xml = "<sitemapindex>";
    for (const auto& l : locs) xml += "<sitemap><loc>" + l + "</loc></sitemap>";
    return xml + "</sitemapindex>";
}

// Answers by absolute address; anything unscripted is a 404. Records every request.
class ScriptedTransport : public net::HTTPTransport {
public:
    using Answer = std::variant<net::HTTPResponse, HTTPTransportError>;

    // The address must be in its normalised spelling, because fetch looks it up by the request's
    // absolute string. A second script for the same address replaces the first.
    void ok(std::string_view address, std::string_view body) {
        net::HTTPResponse r;
        r.status = 200;
        r.body = bytes(body);
        answers[std::string(address)] = r;
    }
    void status(std::string_view address, int code) {
        net::HTTPResponse r;
        r.status = code;
        // A redirect carries a target so that following it would be possible and would show up as
        // an extra request.
        if (code >= 300 && code < 400) r.location = "/elsewhere.xml";
        answers[std::string(address)] = r;
    }
    void fail(std::string_view address, HTTPTransportError error) { answers.insert_or_assign(std::string(address), error); }

    // The request is recorded before the answer is chosen, so failures and unscripted addresses
    // count as well. onFetch then gets the number of requests including this one, and whatever it
    // does, such as requesting a stop, happens while the fetch is still running.
    net::HTTPResponse fetch(const net::HTTPRequest& request) override {
        requests.push_back(request);
        if (onFetch) onFetch(requests.size());
        auto it = answers.find(request.url.absoluteString());
        if (it == answers.end()) {
            net::HTTPResponse r;
            r.status = 404;
            return r;
        }
        if (auto* error = std::get_if<HTTPTransportError>(&it->second)) throw *error;
        return std::get<net::HTTPResponse>(it->second);
    }

    // Lists every request in order, repeated addresses included, which lets tests check the fetch
    // order and de-duplication together.
    std::vector<std::string> fetched() const {
        std::vector<std::string> out;
        for (const auto& r : requests) out.push_back(r.url.absoluteString());
        return out;
    }

    std::map<std::string, Answer> answers;
    std::vector<net::HTTPRequest> requests;
    std::function<void(std::size_t)> onFetch;
};

// Normalises the top-level addresses with the same crawl policy that is handed to the resolver.
// Without further arguments a test gets a depth limit of 5, no extra headers and default bounds.
SitemapCrawl::Result resolve(ScriptedTransport& transport, const std::vector<std::string>& addresses,
                             std::int64_t depth = 5, const SitemapBounds& bounds = {},
                             const net::HTTPRequestHeaders& headers = {}) {
    std::vector<NormalizedURL> list;
    for (const auto& a : addresses) list.push_back(url(a));
    return SitemapCrawl::resolve(list, transport, headers, NormalizationPolicy::crawl(), depth, bounds);
}

std::vector<std::string> urls(const SitemapCrawl::Result& r) {
    std::vector<std::string> out;
    for (const auto& e : r.entries) out.push_back(e.url.absoluteString());
    return out;
}

TEST(SitemapDiscovery, RequestIsAGetWithHeadersAndTheBodyCap) {
    ScriptedTransport t;
    t.ok("https://a.example/sitemap.xml", urlset({"https://a.example/1"}));
    auto r = resolve(t, {"https://a.example/sitemap.xml"}, 5, {}, {{"User-Agent", "Pelmora/0.1"}});
    EXPECT_EQ(urls(r), (std::vector<std::string>{"https://a.example/1"}));
    ASSERT_EQ(t.requests.size(), 1u);
    EXPECT_EQ(t.requests[0].method, net::HTTPMethod::get);
    // The cap is 8 MiB, 8 * 1024 * 1024 bytes.
    EXPECT_EQ(t.requests[0].maxBodyBytes, 8'388'608);
    EXPECT_FALSE(t.requests[0].body.has_value());
    EXPECT_EQ(t.requests[0].headers.at("User-Agent"), "Pelmora/0.1");
}

TEST(SitemapDiscovery, TopLevelFailuresBecomeInvalidEntries) {
    ScriptedTransport t;
    t.status("https://a.example/sitemap.xml", 301);
    t.fail("https://b.example/sitemap.xml", HTTPTransportError::connectionFailed("Verbindung \"abgelehnt\""));
    t.fail("https://c.example/sitemap.xml", HTTPTransportError::tooManyBytes());
    t.ok("https://d.example/sitemap.xml", "<!doctype html><html><body>Hallo</body></html>");
    auto r = resolve(t, {"https://a.example/sitemap.xml", "https://b.example/sitemap.xml",
                         "https://c.example/sitemap.xml", "https://d.example/sitemap.xml"});
    EXPECT_TRUE(r.entries.empty());
    // The entries keep the order of the addresses. A failed fetch names its address, while a
    // top-level document that was fetched but is no sitemap has an empty raw text. Quotes inside
    // an error message are escaped in the reason.
    EXPECT_EQ(r.invalid,
              (std::vector<Invalid>{
                  {0, "https://a.example/sitemap.xml",
                   "Abruf fehlgeschlagen: other(\"Status 301 für https://a.example/sitemap.xml\")"},
                  {0, "https://b.example/sitemap.xml",
                   "Abruf fehlgeschlagen: connectionFailed(\"Verbindung \\\"abgelehnt\\\"\")"},
                  {0, "https://c.example/sitemap.xml", "Abruf fehlgeschlagen: tooManyBytes"},
                  {0, "", "kein gültiges Sitemap-Dokument"},
              }));
    // The redirect is not followed.
    EXPECT_EQ(t.requests.size(), 4u);
}

TEST(SitemapDiscovery, AnAddressListedTwiceIsFetchedOnce) {
    ScriptedTransport t;
    t.ok("https://a.example/sitemap.xml", urlset({"https://a.example/1"}));
    // Both spellings normalise to the same address.
    auto r = resolve(t, {"https://a.example/sitemap.xml", "https://A.example:443/sitemap.xml?utm_source=x"});
    // The second spelling differs in host case, in the default port 443 and in a utm_source
    // parameter, and the crawl policy removes all three differences.
    EXPECT_EQ(t.fetched(), (std::vector<std::string>{"https://a.example/sitemap.xml"}));
    EXPECT_EQ(urls(r).size(), 1u);
}

TEST(SitemapDiscovery, DepthLimitZeroAndOne) {
    ScriptedTransport t;
    t.ok("https://a.example/index.xml", index({"/s1.xml", "/nested.xml"}));
    t.ok("https://a.example/s1.xml", urlset({"https://a.example/1"}));
    t.ok("https://a.example/nested.xml", index({"/s2.xml"}));

    // The limit counts the steps from the top-level document. With 0 the index itself is still
    // fetched, but none of its references are.
    auto zero = resolve(t, {"https://a.example/index.xml"}, 0);
    EXPECT_TRUE(zero.entries.empty());
    // Each reference the index names but may not follow is one invalid entry.
    EXPECT_EQ(zero.invalid, (std::vector<Invalid>{{0, "/s1.xml", "Sitemap-Index zu tief verschachtelt (Limit 0)"},
                                                  {0, "/nested.xml", "Sitemap-Index zu tief verschachtelt (Limit 0)"}}));
    EXPECT_EQ(t.requests.size(), 1u);

    // The transport still holds the request of the first run, which would otherwise appear in the
    // list checked below.
    t.requests.clear();
    auto one = resolve(t, {"https://a.example/index.xml"}, 1);
    EXPECT_EQ(urls(one), (std::vector<std::string>{"https://a.example/1"}));
    // With limit 1 nested.xml is one step down and is read, but its own reference /s2.xml would be
    // the second step and is refused.
    EXPECT_EQ(one.invalid, (std::vector<Invalid>{{0, "/s2.xml", "Sitemap-Index zu tief verschachtelt (Limit 1)"}}));
    EXPECT_EQ(t.fetched(), (std::vector<std::string>{"https://a.example/index.xml", "https://a.example/s1.xml",
                                                      "https://a.example/nested.xml"}));
}

// Every index names ten further indexes, without end.
class EndlessIndexes : public ScriptedTransport {
public:
    // Replaces the scripted lookup completely, so answers and onFetch have no effect here. Cutting
    // the four characters of ".xml" turns /i.xml into /i-0.xml to /i-9.xml, and /i-0.xml into
    // /i-0-0.xml and so on. Each child address is therefore new, and de-duplication cannot end the
    // crawl.
    net::HTTPResponse fetch(const net::HTTPRequest& request) override {
        requests.push_back(request);
        const std::string path = request.url.path;
        std::vector<std::string> children;
        for (int i = 0; i < 10; ++i) children.push_back(path.substr(0, path.size() - 4) + "-" + std::to_string(i) + ".xml");
        net::HTTPResponse r;
        r.status = 200;
        r.body = bytes(index(children));
        return r;
    }
};

TEST(SitemapDiscovery, EndlessIndexesEndAtTheCrawlsDocumentBudget) {
    EndlessIndexes t;
    // The first number limits the documents fetched, the second the skipped references that are
    // listed one by one. The bounds hold only a pointer to the budget, so the budget must outlive
    // the call; it is also where the test reads what is left.
    SitemapBudget budget = SitemapBudget::of(25, 1'000);
    SitemapBounds bounds;
    bounds.budget = &budget;
    const auto r = resolve(t, {"https://a.example/i.xml", "https://a.example/j.xml"}, 5, bounds);
    EXPECT_EQ(t.requests.size(), 25u);
    EXPECT_EQ(budget.documentsLeft, 0);
    // Fetched: 25 indexes of 10 references each, 24 of them fetched in turn. Every reference
    // not fetched is one entry: 250 - 24 references of i.xml's tree, then the top-level j.xml.
    ASSERT_EQ(r.invalid.size(), 250u - 24u + 1u);
    EXPECT_EQ(r.invalid.back(), (Invalid{0, "https://a.example/j.xml",
                                         "nicht abgerufen: mehr als 25 Sitemap-Dokumente in diesem Crawl"}));
    // One shared reason means that the document budget ended the crawl and that no reference ran
    // into the depth limit of 5 instead.
    for (const Invalid& entry : r.invalid) EXPECT_EQ(entry.reason, r.invalid.back().reason) << entry.raw;
}

TEST(SitemapDiscovery, SkippedReferencesBeyondTheListedNumberAreOnlyCounted) {
    EndlessIndexes t;
    SitemapBudget budget = SitemapBudget::of(3, 5);
    SitemapBounds bounds;
    bounds.budget = &budget;
    const auto r = resolve(t, {"https://a.example/i.xml"}, 5, bounds);
    EXPECT_EQ(t.requests.size(), 3u);
    EXPECT_EQ(r.invalid.size(), 5u);
    // Three indexes name 30 references. Two of them were fetched after the top-level document and
    // five are listed as invalid, which leaves 23 that are only counted.
    EXPECT_EQ(budget.skippedUnlisted, 30 - 2 - 5);
}

TEST(SitemapDiscovery, IndexReferencesTheCheckRefusesAreNotFetched) {
    ScriptedTransport t;
    t.ok("https://a.example/index.xml", index({"/s1.xml", "http://10.0.0.1/sitemap.xml", "https://a.example:8081/x.xml"}));
    t.ok("https://a.example/s1.xml", urlset({"https://a.example/1"}));
    SitemapBounds bounds;
    // Allows only a.example without an explicit port. The other host and port 8081 are both
    // refused before any request is made, and both get the same foreign-host reason.
    bounds.allowsReference = [](const NormalizedURL& u) { return u.host == "a.example" && !u.port; };
    const auto r = resolve(t, {"https://a.example/index.xml"}, 5, bounds);
    EXPECT_EQ(t.fetched(), (std::vector<std::string>{"https://a.example/index.xml", "https://a.example/s1.xml"}));
    EXPECT_EQ(urls(r), (std::vector<std::string>{"https://a.example/1"}));
    EXPECT_EQ(r.invalid, (std::vector<Invalid>{
                             {0, "http://10.0.0.1/sitemap.xml", "nicht abgerufen: Sitemap auf einem fremden Host"},
                             {0, "https://a.example:8081/x.xml", "nicht abgerufen: Sitemap auf einem fremden Host"},
                         }));
}

TEST(SitemapDiscovery, NestedRelativeReferenceResolvesAgainstTheTopLevelAddress) {
    ScriptedTransport t;
    t.ok("https://a.example/maps/index.xml", index({"https://b.example/deep/nested.xml"}));
    t.ok("https://b.example/deep/nested.xml", index({"part.xml"}));
    t.ok("https://a.example/maps/part.xml", urlset({"https://a.example/p"}));
    t.ok("https://b.example/deep/part.xml", urlset({"https://b.example/wrong"}));
    auto r = resolve(t, {"https://a.example/maps/index.xml"});
    EXPECT_EQ(urls(r), (std::vector<std::string>{"https://a.example/p"}));
    EXPECT_EQ(t.fetched().back(), "https://a.example/maps/part.xml");
}

TEST(SitemapDiscovery, ReferenceDeduplicationAndDiscoveryOrder) {
    ScriptedTransport t;
    // The top-level index lists itself: fetched once more through that reference, then not again.
    t.ok("https://a.example/index.xml", index({"/index.xml", "/s1.xml", "/s2.xml", "/s1.xml", "/child.xml"}));
    t.ok("https://a.example/s1.xml", urlset({"https://a.example/1a", "https://a.example/1b"}));
    t.ok("https://a.example/s2.xml", urlset({"https://a.example/2", "ftp://a.example/f"}));
    t.ok("https://a.example/child.xml", index({"/child.xml", "/s3.xml", "/s1.xml"}));
    t.ok("https://a.example/s3.xml", urlset({"https://a.example/3"}));
    auto r = resolve(t, {"https://a.example/index.xml"});
    // The second /s1.xml in the index is skipped. Of the three references in child.xml, itself and
    // /s1.xml are already known, so only /s3.xml is fetched.
    EXPECT_EQ(t.fetched(),
              (std::vector<std::string>{"https://a.example/index.xml", "https://a.example/index.xml",
                                        "https://a.example/s1.xml", "https://a.example/s2.xml",
                                        "https://a.example/child.xml", "https://a.example/s3.xml"}));
    EXPECT_EQ(urls(r), (std::vector<std::string>{"https://a.example/1a", "https://a.example/1b", "https://a.example/2",
                                                  "https://a.example/3"}));
    // The unusable ftp address costs only its own entry; the other address in s2.xml is kept.
    EXPECT_EQ(r.invalid, (std::vector<Invalid>{{1, "ftp://a.example/f", "unsupportedScheme(\"ftp\")"}}));
}

TEST(SitemapDiscovery, TwoTopLevelIndexesSharingAChildReadItTwice) {
    ScriptedTransport t;
    t.ok("https://a.example/i1.xml", index({"/shared.xml"}));
    t.ok("https://a.example/i2.xml", index({"/shared.xml"}));
    t.ok("https://a.example/shared.xml", urlset({"https://a.example/s"}));
    auto r = resolve(t, {"https://a.example/i1.xml", "https://a.example/i2.xml"});
    // De-duplication of references starts afresh for each top-level address, so the shared child
    // is read under both indexes and its entry appears twice. Only a repeated top-level address is
    // dropped for the whole call.
    EXPECT_EQ(urls(r), (std::vector<std::string>{"https://a.example/s", "https://a.example/s"}));
}

TEST(SitemapDiscovery, ReferenceFailures) {
    ScriptedTransport t;
    t.ok("https://a.example/index.xml", index({"javascript:alert(1)", "/missing.xml", "/page.html"}));
    t.ok("https://a.example/page.html", "<html></html>");
    auto r = resolve(t, {"https://a.example/index.xml"});
    // Three ways to fail: a reference that gives no usable address, a 404, and a document that is
    // no sitemap. Each becomes one entry with the reference as written in the index, and none
    // keeps the following ones from being tried.
    EXPECT_EQ(r.invalid,
              (std::vector<Invalid>{
                  {0, "javascript:alert(1)",
                   "Abruf fehlgeschlagen: other(\"ungültige Sitemap-Referenz: javascript:alert(1)\")"},
                  {0, "/missing.xml", "Abruf fehlgeschlagen: other(\"Status 404 für https://a.example/missing.xml\")"},
                  {0, "/page.html", "kein gültiges Sitemap-Dokument"},
              }));
    EXPECT_EQ(t.requests.size(), 3u);  // the unusable reference is never requested
}

TEST(SitemapDiscovery, StopDuringTheThirdFetchEndsAfterIt) {
    std::vector<std::string> children;
    for (int i = 0; i < 1000; ++i) children.push_back("/s" + std::to_string(i) + ".xml");
    ScriptedTransport t;
    t.ok("https://a.example/index.xml", index(children));
    for (int i = 0; i < 1000; ++i) {
        t.ok("https://a.example/s" + std::to_string(i) + ".xml", urlset({"https://a.example/p" + std::to_string(i)}));
    }
    std::stop_source stop;
    // The third request is s1.xml, after the index and s0.xml. The stop arrives while it is being
    // fetched, yet its answer is still used, so p1 is among the results. Neither the remaining
    // children nor the second top-level address is requested.
    t.onFetch = [&](std::size_t count) {
        if (count == 3) stop.request_stop();
    };
    auto r = resolve(t, {"https://a.example/index.xml", "https://b.example/other.xml"}, 5, {stop.get_token(), {}});
    EXPECT_EQ(t.requests.size(), 3u);
    // What the fetched documents held is kept.
    EXPECT_EQ(urls(r), (std::vector<std::string>{"https://a.example/p0", "https://a.example/p1"}));
}

TEST(SitemapDiscovery, StoppedBeforeStartFetchesNothing) {
    ScriptedTransport t;
    std::stop_source stop;
    stop.request_stop();
    auto r = resolve(t, {"https://a.example/sitemap.xml"}, 5, {stop.get_token(), {}});
    EXPECT_TRUE(t.requests.empty());
    // The whole result is empty: an address left out because of a stop gives no invalid entry,
    // unlike one left out because the document budget ran out.
    EXPECT_EQ(r, SitemapCrawl::Result{});
}

std::vector<std::string> hundredURLs(const std::string& prefix) {
    std::vector<std::string> out;
    for (int i = 0; i < 100; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

TEST(SitemapDiscovery, EntryBoundStopsFetchingAfterTheFirstDocument) {
    ScriptedTransport t;
    t.ok("https://a.example/s1.xml", urlset(hundredURLs("https://a.example/a")));
    t.ok("https://a.example/s2.xml", urlset(hundredURLs("https://a.example/b")));
    // The bound of 10 is checked between documents and does not cut one short. The first URL set
    // gives all its 100 entries, and only the next fetch is dropped.
    auto r = resolve(t, {"https://a.example/s1.xml", "https://a.example/s2.xml"}, 5, {{}, 10});
    EXPECT_EQ(t.requests.size(), 1u);
    EXPECT_EQ(r.entries.size(), 100u);

    // The same inside an index: the index, then one URL set.
    ScriptedTransport u;
    u.ok("https://a.example/index.xml", index({"/s1.xml", "/s2.xml", "/s3.xml"}));
    u.ok("https://a.example/s1.xml", urlset(hundredURLs("https://a.example/a")));
    u.ok("https://a.example/s2.xml", urlset(hundredURLs("https://a.example/b")));
    // The index adds no entries itself, so s1.xml is still fetched. Its 100 entries pass the
    // bound, which ends both the rest of the index and the remaining top-level address.
    auto nested = resolve(u, {"https://a.example/index.xml", "https://a.example/s2.xml"}, 5, {{}, 10});
    EXPECT_EQ(u.fetched(), (std::vector<std::string>{"https://a.example/index.xml", "https://a.example/s1.xml"}));
    EXPECT_EQ(nested.entries.size(), 100u);
}

TEST(SitemapDiscovery, EntryBoundCountsAcrossTopLevelAddresses) {
    ScriptedTransport t;
    t.ok("https://a.example/s1.xml", urlset(hundredURLs("https://a.example/a")));
    t.ok("https://a.example/index.xml", index({"/s2.xml", "/s3.xml"}));
    t.ok("https://a.example/s2.xml", urlset(hundredURLs("https://a.example/b")));
    t.ok("https://a.example/s3.xml", urlset(hundredURLs("https://a.example/c")));
    // The count runs on from one top-level address to the next. After s1.xml it is 100, below 150,
    // so the index and s2.xml are fetched; at 200 the crawl ends before s3.xml.
    auto r = resolve(t, {"https://a.example/s1.xml", "https://a.example/index.xml"}, 5, {{}, 150});
    EXPECT_EQ(t.fetched(), (std::vector<std::string>{"https://a.example/s1.xml", "https://a.example/index.xml",
                                                      "https://a.example/s2.xml"}));
    EXPECT_EQ(r.entries.size(), 200u);
}

TEST(ResolveSitemap, WorksFromBytesWithAnyFetchFunction) {
    std::vector<std::string> asked;
    // The fetch function receives the reference text just as the index holds it, since there is no
    // top-level address to resolve it against.
    auto fetch = [&](const std::string& reference) -> std::vector<std::uint8_t> {
        asked.push_back(reference);
        if (reference == "boom") throw std::runtime_error("kaputt");
        if (reference == "cancelled") throw HTTPTransportError::cancelled();
        return bytes(urlset({"https://x.example/" + reference}));
    };
    auto start = bytes(index({"a", "boom", "cancelled", "a", "b"}));
    auto r = InputSource::resolveSitemap(start, NormalizationPolicy::crawl(), 5, fetch);
    // The second "a" is not asked for again. Neither error ends the walk: "b" is still fetched
    // after the cancelled reference, so a cancelled fetch counts here as one failed reference and
    // not as a stop.
    EXPECT_EQ(asked, (std::vector<std::string>{"a", "boom", "cancelled", "b"}));
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[1].url.absoluteString(), "https://x.example/b");
    // An ordinary exception contributes its plain message to the reason, a transport error the
    // name of its case.
    EXPECT_EQ(r.invalid, (std::vector<Invalid>{{0, "boom", "Abruf fehlgeschlagen: kaputt"},
                                               {0, "cancelled", "Abruf fehlgeschlagen: cancelled"}}));
}

TEST(ResolveSitemap, URLSetAtTheDepthLimitIsStillRead) {
    auto fetch = [&](const std::string& reference) -> std::vector<std::uint8_t> {
        if (reference == "level1") return bytes(index({"level2"}));
        return bytes(urlset({"https://x.example/deep"}));
    };
    auto start = bytes(index({"level1"}));
    // The start document leads to level1 and that to level2, two steps for a limit of 2. The limit
    // refuses references that would go deeper, so a URL set on the last allowed level still gives
    // its entries and no invalid entry appears.
    auto r = InputSource::resolveSitemap(start, NormalizationPolicy::crawl(), 2, fetch);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_TRUE(r.invalid.empty());
}

}  // namespace
}  // namespace tessel::engine
