// The generated site written to disk for nginx: every file must be the answer the in-process
// server gives, or a comparison against another crawler measures a different site.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <TesselNet/URLSessionTransport.h>

#include "GeneratedSite.h"
#include "SiteWriter.h"

namespace fs = std::filesystem;
using namespace tessel;
using engine::test::GeneratedSite;
using engine::test::SiteOptions;
using engine::test::SiteProfile;
using engine::test::SiteRequest;

namespace {

// Checks that a site written to disk by bench::writeSite holds the bytes that
// GeneratedSite::respond returns for the same paths. One test compares the files directly, one
// expects options without the realistic profile to be refused, and one starts a real nginx on the
// written files and fetches over HTTP. Writer and model must get equal options and the same port,
// because the port is part of the addresses in the sitemap. Each test works in a
// TemporaryDirectory of its own, which is removed when the test's scope ends.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        // mkdtemp replaces the six X in place, so the pattern must end in them and must be a
        // writable string.
        std::string pattern = (fs::temp_directory_path() / "site-writer-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        // nginx started by root reads the files as another user.
        fs::permissions(path_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec |
                                   fs::perms::group_read | fs::perms::group_exec);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the test program.
    ~TemporaryDirectory() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison and not as an exception. Binary mode keeps the image bytes as they are.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

SiteOptions realistic(int pages) {
    SiteOptions options;
    options.pages = pages;
    options.profile = SiteProfile::realistic;
    return options;
}

std::string body(const GeneratedSite& site, const std::string& path) {
    SiteRequest request;
    request.host = "127.0.0.1";
    request.path = path;
    return site.respond(request).body;
}

// The zeroed address asks for port 0, so the system picks an unused port and getsockname reads the
// choice back. The socket is closed before the return so that nginx can bind the port itself.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// Starts the program without a shell, so arguments need no quoting, and waits until it ends. The
// first argument must be a path, since execv does not search PATH. A result of 127 means the
// program could not be executed, -1 that it did not exit normally. The child leaves through _exit
// so that it does not run the parent's exit handlers or flush its copied buffers.
int run(const std::vector<std::string>& arguments) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(SiteWriterTests, EveryFileIsTheInProcessServersAnswer) {
    TemporaryDirectory directory;
    const int port = 18123;
    const auto written = bench::writeSite(directory.path() / "out", realistic(60), port);
    const GeneratedSite site(realistic(60), port);

    // The 2 stands for robots.txt and sitemap.xml.
    EXPECT_EQ(written.files, 60 + GeneratedSite::realisticImageCount + 2);
    EXPECT_EQ(written.root, directory.path() / "out" / "site");
    // index.html counts as page 0, so 60 pages end at p/59.html, and p/60.html must not exist.
    std::vector<std::pair<std::string, fs::path>> cases = {
        {"/", "index.html"},
        {"/p/1.html", "p/1.html"},
        {"/p/59.html", "p/59.html"},
        {"/img/0.jpg", "img/0.jpg"},
        {"/img/199.jpg", "img/199.jpg"},
        {"/robots.txt", "robots.txt"},
        {"/sitemap.xml", "sitemap.xml"},
    };
    for (const auto& [path, file] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(readFile(written.root / file), body(site, path));
    }
    EXPECT_FALSE(fs::exists(written.root / "p/60.html"));
    EXPECT_NE(readFile(written.root / "sitemap.xml").find("http://127.0.0.1:18123/p/1.html"), std::string::npos);
    EXPECT_NE(readFile(written.root / "robots.txt").find("Disallow: /private/"), std::string::npos);

    // Everything nginx writes stays in the directory, and it listens on loopback only.
    const std::string configuration = readFile(written.configuration);
    const std::string out = (directory.path() / "out").string();
    // The error_log text has no closing semicolon, so a log level may follow the path.
    for (const std::string& line :
         std::vector<std::string>{"listen 127.0.0.1:18123;", "root " + out + "/site;", "pid " + out + "/nginx.pid;",
          "error_log " + out + "/logs/error.log", "client_body_temp_path " + out + "/tmp/body;", "access_log off;",
          "gzip on;"}) {
        EXPECT_NE(configuration.find(line), std::string::npos) << line;
    }
}

TEST(SiteWriterTests, RefusesTheSmallProfile) {
    // Its redirects, login form and second host need the in-process server.
    TemporaryDirectory directory;
    SiteOptions options;
    options.pages = 20;
    EXPECT_THROW(bench::writeSite(directory.path() / "out", options, 18123), std::invalid_argument);
}

TEST(SiteWriterTests, NginxServesTheSameBytesAsTheInProcessServer) {
    const char* nginx = "/usr/sbin/nginx";
    if (::access(nginx, X_OK) != 0) GTEST_SKIP() << "nginx is not installed (Scripts/setup --bench-tools)";
    TemporaryDirectory directory;
    // Unlike the fixed port above, this one is really bound, so it must be unused on the machine.
    const int port = freePort();
    const fs::path out = directory.path() / "out";
    const auto written = bench::writeSite(out, realistic(40), port);
    const std::vector<std::string> command = {nginx, "-p", out.string() + "/", "-c", written.configuration.string(),
                                              "-e", (out / "logs/error.log").string()};
    // A failed start ends the test here, before the Stop object exists, so no quit is sent to a
    // server that never ran.
    ASSERT_EQ(run(command), 0) << readFile(out / "logs/error.log");
    // Stops nginx on every way out of the test, including a thrown fetch error. It is declared
    // after the directory and so destroyed first: nginx gets up to 100 waits of 20 ms, two
    // seconds, to remove its pid file before the files are deleted.
    struct Stop {
        std::vector<std::string> command;
        fs::path pidFile;
        ~Stop() {
            // The start command is reused because nginx needs the same prefix and configuration to
            // find the pid file of the server it must signal.
            command.insert(command.end(), {"-s", "quit"});
            run(command);
            for (int k = 0; k < 100 && fs::exists(pidFile); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } stop{command, out / "nginx.pid"};

    const GeneratedSite site(realistic(40), port);
    net::URLSessionTransport transport("site-writer-test", 2, 10.0, true, net::HTTPAuthentication{});
    struct Case {
        std::string path;
        std::string contentType;
    };
    for (const Case& c : std::vector<Case>{{"/", "text/html; charset=utf-8"},
                                           {"/p/39.html", "text/html; charset=utf-8"},
                                           {"/img/17.jpg", "image/jpeg"},
                                           {"/robots.txt", "text/plain"},
                                           {"/sitemap.xml", "application/xml"}}) {
        SCOPED_TRACE(c.path);
        net::HTTPRequest request;
        request.url = site.url(c.path);
        net::HTTPResponse response;
        // Only transport errors are retried; a wrong status or body fails at once. After 50 waits
        // of 20 ms, about a second, the 51st failure is thrown on.
        for (int attempt = 0;; ++attempt) {  // nginx may still be binding its port
            try {
                response = transport.fetch(request);
                break;
            } catch (const net::HTTPTransportError&) {
                if (attempt == 50) throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.contentType().value_or(""), c.contentType);
        const std::string received(response.body.begin(), response.body.end());
        EXPECT_EQ(received, body(site, c.path));
        // nginx adds an ETag to static files by default, so its absence shows that the
        // configuration turns it off.
        EXPECT_FALSE(response.headers.contains("etag"));
    }
    // With 40 pages the last is p/39.html, so this is the first page number without a file.
    net::HTTPRequest missing;
    missing.url = site.url("/p/40.html");
    EXPECT_EQ(transport.fetch(missing).status, 404);
}
