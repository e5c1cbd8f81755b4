// The redirect map of a small relaunch, served: the test compares two crawls, writes the nginx
// and Apache files, starts each server on a free loopback port with a configuration of its own
// (every file in a scratch folder, so it runs unprivileged as well) and asks for every old
// address exactly as the old crawl requested it. Each must answer 301 with the new address.
// Every wait is bounded; the server is stopped (and, if it lingers, killed) at the end.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../TesselExportTests/ExportTestSupport.h"
#include "DiffTestStores.h"
#include "TesselDiff/MatchingCascade.h"
#include "TesselDiff/RedirectFormat.h"
#include "TesselDiff/RedirectMapGenerator.h"

namespace tessel::diff {
namespace {

using exporting::testing::findTool;
using exporting::testing::readFile;
using exporting::testing::ScratchDir;
using exporting::testing::writeFile;
using testing::add;
using testing::Row;

constexpr auto kStartBound = std::chrono::seconds(15);
constexpr auto kStopBound = std::chrono::seconds(10);

// ---- the relaunch ----

struct Move {
    const char* name;
    const char* from;  // the old address as crawled
    const char* to;    // the new one
};

// Old crawl on http://www.example.test, new crawl on http://127.0.0.1:18450: every page moved,
// matched by its unique content fingerprint.
const Move kMoves[] = {
    {"trailing slash", "/blog/mein-beitrag/", "/magazin/mein-beitrag/"},
    {"umlaut slug", "/%C3%BCber-uns", "/ueber-uns"},
    {"query address", "/index.php?id=5", "/produkt/5"},
    {"a 60-byte address", "/produkte/eine-recht-lange-bezeichnung-mit-sehr-vielen-worten", "/p/lang"},
    {"a space", "/mit%20leerzeichen", "/ohne-leerzeichen"},
    {"a dollar sign", "/angebot$5", "/aktion$5"},
    {"folder move, first", "/kategorie-3/schuhe/", "/kat-3/schuhe/"},
    {"folder move, second", "/kategorie-3/hosen/", "/kat-3/hosen/"},
    {"folder move, third", "/kategorie-3/jacken/", "/kat-3/jacken/"},
};

// The map as the window writes it: all stages, trailing slash ignored in matching, "www." too.
RedirectMap relaunchMap() {
    store::URLStore before;
    store::URLStore after;
    std::uint64_t fingerprint = 0x9E3779B97F4A7C15ull;
    for (const Move& move : kMoves) {
        fingerprint = fingerprint * 6364136223846793005ull + 1442695040888963407ull;
        add(before, Row{.path = move.from, .host = "www.example.test", .simhash = fingerprint, .plainHTTP = true});
        add(after, Row{.path = move.to, .host = "127.0.0.1", .simhash = fingerprint, .port = 18450, .plainHTTP = true});
    }
    MatchingConfig config = MatchingConfig::structuralOnly();
    config.enabledStages = {allMatchStages.begin(), allMatchStages.end()};
    const MatchingResult result = MatchingCascade{HostMapping::identity(), config}.run(before, after);
    return RedirectMapGenerator(HostMapping::identity(), PathNormalization{true, false, false}, {})
        .generate(result, before, after);
}

// "%XX" decoded: a server may send an escaped or a plain "$", the address is the same.
std::string decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// ---- a server process ----

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Answer {
    int status = 0;
    std::string location;  // its path and query; a server writes an absolute URL
};

// One request with the address byte for byte as given; reads are bounded by the socket's
// timeout and the answer's size.
Answer request(int port, const std::string& host, const std::string& address) {
    Answer answer;
    const int fd = connectTo(port);
    if (fd < 0) return answer;
    const std::string text = "GET " + address + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
        std::string reply;
        char buffer[4096];
        ssize_t n;
        while (reply.size() < (1u << 20) && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, n);
        if (reply.starts_with("HTTP/1.") && reply.size() > 12) answer.status = std::stoi(reply.substr(9, 3));
        const std::size_t at = reply.find("\r\nLocation: ");
        if (at != std::string::npos) {
            std::string location = reply.substr(at + 12, reply.find("\r\n", at + 12) - at - 12);
            const std::size_t scheme = location.find("://");
            if (scheme != std::string::npos) location.erase(0, location.find('/', scheme + 3));
            answer.location = location;
        }
    }
    ::close(fd);
    return answer;
}

class Server {
public:
    Server(std::vector<std::string> arguments, std::string log, int port) : port_(port), log_(std::move(log)) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(out, 1);
            ::dup2(out, 2);
            std::vector<char*> argv;
            for (std::string& a : arguments) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Server() { stop(); }

    // Whether the server accepts connections within the bound (and has not exited).
    bool ready() {
        const auto until = std::chrono::steady_clock::now() + kStartBound;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            const int fd = connectTo(port_);
            if (fd >= 0) {
                ::close(fd);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // SIGTERM, then SIGKILL when the server has not exited within the bound; the listener is
    // closed with the process.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + kStopBound;
        int status = 0;
        while (std::chrono::steady_clock::now() < until) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    std::string log() const { return readFile(log_); }

private:
    pid_t pid_ = -1;
    int port_;
    std::string log_;
};

// The worker processes of a server started by root run as this user; they must reach the
// scratch folder.
std::string unprivilegedUser() { return ::getpwnam("nobody") ? "nobody" : "daemon"; }
std::string unprivilegedGroup() { return ::getgrnam("nogroup") ? "nogroup" : "daemon"; }

void expectRedirects(int port, const RedirectMap& map, const std::string& serverName) {
    for (const Move& move : kMoves) {
        const Answer answer = request(port, "www.example.test", move.from);
        EXPECT_EQ(answer.status, 301) << serverName << ": " << move.name << " " << move.from;
        EXPECT_EQ(decoded(answer.location), decoded(move.to)) << serverName << ": " << move.name << " " << move.from;
    }
    // The folder rule also carries a page the old crawl never saw, and nothing else is moved.
    const Answer below = request(port, "www.example.test", "/kategorie-3/neu/");
    EXPECT_EQ(below.status, 301) << serverName;
    EXPECT_EQ(below.location, "/kat-3/neu/") << serverName;
    EXPECT_NE(request(port, "www.example.test", "/impressum").status, 301) << serverName;
    EXPECT_NE(request(port, "www.example.test", "/index.php?id=6").status, 301) << serverName;
    (void)map;
}

TEST(RedirectServerTest, TheRelaunchMapIsFollowedByAServingNginx) {
    const std::string nginx = findTool("nginx");
    if (nginx.empty()) GTEST_SKIP() << "nginx is not installed (Scripts/setup installs it)";
    const RedirectMap map = relaunchMap();
    ScratchDir dir;
    ::chmod(dir.file("").c_str(), 0755);
    const int port = freePort();
    ASSERT_GT(port, 0);
    // The exported server block stands for the site's own: it only gains its listener.
    std::string conf = map.exportAs(RedirectFormat::nginx, {});
    const std::string placeholder = "    # ... übrige Konfiguration";
    const std::size_t at = conf.find(placeholder);
    ASSERT_NE(at, std::string::npos) << conf;
    conf.replace(at, placeholder.size(), "    listen 127.0.0.1:" + std::to_string(port) + ";");
    writeFile(dir.file("redirects.conf"), conf);
    std::string temp;
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
        temp += std::string("    ") + kind + "_temp_path " + dir.file(std::string(kind) + "-temp") + ";\n";
    }
    writeFile(dir.file("nginx.conf"),
              "daemon off;\npid " + dir.file("nginx.pid") + ";\nerror_log " + dir.file("error.log") + ";\n" +
                  (::geteuid() == 0 ? "user " + unprivilegedUser() + " " + unprivilegedGroup() + ";\n" : "") +
                  "events {}\nhttp {\n    access_log off;\n" + temp + "    include redirects.conf;\n}\n");
    Server server({nginx, "-p", dir.file(""), "-c", dir.file("nginx.conf"), "-e", dir.file("error.log")},
                  dir.file("server.log"), port);
    ASSERT_TRUE(server.ready()) << server.log() << readFile(dir.file("error.log")) << conf;
    expectRedirects(port, map, "nginx");
    server.stop();
    if (HasFailure()) ADD_FAILURE() << conf;
}

TEST(RedirectServerTest, TheRelaunchMapIsFollowedByAServingApache) {
    const std::string apache = findTool("apache2");
    const std::string modules = "/usr/lib/apache2/modules/";
    if (apache.empty() || ::access((modules + "mod_rewrite.so").c_str(), R_OK) != 0) {
        GTEST_SKIP() << "apache2 with its modules is not installed (Scripts/setup installs it)";
    }
    const RedirectMap map = relaunchMap();
    ScratchDir dir;
    ::chmod(dir.file("").c_str(), 0755);
    std::filesystem::create_directories(dir.file("site"));
    const int port = freePort();
    ASSERT_GT(port, 0);
    // The file does its work where a site keeps it: as the .htaccess of the document root.
    const std::string htaccess = map.exportAs(RedirectFormat::apache, {});
    writeFile(dir.file("site/.htaccess"), htaccess);
    const std::string user =
        ::geteuid() == 0 ? "User " + unprivilegedUser() + "\nGroup " + unprivilegedGroup() + "\n" : "";
    writeFile(dir.file("apache.conf"),
              "ServerRoot \"" + dir.file("") + "\"\nServerName localhost\nListen 127.0.0.1:" + std::to_string(port) +
                  "\nPidFile \"" + dir.file("httpd.pid") + "\"\nErrorLog \"" + dir.file("error.log") +
                  "\"\nDefaultRuntimeDir \"" + dir.file("") + "\"\nMutex file:" + dir.file("") + " default\n" + user +
                  "LoadModule mpm_event_module " + modules +
                  "mod_mpm_event.so\n"
                  "LoadModule authz_core_module " +
                  modules +
                  "mod_authz_core.so\n"
                  "LoadModule alias_module " +
                  modules +
                  "mod_alias.so\n"
                  "LoadModule rewrite_module " +
                  modules +
                  "mod_rewrite.so\n"
                  "DocumentRoot \"" +
                  dir.file("site") +
                  "\"\n<Directory \"/\">\nAllowOverride None\n</Directory>\n"
                  "<Directory \"" +
                  dir.file("site") +
                  "\">\nOptions FollowSymLinks\nAllowOverride FileInfo\n"
                  "Require all granted\n</Directory>\n");
    Server server({apache, "-f", dir.file("apache.conf"), "-DFOREGROUND"}, dir.file("server.log"), port);
    ASSERT_TRUE(server.ready()) << server.log() << readFile(dir.file("error.log")) << htaccess;
    expectRedirects(port, map, "Apache");
    server.stop();
    if (HasFailure()) ADD_FAILURE() << htaccess << readFile(dir.file("error.log"));
}

// The other three files of the same map, as their readers take them.
TEST(RedirectServerTest, TheRelaunchMapKeepsTheCrawledAddressesInEveryFormat) {
    const RedirectMap map = relaunchMap();
    const std::string cloudflare = map.exportAs(RedirectFormat::cloudflare, {});
    EXPECT_NE(
        cloudflare.find("\nhttp://www.example.test/blog/mein-beitrag/,http://127.0.0.1:18450/magazin/mein-beitrag/,"),
        std::string::npos)
        << cloudflare;
    EXPECT_NE(
        cloudflare.find("\nhttp://www.example.test/kategorie-3,http://127.0.0.1:18450/kat-3,301,true,false,true,true"),
        std::string::npos)
        << cloudflare;
    const std::string next = map.exportAs(RedirectFormat::nextJS, {});
    EXPECT_NE(
        next.find(
            R"({ source: "/index.php", has: [{ type: "query", key: "id", value: "5" }], destination: "/produkt/5", permanent: true },)"),
        std::string::npos)
        << next;
}

}  // namespace
}  // namespace tessel::diff
