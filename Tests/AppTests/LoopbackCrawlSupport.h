// Settings and generated sites for quick, exactly countable live crawls of the loopback test
// site: no delay, no sitemap requests, no vocabulary or dictionary needed, no robots.txt.
#pragma once

#include "GeneratedSite.h"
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

}  // namespace pelmora::testing
