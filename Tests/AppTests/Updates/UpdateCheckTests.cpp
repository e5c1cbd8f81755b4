// The update check: its feed server over plain sockets, its driver under a manual deadline, the
// metadata check over real files, and whole checks with scripted updaters and with our real
// updater against the check's own loopback feed (keys made by the check at run time).
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <plist/plist.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "Updates/UpdateTestSupport.h"
#include <Updates/MiniServer.h>
#include <Updates/PruefTreiber.h>
#include <Updates/SignedFeedUpdater.h>
#include <Updates/UpdateCheck.h>
#include <Updates/UpdateFeed.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- helpers ----

sockaddr_in loopback(std::uint16_t port) {
    // Starts zeroed so no field is left undefined. Address and port then go in network byte order,
    // which is what the socket calls read.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// A client connected to the server whose receives give up after 20 s, so a server that never
// answers fails the test instead of hanging it.
int verbinde(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0);
    const timeval limit{20, 0};
    EXPECT_EQ(::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
    const sockaddr_in address = loopback(port);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// One request over a plain socket: connect, send, half-close, read to the end.
std::string anfrage(std::uint16_t port, const std::string& request) {
    const int fd = verbinde(port);
    // An empty request skips the send, so the server sees a connection whose sending side closes
    // without a byte.
    if (!request.empty()) {
        EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[4096];
    // Reads until the server closes its side. A receive time-out or a reset ends the loop in the
    // same way, so such a fault shows up as an answer that is too short, not as a failure of its
    // own.
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

// Copies byte for byte, so text with umlauts keeps its UTF-8 length: "ü" becomes two bytes.
std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A metadata file with the given feed address and key (absent when nullopt).
void schreibeMetadaten(const fs::path& file, std::optional<std::string> feed, std::optional<std::string> key,
                       const std::string& extra = {}) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleVersion</key><string>1.0</string>";
    // The values go into the XML without escaping, so callers must pass text free of markup
    // characters. `extra` is inserted as raw markup on purpose: a case can use it to add a key
    // whose value is not a string.
    if (feed) xml += "<key>UpdateFeedURL</key><string>" + *feed + "</string>";
    if (key) xml += "<key>UpdatePublicEDKey</key><string>" + *key + "</string>";
    xml += extra + "</dict></plist>\n";
    // The folder may not exist yet on the first call. A later call for the same file replaces the
    // earlier content, which is how cases swap the good metadata for their own.
    fs::create_directories(file.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a check reads it.
    std::ofstream(file, std::ios::binary) << xml;
}

// Finds what runs left behind, by the name prefix of their folders. It looks at direct children
// only, and their order is unspecified, so callers compare counts or expect a single folder.
std::vector<fs::path> laufOrdner(const fs::path& temporaer) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(temporaer)) {
        if (entry.path().filename().string().starts_with("tessel-update-check-")) found.push_back(entry.path());
    }
    return found;
}

// A check whose lines and end are recorded, in a temporary folder of its own.
struct Pruefung {
    // Declared first, so it is destroyed last and the folder outlives the other members.
    QTemporaryDir root;
    fs::path temporaer;
    std::vector<std::string> zeilen;
    // Empty until the check reports its end. It is both the exit code the tests compare and the
    // condition `bisZumEnde` waits for.
    std::optional<int> status;
    // Becomes true only when the end came through `sofortBeenden`. Tests use it to tell an end
    // during extraction from an ordinary one.
    bool sofort = false;
    // Shared with the environment handed to the check, so a test moves the same clock the check
    // waits on and can read afterwards which deadlines were requested.
    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    std::string schluessel = testing::TestKey().publicBase64();

    Pruefung() {
        EXPECT_TRUE(root.isValid());
        temporaer = fs::path(root.path().toStdString()) / "tmp";
        fs::create_directories(temporaer);
    }

    // The callbacks capture `this`, so the Pruefung must stay in place and outlive the check that
    // uses them. The tests get this by declaring it before their UpdateCheck. Other settings, such
    // as the updater or the deadline, keep their defaults until a test changes them.
    UpdateCheck::Umgebung umgebung() {
        UpdateCheck::Umgebung made;
        made.timer = timer;
        made.temporaerOrdner = temporaer;
        made.metadaten = fs::path(root.path().toStdString()) / "resources" / "Info.plist";
        // The metadata starts out good, so a plain check logs two lines and no failure. A test
        // that wants bad metadata has to overwrite or remove the file after this call, as calling
        // it again would restore the good one.
        schreibeMetadaten(*made.metadaten, "https://updates.pelmora.example/appcast.xml", schluessel);
        // The line arrives as a view, so it is stored as a string of its own that stays valid
        // after the callback returns.
        made.ausgabe.zeile = [this](std::string_view line) { zeilen.emplace_back(line); };
        made.ausgabe.beenden = [this](int code) { status = code; };
        made.ausgabe.sofortBeenden = [this](int code) {
            status = code;
            sofort = true;
        };
        return made;
    }

    // Runs the event loop until the check ended; with `fristenAblaufen` every waiting driver's
    // deadline passes at once, without it none ever does.
    void bisZumEnde(bool fristenAblaufen) {
        // Here the timer is not advanced, so the updater itself must bring the check to its end. A
        // failed ASSERT returns from this helper only; the calling test goes on with `status`
        // still empty.
        if (!fristenAblaufen) {
            ASSERT_TRUE(testing::waitUntil([&] { return status.has_value(); }, 60000));
            return;
        }
        // One round per waiting run: wait until a deadline is pending or the check has ended, then
        // move the clock by a second. With a deadline of 1 s one step is enough, so a check whose
        // two runs both stay silent takes two rounds. The second look at `status` avoids moving
        // the clock after the end.
        while (!status) {
            ASSERT_TRUE(testing::waitUntil([&] { return status || timer->pendingCount() > 0; }));
            if (!status) timer->advance(1s);
        }
    }

    std::vector<std::string> fehlgeschlagen() const {
        std::vector<std::string> found;
        for (const std::string& line : zeilen) {
            // The prefix is 16 characters long, 14 letters plus the colon and the space, so the
            // rest is the bare reason.
            if (line.starts_with("FEHLGESCHLAGEN: ")) found.push_back(line.substr(16));
        }
        return found;
    }

    // Compares whole lines and ignores their order; tests that care about the order compare
    // `zeilen` itself.
    bool sagte(const std::string& line) const { return std::find(zeilen.begin(), zeilen.end(), line) != zeilen.end(); }
};

// ---- the feed server ----

TEST(MiniServer, AnswersByThePathAloneAndRecordsEveryPathAskedFor) {
    MiniServer server;
    server.starte();
    ASSERT_NE(server.port(), 0);
    // The umlaut matters: the text has 20 characters but 21 bytes in UTF-8, and the expected
    // Content-Length is the byte count. A server that counted characters would announce one too
    // few.
    const std::string feed = "<rss>Prüfstand</rss>";
    server.biete("/appcast.xml", bytes(feed), "application/xml");
    const std::string ok =
        "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " + std::to_string(feed.size()) +
        "\r\nConnection: close\r\n\r\n" + feed;

    struct Case {
        const char* name;
        std::string request;
        std::string answer;
        std::optional<std::string> recorded;
    };
    // Three points to keep: an unknown path is answered with "not found" yet still recorded, the
    // method and the body play no part in the choice of the answer, and a request that is not
    // UTF-8 is closed without an answer and without a record.
    const std::vector<Case> cases = {
        {"no space: the root", "GET\r\n\r\n", MiniServer::notFoundAnswer, "/"},
        {"a served path", "GET /appcast.xml HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", ok, "/appcast.xml"},
        {"runs of spaces", "GET    /appcast.xml   HTTP/1.1\r\n\r\n", ok, "/appcast.xml"},
        {"any method", "POST /appcast.xml HTTP/1.1\r\n\r\nbody", ok, "/appcast.xml"},
        {"an unknown path", "GET /fehlt.zip HTTP/1.1\r\n\r\n", MiniServer::notFoundAnswer, "/fehlt.zip"},
        {"not UTF-8", "GET /\xff\xfe HTTP/1.1\r\n\r\n", "", std::nullopt},
        {"nothing sent", "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record grows over all cases, so each one is compared with the state just before it.
        // Asking for /appcast.xml again adds nothing, since the path is already in the set.
        const auto before = server.geholt();
        EXPECT_EQ(anfrage(server.port(), c.request), c.answer);
        auto expected = before;
        if (c.recorded) expected.insert(*c.recorded);
        EXPECT_EQ(server.geholt(), expected);
    }
    EXPECT_TRUE(server.wurdeGeholt("/fehlt.zip"));
    EXPECT_FALSE(server.wurdeGeholt("/PelmoraTest.zip"));
}

TEST(MiniServer, ABinaryBodyGoesOutWholeWithItsByteCount) {
    MiniServer server;
    server.starte();
    std::vector<std::uint8_t> archive(64000);
    // As 7 is odd, `i * 7` cut to one byte runs through all 256 values and repeats 250 times over
    // the 64000 bytes. The body therefore holds zero bytes, line breaks and bytes that are not
    // valid text, and the very first byte is already 0.
    for (std::size_t i = 0; i < archive.size(); ++i) archive[i] = static_cast<std::uint8_t>(i * 7);
    server.biete("/PelmoraTest.zip", archive, "application/octet-stream");
    const std::string answer = anfrage(server.port(), "GET /PelmoraTest.zip HTTP/1.1\r\n\r\n");
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 64000\r\nConnection: "
        "close\r\n\r\n";
    // Must be an ASSERT: the comparison below walks the full archive length inside the answer and
    // would read past the end of a shorter one.
    ASSERT_EQ(answer.size(), head.size() + archive.size());
    EXPECT_EQ(answer.substr(0, head.size()), head);
    // The cast is needed where `char` is signed: a byte of 200 would come out of the answer as -56
    // and not compare equal.
    EXPECT_TRUE(std::equal(archive.begin(), archive.end(), answer.begin() + static_cast<long>(head.size()),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
}

TEST(MiniServer, StopsAlsoWhileClientsSendNothingAndEndsTheirConnections) {
    MiniServer server;
    server.starte();
    // The worker takes one connection at a time: the first client holds it waiting for a
    // request, the second stays with the kernel, connected but never taken.
    const int waitedOn = verbinde(server.port());
    // Gives the worker time to take the first client before the second one connects, so that the
    // two end up in the two different states described above.
    testing::pumpEvents(20);
    const int neverTaken = verbinde(server.port());
    server.stoppe();  // would hang on a blocking receive
    // Stopping a stopped server must return as well, without waiting for a worker that is gone.
    server.stoppe();
    struct Case {
        const char* name;
        int fd;
    };
    for (const Case& c : {Case{"the client the worker waited on", waitedOn}, Case{"a client never taken", neverTaken}}) {
        SCOPED_TRACE(c.name);
        char byte = 0;
        const ssize_t received = ::recv(c.fd, &byte, 1, 0);
        // Saved at once, because later library calls may overwrite `errno` before it is judged and
        // printed.
        const int error = errno;
        // Closed (or reset with the listener) without an answer; a receive time-out is the fault.
        EXPECT_TRUE(received == 0 || (received < 0 && error == ECONNRESET)) << received << " " << std::strerror(error);
        ::close(c.fd);
    }
    // Nobody listens any more.
    const int late = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(server.port());
    EXPECT_NE(::connect(late, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(late);
}

TEST(MiniServer, StopsAlsoWhileAClientReadsNothing) {
    MiniServer server;
    server.starte();
    // More than the loopback buffers take, so the answer waits for a reader that never comes.
    server.biete("/gross.zip", std::vector<std::uint8_t>(16 << 20, 'x'), "application/octet-stream");
    const int fd = verbinde(server.port());
    const std::string request = "GET /gross.zip HTTP/1.1\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    // Once the path is recorded, the worker has read the request, so the stop below meets a server
    // that is already busy with this client and not an idle one.
    ASSERT_TRUE(testing::waitUntil([&] { return server.wurdeGeholt("/gross.zip"); }));
    // The stop runs on a thread of its own, so one that hangs makes the bounded wait fail instead
    // of freezing the test. The flag is atomic because two threads touch it.
    std::atomic<bool> stopped = false;
    std::thread stopping([&] {
        server.stoppe();
        stopped = true;
    });
    // Bounded either way: closing the client ends even a send that blocks.
    EXPECT_TRUE(testing::waitUntil([&] { return stopped.load(); }));
    ::close(fd);
    // Has to be reached on every path, since destroying a thread that was not joined ends the
    // process. That is why the wait above is an EXPECT and not an ASSERT. The join also keeps
    // `server` and `stopped` alive as long as the thread uses them.
    stopping.join();
}

TEST(MiniServer, ThePathIsTheSecondPieceBetweenSpaces) {
    struct Case {
        std::string request;
        std::string path;
    };
    // Only spaces separate pieces, and a run of them counts as one: "  GET   /b  " has the pieces
    // "GET" and "/b". With fewer than two pieces the path is "/". Line breaks do not separate, so
    // in "GET /c\r\nHost: x" the second piece runs on to "Host:".
    for (const Case& c : {Case{"GET / HTTP/1.1", "/"}, Case{"GET /a.xml", "/a.xml"}, Case{"GET", "/"}, Case{"", "/"},
                          Case{"   ", "/"}, Case{"  GET   /b  ", "/b"}, Case{"GET /c\r\nHost: x", "/c\r\nHost:"}}) {
        EXPECT_EQ(MiniServer::pfadDerAnfrage(c.request), c.path) << c.request;
    }
}

// ---- the feed document ----

TEST(UpdateCheckFeed, IsLaidOutLineByLineAndReadsBackAsTheOfferedItem) {
    // The version, the archive address, its length in bytes and the signature are passed in. The
    // whole text is compared, so a change to the layout, even to its indentation, has to be made
    // here too.
    const std::string feed = UpdateCheck::feedDokument("999", "http://127.0.0.1:4711/PelmoraTest.zip", 64000, "U0lH");
    EXPECT_EQ(feed,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<rss version=\"2.0\" xmlns:pelmora=\"https://pelmora.example/xmlns/update\">\n"
              "  <channel>\n"
              "    <title>Pelmora Prüfstand</title>\n"
              "    <item>\n"
              "      <title>999</title>\n"
              "      <pubDate>Tue, 02 Sep 2026 10:00:00 +0200</pubDate>\n"
              "      <pelmora:version>999</pelmora:version>\n"
              "      <pelmora:shortVersionString>999.0.0</pelmora:shortVersionString>\n"
              "      <pelmora:minimumSystemVersion>14.0</pelmora:minimumSystemVersion>\n"
              "      <description>Prüfstand</description>\n"
              "      <enclosure url=\"http://127.0.0.1:4711/PelmoraTest.zip\" length=\"64000\"\n"
              "                 type=\"application/octet-stream\"\n"
              "                 pelmora:edSignature=\"U0lH\"/>\n"
              "    </item>\n"
              "  </channel>\n"
              "</rss>\n");
    // The text comparison alone would not show that our parser understands the document. Reading
    // it back does: the length attribute "64000", for example, returns as the number 64000.
    const auto items = UpdateFeed::parse(feed);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0],
              (UpdateItem{"999", "999", "999.0.0", "14.0", "Prüfstand", "http://127.0.0.1:4711/PelmoraTest.zip", 64000,
                          "application/octet-stream", "U0lH"}));
}

// ---- the metadata ----

TEST(UpdateCheckMetadata, FeedAndKeyAreJudgedInOrderAndAMissingKeyEndsTheCheck) {
    const std::string key = testing::TestKey().publicBase64();
    const std::string https = "https://updates.pelmora.example/appcast.xml";
    struct Case {
        const char* name;
        // False removes the file that `umgebung()` wrote, so the check finds no metadata file.
        bool file = true;
        std::optional<std::string> feed;
        std::optional<std::string> key;
        // Feed and key each leave exactly one trace: a good value is logged, a bad one comes back
        // as a failure. In every case the two lists therefore hold two entries together, the
        // feed's before the key's.
        std::vector<std::string> logged;
        std::vector<std::string> failures;
        std::string extra = {};
    };
    const std::vector<Case> cases = {
        {"both good", true, https, key, {"UpdateFeedURL: " + https, "UpdatePublicEDKey: " + key}, {}},
        {"no file",
         false,
         std::nullopt,
         std::nullopt,
         {},
         {"UpdateFeedURL fehlt in der Info.plist", "UpdatePublicEDKey fehlt in der Info.plist"}},
        {"both empty",
         true,
         "",
         "",
         {},
         {"UpdateFeedURL fehlt in der Info.plist", "UpdatePublicEDKey fehlt in der Info.plist"}},
        {"plain http and 31 bytes",
         true,
         "http://updates.pelmora.example/a.xml",
         testing::base64(std::vector<std::uint8_t>(31, 1)),
         {},
         {"UpdateFeedURL ist nicht HTTPS: http://updates.pelmora.example/a.xml",
          "UpdatePublicEDKey ist kein 32-Byte-Ed25519-Schlüssel: " +
              testing::base64(std::vector<std::uint8_t>(31, 1))}},
        {"33 bytes",
         true,
         https,
         testing::base64(std::vector<std::uint8_t>(33, 1)),
         {"UpdateFeedURL: " + https},
         {"UpdatePublicEDKey ist kein 32-Byte-Ed25519-Schlüssel: " +
          testing::base64(std::vector<std::uint8_t>(33, 1))}},
        {"not Base64",
         true,
         https,
         "kein Schlüssel!",
         {"UpdateFeedURL: " + https},
         {"UpdatePublicEDKey ist kein 32-Byte-Ed25519-Schlüssel: kein Schlüssel!"}},
        {"padding missing",
         true,
         https,
         key.substr(0, 43),
         {"UpdateFeedURL: " + https},
         {"UpdatePublicEDKey ist kein 32-Byte-Ed25519-Schlüssel: " + key.substr(0, 43)}},
        {"upper-case scheme is no https",
         true,
         "HTTPS://u.example/a.xml",
         key,
         {"UpdatePublicEDKey: " + key},
         {"UpdateFeedURL ist nicht HTTPS: HTTPS://u.example/a.xml"}},
        {"feed missing, key good",
         true,
         std::nullopt,
         key,
         {"UpdatePublicEDKey: " + key},
         {"UpdateFeedURL fehlt in der Info.plist"}},
        {"key of another type",
         true,
         https,
         std::nullopt,
         {"UpdateFeedURL: " + https},
         {"UpdatePublicEDKey fehlt in der Info.plist"},
         "<key>UpdatePublicEDKey</key><integer>32</integer>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so lines and files of one case cannot leak into the next.
        Pruefung pruefung;
        UpdateCheck::Umgebung umgebung = pruefung.umgebung();
        if (c.file) {
            schreibeMetadaten(*umgebung.metadaten, c.feed, c.key, c.extra);
        } else {
            fs::remove(*umgebung.metadaten);
        }
        UpdateCheck check(umgebung);
        // Called directly, without `start()`, so this judges the metadata alone and needs no run
        // of an updater.
        EXPECT_EQ(check.pruefeInfoPlist(), c.failures);
        EXPECT_EQ(pruefung.zeilen, c.logged);
    }
}

// ---- the throwaway installation ----

TEST(UpdateCheckBundle, HoldsAnEmptyProgramAndTheEightEntriesOurUpdaterReads) {
    QTemporaryDir root;
    const fs::path folder(root.path().toStdString());
    const std::string key = testing::TestKey().publicBase64();
    // Builds the folder and returns its paths together with the metadata as loaded, so the checks
    // below cover both what was written and what was read back.
    const UpdateCheck::Pruefstand stand = UpdateCheck::baueHostBundle(folder, key);
    EXPECT_EQ(stand.ordner, folder / "Pruefstand.app");
    EXPECT_EQ(stand.programm, folder / "Pruefstand.app" / "Pruefstand");
    EXPECT_EQ(fs::file_size(stand.programm), 0u);
    EXPECT_EQ(stand.metadaten.bundleVersion, "1");
    EXPECT_EQ(stand.metadaten.shortVersion, "0.0.1");
    EXPECT_EQ(stand.metadaten.publicEDKey, key);
    EXPECT_FALSE(stand.metadaten.automaticChecks);
    // The installation names no feed of its own. During a run the updater gets the address from
    // the delegate's `feedURLString`, which points at the run's own server.
    EXPECT_TRUE(stand.metadaten.feedURL.empty());

    std::ifstream in(folder / "Pruefstand.app" / "resources" / "Info.plist", std::ios::binary);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Stays null if the XML cannot be parsed, which the ASSERT below relies on.
    plist_t parsed = nullptr;
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &parsed);
    ASSERT_NE(parsed, nullptr);
    // The count catches an entry that was added or lost. Four strings and the boolean are looked
    // up below; both versions and the key were already checked through the loaded metadata.
    EXPECT_EQ(plist_dict_get_size(parsed), 8u);
    // A missing entry and one of another type both give "<keiner>", so a wrong entry fails its
    // comparison instead of passing a null node on. The returned text is a copy, as the pointer
    // belongs to the property list.
    const auto text = [&](const char* name) {
        plist_t node = plist_dict_get_item(parsed, name);
        return node != nullptr && plist_get_node_type(node) == PLIST_STRING
                   ? std::string(plist_get_string_ptr(node, nullptr))
                   : std::string("<keiner>");
    };
    EXPECT_EQ(text("CFBundleIdentifier"), "org.pelmora.updatecheck");
    EXPECT_EQ(text("CFBundleName"), "Pruefstand");
    EXPECT_EQ(text("CFBundleExecutable"), "Pruefstand");
    EXPECT_EQ(text("CFBundlePackageType"), "APPL");
    plist_t automatic = plist_dict_get_item(parsed, "UpdateAutomaticChecks");
    ASSERT_NE(automatic, nullptr);
    // Only the type is checked here; that the value is false was seen above in `automaticChecks`.
    EXPECT_EQ(plist_get_node_type(automatic), PLIST_BOOLEAN);
    // Frees the whole tree, including the nodes looked up above, so none of them may be used after
    // this.
    plist_free(parsed);
}

TEST(UpdateCheckBundle, AFolderOurUpdaterCannotLoadIsNamed) {
    QTemporaryDir root;
    const fs::path app = fs::path(root.path().toStdString()) / "Pruefstand.app";
    fs::create_directories(app / "resources");
    // The program file exists, so the property list is the one thing that differs between the
    // cases.
    std::ofstream(app / "Pruefstand") << "";
    struct Case {
        const char* name;
        std::string plist;  // empty: none
    };
    for (const Case& c : {Case{"no Info.plist", ""}, Case{"no property list", "kaputt"},
                          Case{"no version", "<plist version=\"1.0\"><dict/></plist>"}}) {
        SCOPED_TRACE(c.name);
        // Clears the list of the case before. Removing a file that does not exist is no error, so
        // the first case passes here as well.
        fs::remove(app / "resources" / "Info.plist");
        if (!c.plist.empty()) std::ofstream(app / "resources" / "Info.plist") << c.plist;
        try {
            UpdateCheck::ladeHostBundle(app);
            // Reached only if nothing was thrown. The failure is not fatal, so the remaining cases
            // still run.
            ADD_FAILURE() << "loaded";
        } catch (const UpdateCheck::Fehler& error) {
            // All three causes give the same message; it names the folder and not what was wrong
            // with it.
            EXPECT_EQ(std::string(error.what()), "Wegwerf-Bundle nicht ladbar: " + app.string());
        }
    }
}

// ---- the driver ----

TEST(PruefTreiber, TheDeadlineEndsItOnceCancelsTheCheckAndTheFirstReasonWins) {
    ManualTaskTimer timer;
    // The first argument takes the evidence, and null is enough here because no extraction starts
    // in this test. The second tells whether the archive was fetched.
    PruefTreiber treiber(nullptr, [] { return false; });
    int cancelled = 0;
    // The block handed over here is the driver's way to cancel the check; the counter shows that
    // the deadline uses it exactly once.
    treiber.showUserInitiatedUpdateCheck([&] { ++cancelled; });
    std::vector<UpdateCheck::Ergebnis> outcomes;
    treiber.ergebnis(1s, timer, [&](const UpdateCheck::Ergebnis& ergebnis) { outcomes.push_back(ergebnis); });
    // Probes the edge: at 999 ms nothing has happened, and the next millisecond completes the
    // second and ends the driver.
    timer.advance(999ms);
    EXPECT_TRUE(outcomes.empty());
    timer.advance(1ms);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], (UpdateCheck::Ergebnis{"", false, "Frist von 1 s abgelaufen"}));
    EXPECT_EQ(cancelled, 1);

    // Later news changes nothing.
    treiber.showUpdaterError(UpdateError{UpdateError::feed, QStringLiteral("zu spät")}, [] {});
    // Neither the late error nor this explicit end may replace the first reason, call the waiter
    // again or cancel a second time.
    treiber.beende("noch später");
    EXPECT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(cancelled, 1);
    // A waiter that comes after the end gets the outcome at once.
    treiber.ergebnis(60s, timer, [&](const UpdateCheck::Ergebnis& ergebnis) { outcomes.push_back(ergebnis); });
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1].fehler, "Frist von 1 s abgelaufen");
    EXPECT_EQ(PruefTreiber::fristText(60s), "Frist von 60 s abgelaufen");
    // The seconds are cut, not rounded: 1.9 s reads as 1 s.
    EXPECT_EQ(PruefTreiber::fristText(std::chrono::duration<double>(1.9)), "Frist von 1 s abgelaufen");
}

TEST(PruefTreiber, AnswersEveryQuestionWithoutADialog) {
    struct Case {
        const char* name;
        std::function<void(PruefTreiber&, std::vector<std::string>&)> script;
        // `stand` is what the driver has gathered so far, `fertig` whether it has ended. They are
        // separate because a found update changes the first without ending anything.
        UpdateCheck::Ergebnis stand;
        bool fertig;
        std::vector<std::string> replies;
    };
    // Offers version 999 and records the answer. An answer other than install is kept as "?", so
    // it shows up as a mismatch in the replies.
    const auto found = [](PruefTreiber& t, std::vector<std::string>& replies) {
        UpdateOffer offer;
        offer.item.version = "999";
        t.showUpdateFound(offer,
                          [&](UpdateChoice c) { replies.push_back(c == UpdateChoice::install ? "install" : "?"); });
    };
    const std::vector<Case> cases = {
        {"automatic checks are declined",
         [](PruefTreiber& t, auto& replies) {
             t.requestAutomaticChecksPermission([&](bool y) { replies.push_back(y ? "ja" : "nein"); });
         },
         {},
         false,
         {"nein"}},
        {"a found update is installed", found, {"999", true, std::nullopt}, false, {"install"}},
        {"nothing found ends with its reason",
         [](PruefTreiber& t, auto& replies) {
             t.showUpdateNotFound(
                 UpdateError{UpdateError::noUpdate, QStringLiteral("Pelmora 1 ist die neueste Fassung.")},
                 [&] { replies.push_back("ack"); });
         },
         {"", false, "kein Update gefunden: Pelmora 1 ist die neueste Fassung."},
         true,
         {"ack"}},
        {"an error ends with its text",
         [&](PruefTreiber& t, auto& replies) {
             // The offer comes first to show that the version and the found flag survive a later
             // error and appear in the outcome beside it.
             found(t, replies);
             t.showUpdaterError(UpdateError{UpdateError::signature, QStringLiteral("Signatur falsch")},
                                [&] { replies.push_back("ack"); });
         },
         {"999", true, "Signatur falsch"},
         true,
         {"install", "ack"}},
        {"ready to install is dismissed",
         [](PruefTreiber& t, auto& replies) {
             // The driver declines the last step, so the check ends here without a reason and
             // nothing gets installed.
             t.showReadyToInstallAndRelaunch(
                 [&](UpdateChoice c) { replies.push_back(c == UpdateChoice::dismiss ? "dismiss" : "?"); });
         },
         {},
         true,
         {"dismiss"}},
        {"progress reports end nothing",
         [](PruefTreiber& t, auto&) {
             // These arrive without an offer or a started download before them; the driver has to
             // accept them and stay open.
             t.showDownloadDidReceiveExpectedContentLength(10);
             t.showDownloadDidReceiveData(10);
             t.showExtractionReceivedProgress(0.5);
             t.showUpdateReleaseNotes(QStringLiteral("Neu"));
             t.showInstallingUpdate(false, [] {});
         },
         {},
         false,
         {}},
        {"dismissed ends", [](PruefTreiber& t, auto&) { t.dismissUpdateInstallation(); }, {}, true, {}},
        {"installed ends",
         [](PruefTreiber& t, auto& replies) {
             t.showUpdateInstalledAndRelaunched(true, [&] { replies.push_back("ack"); });
         },
         {},
         true,
         {"ack"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nobody waits for the outcome in these cases, so state and end must be right without a
        // registered waiter or a deadline.
        PruefTreiber treiber(nullptr, [] { return false; });
        std::vector<std::string> replies;
        c.script(treiber, replies);
        EXPECT_EQ(treiber.stand(), c.stand);
        EXPECT_EQ(treiber.fertig(), c.fertig);
        EXPECT_EQ(replies, c.replies);
    }
}

TEST(PruefTreiber, TheExtractionIsTheEvidenceAndCancelsTheDownload) {
    std::vector<std::pair<std::string, bool>> evidence;
    bool fetched = true;
    // The evidence callback receives the version from the last offer and, as its second value, the
    // answer of the fetched predicate at the moment extraction starts.
    PruefTreiber treiber([&](const std::string& version, bool geladen) { evidence.emplace_back(version, geladen); },
                         [&] { return fetched; });
    // Two counters, because the driver holds one cancel block at a time: the one from the download
    // takes the place of the one from the check.
    int cancelledCheck = 0;
    int cancelledDownload = 0;
    treiber.showUserInitiatedUpdateCheck([&] { ++cancelledCheck; });
    UpdateOffer offer;
    offer.item.version = "999";
    treiber.showUpdateFound(offer, [](UpdateChoice) {});
    treiber.showDownloadInitiated([&] { ++cancelledDownload; });
    // The one call under test: it hands over the evidence, ends the driver and cancels the
    // download, so the extraction itself is not awaited.
    treiber.showDownloadDidStartExtractingUpdate();
    EXPECT_EQ(evidence, (std::vector<std::pair<std::string, bool>>{{"999", true}}));
    EXPECT_TRUE(treiber.fertig());
    EXPECT_EQ(cancelledCheck, 0);  // the download's block replaced the check's
    EXPECT_EQ(cancelledDownload, 1);
}

// ---- whole checks with scripted updaters ----

class SkriptUpdater final : public Updater {
public:
    explicit SkriptUpdater(std::function<void()> check) : check_(std::move(check)) {}
    // Runs the script inside the call, so the driver may already have its outcome when this
    // returns.
    void checkForUpdates() override { check_(); }

private:
    std::function<void()> check_;
};

using Skript = std::function<void(UpdateUserDriver&)>;

// Reports nothing, so a run with this script ends only by its deadline.
void schweigt(UpdateUserDriver&) {}

// Offers the given version. Without extraction the script stops there and the run waits for its
// deadline; with it, the driver takes the extraction as the evidence and ends. The values are
// captured by copy, as the script runs after this function has returned.
Skript findet(std::string version, bool thenExtracts) {
    return [version, thenExtracts](UpdateUserDriver& driver) {
        UpdateOffer offer;
        offer.item.version = version;
        driver.showUpdateFound(offer, [](UpdateChoice) {});
        if (thenExtracts) driver.showDownloadDidStartExtractingUpdate();
    };
}

TEST(UpdateCheckRun, EveryOutcomeOfTheRunsBecomesItsLineAndTheMetadataFailuresComeFirst) {
    struct Case {
        const char* name;
        Skript gegenprobe;
        Skript hauptlauf;
        bool startFails = false;
        bool badMetadata = false;
        std::vector<std::string> failures;
        bool sofort = false;
        std::vector<std::string> endLines = {};  // "Durchlauf beendet" lines, in order
    };
    const Skript fehler = [](UpdateUserDriver& driver) {
        driver.showUpdaterError(UpdateError{UpdateError::feed, QStringLiteral("Feed kaputt")}, [] {});
    };
    // Ends the run without an error text. The end line then shows "-" and the failure says that no
    // reason was given.
    const Skript ohneGrund = [](UpdateUserDriver& driver) { driver.dismissUpdateInstallation(); };
    const std::string deadline = "Durchlauf beendet: Version= gefunden=false Fehler=Frist von 1 s abgelaufen";
    // A silent counter-check is a good one: its deadline passes, no update was offered, so it adds
    // an end line but no failure. The same silence in the main run is a failure. Where the main
    // run reaches extraction, the check ends on the spot, so only the counter-check's end line
    // appears and `sofort` is set. An updater that does not start gives no end line at all.
    const std::vector<Case> cases = {
        {"the updater never answers",
         schweigt,
         schweigt,
         false,
         false,
         {"Update 999 wurde nicht bis zum Archiv verfolgt: Frist von 1 s abgelaufen"},
         false,
         {deadline, deadline}},
        {"the counter-check is offered an update, the main run fails",
         findet("1", false),
         fehler,
         false,
         false,
         {"Version 1 wurde als Update angeboten, obwohl die eigene Version 1 ist",
          "Update 999 wurde nicht bis zum Archiv verfolgt: Feed kaputt"},
         false,
         {"Durchlauf beendet: Version=1 gefunden=true Fehler=Frist von 1 s abgelaufen",
          "Durchlauf beendet: Version= gefunden=false Fehler=Feed kaputt"}},
        {"another version, and the archive never fetched",
         schweigt,
         findet("998", true),
         false,
         false,
         {"Appcast: Version 998 statt 999 gemeldet", "Das Archiv wurde nicht von der Enclosure-URL geholt"},
         true,
         {deadline}},
        {"the main run ends without a reason",
         schweigt,
         ohneGrund,
         false,
         false,
         {"Update 999 wurde nicht bis zum Archiv verfolgt: kein Grund gemeldet"},
         false,
         {deadline, "Durchlauf beendet: Version= gefunden=false Fehler=-"}},
        {"the updater does not start",
         schweigt,
         schweigt,
         true,
         false,
         {"Gegenprobe gescheitert: Startet nicht.", "Update-Lauf gescheitert: Startet nicht."}},
        {"bad metadata first, the runs still happen",
         schweigt,
         findet("999", true),
         false,
         true,
         {"UpdateFeedURL ist nicht HTTPS: http://u.example/a.xml", "UpdatePublicEDKey fehlt in der Info.plist",
          "Das Archiv wurde nicht von der Enclosure-URL geholt"},
         true,
         {deadline}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pruefung pruefung;
        UpdateCheck::Umgebung umgebung = pruefung.umgebung();
        umgebung.frist = 1s;
        // Has to come after `umgebung()`, which wrote the good metadata to the same file.
        if (c.badMetadata) schreibeMetadaten(*umgebung.metadaten, "http://u.example/a.xml", std::nullopt);
        int runs = 0;
        int cancelled = 0;
        std::vector<std::string> feeds;
        umgebung.updater = [&](const UpdateCheck::Pruefstand& stand, UpdateUserDriver& driver,
                               UpdaterDelegate& feed) -> std::unique_ptr<Updater> {
            EXPECT_TRUE(fs::exists(stand.programm));
            // Recorded, like the run counter below, before the possible throw, so runs that fail
            // to start are counted too and both numbers reach 2 in every case.
            feeds.push_back(feed.feedURLString().value_or(""));
            // The first updater made is the counter-check's, the second the main run's; the check
            // asks for a new one per run.
            const Skript script = runs++ == 0 ? c.gegenprobe : c.hauptlauf;
            if (c.startFails) throw UpdaterStartError("Startet nicht.");
            // The script is captured by copy because the local one is gone when the check is
            // triggered. The driver is captured by reference and has to outlive the updater's
            // call.
            return std::make_unique<SkriptUpdater>([&driver, script, &cancelled] {
                driver.showUserInitiatedUpdateCheck([&cancelled] { ++cancelled; });
                script(driver);
            });
        };
        UpdateCheck check(umgebung);
        check.start();
        pruefung.bisZumEnde(true);

        EXPECT_EQ(pruefung.fehlgeschlagen(), c.failures);
        EXPECT_EQ(pruefung.status, 1);
        EXPECT_EQ(pruefung.sofort, c.sofort);
        EXPECT_FALSE(pruefung.sagte("OK"));
        // Both runs take place even when the metadata was bad or the counter-check failed.
        EXPECT_EQ(runs, 2);
        ASSERT_EQ(feeds.size(), 2u);
        // Start and end are compared but not the port between them, which can differ from run to
        // run. The feed is the run's own and not the https address from the metadata.
        for (const std::string& feed : feeds) {
            EXPECT_TRUE(feed.starts_with("http://127.0.0.1:") && feed.ends_with("/appcast.xml")) << feed;
        }
        // Every deadline is the injected one.
        for (const auto requested : pruefung.timer->requested()) EXPECT_EQ(requested, 1s);
        std::vector<std::string> endLines;
        for (const std::string& line : pruefung.zeilen) {
            if (line.starts_with("Durchlauf beendet: ")) endLines.push_back(line);
        }
        EXPECT_EQ(endLines, c.endLines);
        // A run that ended removed its folder; one that failed to start or ended the check keeps it.
        const std::size_t kept = c.startFails ? 2 : (c.sofort ? 1 : 0);
        EXPECT_EQ(laufOrdner(pruefung.temporaer).size(), kept);
    }
}

// ---- whole checks with our updater ----

// The lines with the server's port (a decimal from 1) replaced by "N".
std::vector<std::string> ohnePorts(const std::vector<std::string>& zeilen) {
    const std::string marke = "Server auf Port ";
    std::vector<std::string> out;
    for (const std::string& line : zeilen) {
        const std::size_t at = line.find(marke);
        if (at == std::string::npos) {
            out.push_back(line);
            continue;
        }
        // Takes everything up to the end of the line as the port, so trailing text makes it count
        // as not decimal.
        const std::string port = line.substr(at + marke.size());
        const bool decimal =
            !port.empty() && port[0] != '0' && port.find_first_not_of("0123456789") == std::string::npos;
        // A line with a bad port stays as it is and then fails the comparison: "Server auf Port
        // 4711" becomes "Server auf Port N", while "Server auf Port 0" is kept.
        out.push_back(decimal ? line.substr(0, at) + marke + "N" : line);
    }
    return out;
}

TEST(UpdateCheckRun, OurUpdaterOffersNothingForItsOwnVersionAndFollowsTheSignedArchiveToItsExtraction) {
    Pruefung pruefung;
    // No updater is injected, so the check uses the real one, along with its own default deadline.
    UpdateCheck check(pruefung.umgebung());
    check.start();
    pruefung.bisZumEnde(false);

    // The full list fixes the order: metadata, counter-check, main run. The main run has no end
    // line because the check finishes inside it.
    EXPECT_EQ(ohnePorts(pruefung.zeilen),
              (std::vector<std::string>{
                  "UpdateFeedURL: https://updates.pelmora.example/appcast.xml",
                  "UpdatePublicEDKey: " + pruefung.schluessel,
                  "Durchlauf mit angebotener Version 1, Server auf Port N",
                  "Durchlauf beendet: Version= gefunden=false Fehler=kein Update gefunden: Pelmora 0.0.1 ist die "
                  "neueste Fassung.",
                  "Gegenprobe: kein Update angeboten — richtig",
                  "Durchlauf mit angebotener Version 999, Server auf Port N",
                  "OK",
              }));
    EXPECT_EQ(pruefung.status, 0);
    EXPECT_TRUE(pruefung.sofort);  // from inside the updater's callback
    // Each run waited under the mode's own deadline, on the system timer in the mode.
    EXPECT_EQ(pruefung.timer->requested(), (std::vector<TaskTimer::Duration>{60s, 60s}));
    const UpdateCheck::Umgebung mode = UpdateCheck::Umgebung::system({});
    EXPECT_EQ(mode.frist, 60s);
    EXPECT_NE(dynamic_cast<SystemTaskTimer*>(mode.timer.get()), nullptr);
    // The counter-check's folder is gone; the main run's stays, as the process ended in it.
    const auto left = laufOrdner(pruefung.temporaer);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(fs::exists(left[0] / "Pruefstand.app" / "resources" / "Info.plist"));
    EXPECT_TRUE(fs::exists(left[0] / "Pruefstand.app" / "Pruefstand"));
    // The run's folder is open to its owner alone, mode 0700; the mask leaves out special bits
    // such as set-group-ID.
    EXPECT_EQ(fs::status(left[0]).permissions() & fs::perms::all, fs::perms::owner_all);
    // Nothing was unpacked beside the throwaway installation.
    for (const auto& entry : fs::directory_iterator(left[0])) EXPECT_EQ(entry.path().filename(), "Pruefstand.app");
}

TEST(UpdateCheckRun, ASignatureOverOtherBytesIsNeverTakenForTheEvidence) {
    Pruefung pruefung;
    UpdateCheck::Umgebung umgebung = pruefung.umgebung();
    // Decides which bytes get signed, while the archive that is served stays as it was. The feed
    // therefore offers a real archive with a well-formed signature that belongs to other data.
    umgebung.signierteBytes = [](const std::vector<std::uint8_t>& archive) {
        std::vector<std::uint8_t> other = archive;
        // Flips a single bit and keeps the length, so a size check still passes and only the
        // signature can give the difference away.
        other[0] ^= 0x01;
        return other;
    };
    UpdateCheck check(umgebung);
    check.start();
    pruefung.bisZumEnde(false);

    // This is the only failure: the counter-check offers no update, so it does not get as far as
    // the archive and its signature.
    EXPECT_EQ(pruefung.fehlgeschlagen(),
              std::vector<std::string>{"Update 999 wurde nicht bis zum Archiv verfolgt: Die Signatur des "
                                       "Update-Archivs stimmt nicht — es wird nicht installiert."});
    EXPECT_FALSE(pruefung.sagte("OK"));
    EXPECT_EQ(pruefung.status, 1);
    // Extraction was not reached, so the check ended the ordinary way, after the run and not from
    // inside it.
    EXPECT_FALSE(pruefung.sofort);
    EXPECT_TRUE(pruefung.sagte("Gegenprobe: kein Update angeboten — richtig"));
    EXPECT_TRUE(
        pruefung.sagte("Durchlauf beendet: Version=999 gefunden=true Fehler=Die Signatur des Update-Archivs "
                       "stimmt nicht — es wird nicht installiert."));
    // Both runs came to an ordinary end, so each has removed its folder, unlike the successful
    // check above, which leaves one behind.
    EXPECT_TRUE(laufOrdner(pruefung.temporaer).empty());
}

}  // namespace
}  // namespace pelmora
