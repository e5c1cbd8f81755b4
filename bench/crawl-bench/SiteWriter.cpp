#include "SiteWriter.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tessel::bench {

namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& file, const std::string& body) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) throw std::system_error(errno, std::generic_category(), "cannot create " + file.string());
    const bool written = std::fwrite(body.data(), 1, body.size(), out) == body.size();
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) throw std::runtime_error("cannot write " + file.string());
}

// The file that answers `path` under the document root: nginx serves index.html for "/".
fs::path fileFor(const fs::path& root, const std::string& path) {
    const std::string relative = path == "/" ? std::string("index.html") : path.substr(1);
    return root / relative;
}

std::string nginxConfiguration(const fs::path& directory, const fs::path& root, int port) {
    const std::string d = directory.string();
    std::string text;
    text += "# The generated test site for crawl comparisons: an unprivileged nginx on loopback.\n"
            "# Start:  nginx -p " + d + "/ -c " + d + "/nginx.conf -e " + d + "/logs/error.log\n"
            "# Stop:   nginx -p " + d + "/ -c " + d + "/nginx.conf -e " + d + "/logs/error.log -s quit\n"
            "worker_processes auto;\n"
            "pid " + d + "/nginx.pid;\n"
            "error_log " + d + "/logs/error.log warn;\n"
            "events {\n"
            "    worker_connections 4096;\n"
            "}\n"
            "http {\n"
            // The content types the in-process server sends for the same paths.
            "    types {\n"
            "        text/html html;\n"
            "        text/plain txt;\n"
            "        application/xml xml;\n"
            "        image/jpeg jpg;\n"
            "    }\n"
            "    default_type application/octet-stream;\n"
            // text/html always gets the charset; the list names no other type of the site.
            "    charset utf-8;\n"
            "    charset_types text/vnd.wap.wml;\n"
            "    client_body_temp_path " + d + "/tmp/body;\n"
            "    proxy_temp_path " + d + "/tmp/proxy;\n"
            "    fastcgi_temp_path " + d + "/tmp/fastcgi;\n"
            "    uwsgi_temp_path " + d + "/tmp/uwsgi;\n"
            "    scgi_temp_path " + d + "/tmp/scgi;\n"
            // Counting runs switch this line to the "counting" log (one short line per request).
            "    log_format counting '$request_method $status $request_uri $body_bytes_sent';\n"
            "    access_log off;\n"
            // nginx's ETag is mtime and size: pages written in the same second with the same size
            // would share one, and a crawler that skips content it has seen by ETag (wget2 does)
            // would leave pages unread.
            "    etag off;\n"
            "    sendfile on;\n"
            "    tcp_nopush on;\n"
            "    tcp_nodelay on;\n"
            "    keepalive_timeout 65;\n"
            "    keepalive_requests 1000000;\n"
            // Compressed text as from the in-process server (zlib's default level there).
            "    gzip on;\n"
            "    gzip_comp_level 6;\n"
            "    gzip_types text/plain application/xml;\n"
            "    server {\n"
            "        listen 127.0.0.1:" + std::to_string(port) + ";\n"
            "        server_name 127.0.0.1;\n"
            "        root " + root.string() + ";\n"
            "        index index.html;\n"
            "        location = /server-status {\n"
            "            stub_status;\n"
            "        }\n"
            "    }\n"
            "}\n";
    return text;
}

}  // namespace

WrittenSite writeSite(const fs::path& target, const engine::test::SiteOptions& options, int port) {
    if (options.profile != engine::test::SiteProfile::realistic) {
        // The small profile has redirects, a login form and a second host: only the in-process
        // server answers those.
        throw std::invalid_argument("only the realistic profile can be written to disk");
    }
    const fs::path directory = fs::absolute(target).lexically_normal();
    WrittenSite written;
    written.root = directory / "site";
    written.configuration = directory / "nginx.conf";
    for (const char* sub : {"site/p", "site/img", "logs", "tmp"}) fs::create_directories(directory / sub);
    // nginx's workers run as another user when it is started by root: they must read the files.
    fs::permissions(directory, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);

    const engine::test::GeneratedSite site(options, port);
    std::vector<std::string> paths{"/robots.txt", "/sitemap.xml"};
    for (int k = 0; k < engine::test::GeneratedSite::realisticImageCount; ++k) {
        paths.push_back(engine::test::GeneratedSite::imagePath(k));
    }
    for (int i = 0; i < options.pages; ++i) paths.push_back(site.pagePath(i));

    std::atomic<std::size_t> next{0};
    std::atomic<std::int64_t> bytes{0};
    std::mutex errorMutex;
    std::exception_ptr error;
    const auto work = [&] {
        try {
            for (std::size_t k = next++; k < paths.size(); k = next++) {
                engine::test::SiteRequest request;
                request.host = "127.0.0.1";
                request.path = paths[k];
                const engine::test::SiteResponse response = site.respond(request);
                if (response.status != 200) throw std::logic_error("no page at " + paths[k]);
                writeFile(fileFor(written.root, paths[k]), response.body);
                bytes += static_cast<std::int64_t>(response.body.size());
            }
        } catch (...) {
            std::lock_guard lock(errorMutex);
            if (!error) error = std::current_exception();
            next = paths.size();
        }
    };
    {
        const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        std::vector<std::jthread> writers;
        for (unsigned t = 0; t < threads; ++t) writers.emplace_back(work);
    }
    if (error) std::rethrow_exception(error);

    writeFile(written.configuration, nginxConfiguration(directory, written.root, port));
    written.files = static_cast<std::int64_t>(paths.size());
    written.bytes = bytes.load();
    return written;
}

}  // namespace tessel::bench
