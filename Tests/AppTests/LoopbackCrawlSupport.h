// Settings and sites for quick, exactly countable live crawls of loopback test sites: no delay,
// no sitemap requests, no vocabulary or dictionary needed, no robots.txt, no public service.
#pragma once

#include <QString>

#include <string>

#include "GeneratedSite.h"
#include "TesselNetTests/Support.h"
#include <Common/Preferences.h>
#include <CrawlSettings/CrawlSettings.h>

namespace pelmora::testing {

inline CrawlSettings quickSettings() {
    CrawlSettings settings;
    settings.politenessDelayMS = 0;
    settings.seedsFromSitemaps = false;
    settings.validatesStructuredData = false;
    settings.spellCheckLanguage.clear();
    return settings;
}

inline tessel::engine::test::SiteOptions siteOf(int pages) {
    tessel::engine::test::SiteOptions options;
    options.pages = pages;
    options.robotsTxt = false;
    return options;
}

// A start page linking `pages - 1` pages that link back to it.
class LinkedSite {
public:
    explicit LinkedSite(int pages) {
        std::string links;
        for (int i = 1; i < pages; ++i) links += "<a href=\"/seite-" + std::to_string(i) + "\">Seite</a>";
        server_.server().Get("/", [links](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head><title>Start</title></head><body>" + links + "</body></html>", "text/html");
        });
        server_.server().Get(R"(/seite-\d+)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head><title>Seite</title></head><body><a href=\"/\">Start</a></body></html>",
                            "text/html");
        });
        server_.start();
    }
    // "http://127.0.0.1:port/"
    QString address() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server_.port()); }

private:
    tessel::net::test::LoopbackServer server_;
};

// The green-hosting check goes to a closed loopback port: no test reaches the public service.
struct NoGreenService {
    NoGreenService() { Preferences().setString(Preferences::greenCheckBaseURLKey, QStringLiteral("http://127.0.0.1:9/")); }
    ~NoGreenService() { Preferences().remove(Preferences::greenCheckBaseURLKey); }
};

}  // namespace pelmora::testing
