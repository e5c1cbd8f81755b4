// Writes the generated test site to disk with a configuration for nginx, so the same pages can
// be crawled from a production web server and compared with other crawlers on the same site.
#pragma once

#include <cstdint>
#include <filesystem>

#include "GeneratedSite.h"

namespace tessel::bench {

struct WrittenSite {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    std::filesystem::path root;          // the document root
    std::filesystem::path configuration; // nginx.conf
};

// Writes every page of `options` (index.html for "/"), the realistic profile's images,
// robots.txt and sitemap.xml (naming `port`) under `directory`/site, and `directory`/nginx.conf
// for an unprivileged nginx on 127.0.0.1:`port` whose pid file, logs and temporary files stay in
// `directory`. The bodies are the ones the in-process server sends. Throws on a file error.
WrittenSite writeSite(const std::filesystem::path& directory, const engine::test::SiteOptions& options, int port);

}  // namespace tessel::bench
