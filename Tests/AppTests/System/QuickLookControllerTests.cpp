// The Quick Look preview: the extension table, the file name cut from a site's path, previews
// fetched from a loopback server into private temporary files and shown in the preview window
// (offscreen), the failure lines, overlapping previews, and the grid's space key reaching the
// preview through the window model.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <TesselNet/HTTP.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/URLStore.h>

#include "AppTestSupport.h"
#include "TesselNetTests/Support.h"
#include <DataGrid/TesselTableView.h>
#include <DataGrid/URLTableController.h>
#include <System/QuickLookController.h>
#include <System/QuickLookWindow.h>
#include <Window/MainWindowModel.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

using tessel::core::NormalizedURL;
using tessel::net::HTTPRequest;
using tessel::net::HTTPResponse;
using tessel::net::HTTPTransportError;
using tessel::net::test::LoopbackServer;
using tessel::store::URLFlags;
using tessel::store::URLID;
using tessel::store::URLStore;
using testing::waitUntil;

// ---- fixtures ----

// TMPDIR in a folder of the test's own, so every preview folder can be found and checked.
class PrivateTemp {
public:
    // A name in below is only appended to TMPDIR's value and not created, which lets a test start
    // with a missing folder. TMPDIR belongs to the whole process, so nested instances must end in
    // reverse order.
    explicit PrivateTemp(const QString& below = {}) {
        if (qEnvironmentVariableIsSet("TMPDIR")) saved_ = qgetenv("TMPDIR");
        path_ = below.isEmpty() ? folder_.path() : folder_.path() + QLatin1Char('/') + below;
        qputenv("TMPDIR", path_.toUtf8());
    }
    // Runs before the members go, so TMPDIR no longer names the folder when folder_ deletes it.
    // Tests that check clean-up declare this object before the controller, so that the controller
    // ends while the folder still exists.
    ~PrivateTemp() {
        if (saved_) {
            qputenv("TMPDIR", *saved_);
        } else {
            qunsetenv("TMPDIR");
        }
    }
    PrivateTemp(const PrivateTemp&) = delete;
    PrivateTemp& operator=(const PrivateTemp&) = delete;

    const QString& path() const { return path_; }

private:
    QTemporaryDir folder_;
    QString path_;
    // Empty means that TMPDIR was not set at all, which differs from being set to an empty value;
    // the destructor then unsets it again.
    std::optional<QByteArray> saved_;
};

// Reads raw bytes without newline translation. A file that can't be opened gives an empty string,
// so a comparison with a non-empty body also proves that the file is there.
std::string readFile(const QString& path) {
    std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The mask drops the file type and keeps the permission, set-id and sticky bits, so a result can
// be compared exactly with 0700 or 0600. A failed stat gives 0, which matches neither.
unsigned modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// A store of loopback rows, one per path (with its query).
std::shared_ptr<URLStore> storeOf(int port, const std::vector<std::string>& paths) {
    // Rows are appended in the order of the paths, and the tests address them by position:
    // URLID{0} is the first path, URLID{1} the second.
    auto store = std::make_shared<URLStore>();
    for (const std::string& path : paths) {
        URLStore::Incoming row;
        row.host = "127.0.0.1";
        row.port = static_cast<std::uint16_t>(port);
        row.path = path;
        // Gives the row an http address, which the loopback server needs. A row without the flag
        // reads as https, as the test with the empty host shows.
        row.flags = URLFlags::plainHTTP;
        store->append(row);
    }
    return store;
}

// Runs one preview to its end.
void previewAndWait(QuickLookController& controller, URLID id, std::shared_ptr<const URLStore> store) {
    // The spy has to exist before the preview starts, or an early signal would be missed. It is
    // new for each call, so a count of 1 belongs to this preview even when the controller is used
    // again.
    QSignalSpy finished(&controller, &QuickLookController::previewFinished);
    controller.preview(id, std::move(store));
    // A failed ASSERT leaves only this helper, not the calling test, so callers still check for a
    // file or status before they use it.
    ASSERT_TRUE(waitUntil([&] { return finished.count() >= 1; }));
}

// A server answering every path with one content type and body; counts the requests.
struct SiteServer {
    LoopbackServer server;
    // Atomic because the handler counts on a server thread while the test reads from its own.
    std::atomic<int> requests{0};

    SiteServer(std::string contentType, std::string body, int status = 200) {
        // The handler captures this, so the object has to stay where it was built; the atomic
        // member already rules out copying and moving. The type, body and status are captured by
        // value because the constructor's parameters are gone when requests arrive. The route is
        // registered before the server starts.
        server.server().Get(".*", [this, contentType, body, status](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.status = status;
            res.set_content(body, contentType);
        });
        server.start();
    }
};

// A transport whose answers the test scripts; a path can be held until the test releases it.
class ScriptedTransport final : public tessel::net::HTTPTransport {
public:
    // The default answer echoes the path as plain text, so the written file shows which request it
    // came from: "/seite" gives a file of those six bytes. It is called on the fetching side and
    // may throw to stand for a transport failure, so a test replaces it before the first preview.
    std::function<HTTPResponse(const HTTPRequest&)> answer = [](const HTTPRequest& request) {
        HTTPResponse response;
        response.status = 200;
        response.headers["content-type"] = "text/plain";
        response.body.assign(request.url.path.begin(), request.url.path.end());
        return response;
    };

    // Set up before the first preview; the gates are only read while fetches run.
    void hold(const std::string& path) {
        std::promise<void> gate;
        gates_.emplace(path, Gate{std::move(gate), {}});
        // The future is taken from the promise at its final place in the map. It is shared so that
        // more than one fetch of the same path can wait at the gate.
        gates_.at(path).opened = gates_.at(path).promise.get_future().share();
    }
    // Works once for each held path: a second set_value throws, and so does at() for a path that
    // was never held. Releasing before the fetch arrives is fine, because the future then stays
    // ready.
    void release(const std::string& path) { gates_.at(path).promise.set_value(); }

    HTTPResponse fetch(const HTTPRequest& request) override {
        {
            // The lock covers only the recording and is given up before the wait at the gate.
            // Otherwise a held fetch would block requests() and the other fetches, and a test with
            // two held paths would hang.
            const std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        // The request is already recorded here, so a test can see it while its answer is held
        // back. A path without a gate passes straight through.
        if (const auto gate = gates_.find(request.url.path); gate != gates_.end()) gate->second.opened.wait();
        return answer(request);
    }

    std::vector<HTTPRequest> requests() const {
        // Returns a copy made under the lock, so the caller can read it while fetches still add to
        // the list.
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    struct Gate {
        std::promise<void> promise;
        std::shared_future<void> opened;
    };
    std::map<std::string, Gate> gates_;
    mutable std::mutex mutex_;
    std::vector<HTTPRequest> requests_;
};

// Samples every second pixel on both axes, which still hits any solid block of 2 by 2 or more. The
// thresholds leave room for JPEG loss and scaling, where pure red may come back as something like
// (254, 0, 0).
bool hasRedPixels(const QImage& image) {
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.red() > 200 && colour.green() < 60 && colour.blue() < 60) return true;
        }
    }
    return false;
}

QByteArray redImage(const char* format) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Saving fails if Qt has no writer for the format, for example without its WebP plugin. The
    // message names the format, so this isn't mistaken for a preview failure.
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

QByteArray redPDF() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the painter and then the writer before bytes is returned; the PDF
        // is complete only once painting has ended. One page with a red upper half is drawn, which
        // gives the later test its page count of 1 and its red pixels.
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, writer.width(), writer.height() / 2), Qt::red);
    }
    return bytes;
}

// ---- the extension table ----

TEST(QuickLookEndung, ContentTypesGiveTheirExtension) {
    struct Case {
        std::optional<std::string> type;
        std::string extension;
    };
    // The type is matched whole, without regard to case, after the parameters and outer blanks are
    // cut: " image/jpeg ; charset=x" becomes image/jpeg and gives jpg. A near miss such as
    // text/html5, or a blank inside the type, falls to txt just like a missing type.
    const Case cases[] = {
        // the user-interface check's ten
        {"text/html", "html"},
        {"text/html; charset=utf-8", "html"},
        {"TEXT/HTML", "html"},
        {"application/pdf", "pdf"},
        {"image/png", "png"},
        {"image/svg+xml", "svg"},
        {"application/json", "json"},
        {"text/css", "css"},
        {"application/octet-stream", "txt"},
        {std::nullopt, "txt"},
        // case, blanks and parameters
        {"Image/JPEG", "jpg"},
        {" image/jpeg ; charset=x", "jpg"},
        {"\timage/jpeg\t;q=1", "jpg"},
        {"application/xhtml+xml", "html"},
        // the rest of the table
        {"text/json", "json"},
        {"image/gif", "gif"},
        {"image/webp", "webp"},
        {"text/xml", "xml"},
        {"application/xml", "xml"},
        {"application/javascript", "js"},
        {"text/javascript", "js"},
        // not in it
        {"", "txt"},
        {";", "txt"},
        {"text/html5", "txt"},
        {"image/jpg", "txt"},
        {"text/ html", "txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QuickLookController::endung(c.type), c.extension) << c.type.value_or("(none)");
    }
}

// ---- the file name ----

TEST(QuickLookFileName, TheLastComponentStaysAsWrittenOrFallsBackToSeite) {
    // The limit of 255 bytes, usual for one name in a file system, counts the added extension.
    // These lengths sit on both sides of it.
    const std::string long300(300, 'x');
    const std::string fits(250, 'y');     // 250 + ".html" = 255 bytes
    const std::string tooLong(251, 'z');  // 251 + ".html" = 256 bytes
    struct Case {
        std::string path;
        std::optional<std::string> type;
        std::string name;
    };
    // The type's extension is added only if the name has none. A leading dot doesn't start one, so
    // .htaccess gains .txt, and a lone dot at the end doesn't count either. Percent escapes stay
    // undecoded, so %2F never turns into a separator. The path with the NUL passes its length of
    // 6, since a plain literal would end at "/x/a".
    const Case cases[] = {
        {"/", "text/html; charset=utf-8", "seite.html"},
        {"/shop/", "text/html", "shop.html"},
        {"/shop/schuhe", "text/html", "schuhe.html"},
        {"/files/report.pdf", "text/html", "report.pdf"},
        {"/setup.sh", "text/plain", "setup.sh"},
        {"/a%2Fb", "text/html", "a%2Fb.html"},
        {"/a%2E%2E", "text/html", "a%2E%2E.html"},
        {"/x/..", "text/html", "seite.html"},
        {"/x/.", "text/html", "seite.html"},
        {std::string("/x/a\0b", 6), "text/html", "seite.html"},
        {"/" + long300, "text/html", "seite.html"},
        {"/" + fits, "text/html", fits + ".html"},
        {"/" + tooLong, "text/html", "seite.html"},
        {"/.htaccess", std::nullopt, ".htaccess.txt"},
        {"/name.", "image/png", "name..png"},
    };
    for (const Case& c : cases) {
        // The URL is put together from its parts so that paths such as /x/.. reach fileName() as
        // written.
        const NormalizedURL url{"https", "shop.test", std::nullopt, c.path, std::nullopt};
        EXPECT_EQ(QuickLookController::fileName(url, c.type), c.name) << c.path;
    }
}

// ---- previews from a loopback server ----

TEST(QuickLookPreview, TheRootIsWrittenAsSeiteHtmlPrivatelyAndShownAsItsSourceText) {
    const std::string body = "<!doctype html><title>Start</title><script>alert('x')</script><p>Hallo</p>";
    SiteServer site("text/html; charset=utf-8", body);
    PrivateTemp temp;
    QuickLookController controller(nullptr);
    // Has to be connected before the preview starts in order to see the switch to loading.
    QSignalSpy loading(&controller, &QuickLookController::isLoadingChanged);

    previewAndWait(controller, URLID{0}, storeOf(site.server.port(), {"/"}));

    ASSERT_TRUE(controller.previewFile().has_value());
    const QFileInfo file(*controller.previewFile());
    EXPECT_EQ(file.fileName(), QStringLiteral("seite.html"));
    // The folder name ends in a UUID in upper-case hex, grouped 8-4-4-4-12, so the pattern checks
    // its shape and not a fixed value.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^tessel-vorschau-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                                  "[0-9A-F]{12}$"))
                    .match(file.dir().dirName())
                    .hasMatch())
        << file.dir().dirName().toStdString();
    // QFileInfo treats the folder's path as an entry of its own, so dir() gives the folder around
    // it. That must be TMPDIR itself, with no level between.
    EXPECT_EQ(QFileInfo(file.dir().absolutePath()).dir().absolutePath(), QFileInfo(temp.path()).absoluteFilePath());
    EXPECT_EQ(readFile(file.absoluteFilePath()), body);
    // Only the owner may enter the folder or read and write the file; the exact comparison also
    // catches any extra bit.
    EXPECT_EQ(modeOf(file.dir().absolutePath()), 0700u);
    EXPECT_EQ(modeOf(file.absoluteFilePath()), 0600u);

    EXPECT_EQ(loading.count(), 2);  // on, then off
    EXPECT_FALSE(controller.isLoading());
    ASSERT_NE(controller.window(), nullptr);
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_EQ(controller.window()->kind(), QuickLookWindow::Kind::text);
    // The whole markup, script element included, has to come back as literal text, which shows
    // that the page was not rendered.
    EXPECT_EQ(controller.window()->text(), QString::fromStdString(body));
}

TEST(QuickLookPreview, StatusGivesPathCodeGroupedByteCountAndShortTime) {
    SiteServer site("text/plain", std::string(12345, 'a'));
    PrivateTemp temp;
    // German under every process locale.
    for (const char* locale : {"C", "en_US", "de_DE"}) {
        // Changes the default for the whole process. Text formatted with the default locale would
        // differ between rounds, while the expected line keeps the German grouping 12.345 in all
        // three.
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        QuickLookController controller(nullptr);
        previewAndWait(controller, URLID{0}, storeOf(site.server.port(), {"/"}));
        ASSERT_TRUE(controller.status().has_value());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^/ — HTTP 200, 12\\.345 Byte, jetzt geholt \\(\\d\\d:\\d\\d\\)$"))
                        .match(*controller.status())
                        .hasMatch())
            << locale << ": " << controller.status()->toStdString();
    }
    // The default outlives this test, so it is set to German for those that follow in the same
    // process.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

// Previews leave nothing behind: a second one removes the first's file and folder, and the
// controller's end removes the last.
TEST(QuickLookPreview, ASecondPreviewRemovesTheFirstFileAndFolderAndTheEndRemovesTheLast) {
    SiteServer site("text/html", "<p>eins</p>");
    PrivateTemp temp;
    // Lists the folder anew at each call, so the same lambda serves both while the controller
    // lives and after it has gone.
    const auto previewFolders = [&temp] {
        return QDir(temp.path()).entryList({QStringLiteral("tessel-vorschau-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    };
    {
        // The inner scope ends the controller while temp still exists. Without it the final check
        // couldn't tell the controller's clean-up from the removal of the whole temporary folder.
        QuickLookController controller(nullptr);
        const auto store = storeOf(site.server.port(), {"/eins", "/zwei"});

        previewAndWait(controller, URLID{0}, store);
        // Without a preview this is an empty path, which doesn't exist, so the next line fails the
        // test where value() would throw.
        const QString first = controller.previewFile().value_or(QString());
        ASSERT_TRUE(QFileInfo::exists(first));
        previewAndWait(controller, URLID{1}, store);
        const QString second = controller.previewFile().value_or(QString());

        EXPECT_FALSE(QFileInfo::exists(first));
        // The folder has to go as well as the file; an empty one left behind would still match the
        // pattern counted below.
        EXPECT_FALSE(QFileInfo(first).dir().exists());
        EXPECT_TRUE(QFileInfo::exists(second));
        EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("zwei.html"));
        EXPECT_EQ(previewFolders().size(), 1);
    }
    EXPECT_TRUE(previewFolders().isEmpty());
}

TEST(QuickLookPreview, AnErrorPageIsWrittenAndShownWithItsCode) {
    SiteServer site("text/html", "<h1>Nicht gefunden</h1>", 404);
    PrivateTemp temp;
    QuickLookController controller(nullptr);
    previewAndWait(controller, URLID{0}, storeOf(site.server.port(), {"/fehlt"}));
    ASSERT_TRUE(controller.previewFile().has_value());
    EXPECT_EQ(readFile(*controller.previewFile()), "<h1>Nicht gefunden</h1>");
    ASSERT_TRUE(controller.status().has_value());
    // The body has 23 characters, all ASCII, hence 23 bytes. The time in the brackets varies and
    // is left out of the comparison.
    EXPECT_TRUE(controller.status()->startsWith(QStringLiteral("/fehlt — HTTP 404, 23 Byte, jetzt geholt (")))
        << controller.status()->toStdString();
}

// An error answer is a page about the error: a 404 for a picture's address is saved as what it
// is, not under the picture's name.
TEST(QuickLookPreview, AnErrorAnswerIsNotSavedUnderTheAddressesName) {
    SiteServer site("text/html", "<h1>Nicht gefunden</h1>", 404);
    PrivateTemp temp;
    QuickLookController controller(nullptr);
    previewAndWait(controller, URLID{0}, storeOf(site.server.port(), {"/bilder/foto.png"}));
    ASSERT_TRUE(controller.previewFile().has_value());
    // The name is built from the status code and the answer's own type: 404 with text/html gives
    // antwort-404.html, although the address ends in .png.
    EXPECT_EQ(QFileInfo(*controller.previewFile()).fileName(), QStringLiteral("antwort-404.html"));
    EXPECT_EQ(readFile(*controller.previewFile()), "<h1>Nicht gefunden</h1>");
}

TEST(QuickLookPreview, EscapeClosesThePreviewWindow) {
    SiteServer site("text/plain", "Text");
    PrivateTemp temp;
    QuickLookController controller(nullptr);
    // The controller asks this function whether it may show a window. With false no window is
    // made, as the test without a window shows.
    controller.setWindowAvailability([] { return true; });
    previewAndWait(controller, URLID{0}, storeOf(site.server.port(), {"/text.txt"}));
    // The pointer is used again after Escape, so closing must hide the window and leave the object
    // alive.
    QuickLookWindow* window = controller.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST(QuickLookPreview, SiteNamesBecomeOneSafeNameInsideThePreviewFolder) {
    SiteServer site("text/html", "<p>x</p>");
    PrivateTemp temp;
    QuickLookController controller(nullptr);
    const std::string long300(300, 'n');
    struct Case {
        std::string path;
        QString name;
    };
    const Case cases[] = {
        {"/docs/report.pdf", QStringLiteral("report.pdf")},
        {"/" + long300, QStringLiteral("seite.html")},
        {"/a%2Fb", QStringLiteral("a%2Fb.html")},
        {"/liste/?seite=2", QStringLiteral("liste.html")},
    };
    for (const Case& c : cases) {
        // Each round passes a new store whose only row is again id 0. The same id thus stands for
        // a different address each time, and the controller has to read it from the store it was
        // given.
        previewAndWait(controller, URLID{0}, storeOf(site.server.port(), {c.path}));
        ASSERT_TRUE(controller.previewFile().has_value()) << c.path;
        const QFileInfo file(*controller.previewFile());
        EXPECT_EQ(file.fileName(), c.name) << c.path;
        // Directly inside its own preview folder, which lies directly in the temporary folder.
        EXPECT_TRUE(file.dir().dirName().startsWith(QStringLiteral("tessel-vorschau-"))) << c.path;
        // Checked for each path because a separator that survived in the name would put the file
        // one level deeper or elsewhere.
        EXPECT_EQ(QFileInfo(file.dir().absolutePath()).dir().absolutePath(), QFileInfo(temp.path()).absoluteFilePath())
            << c.path;
        EXPECT_EQ(readFile(file.absoluteFilePath()), "<p>x</p>") << c.path;
    }
    // report.pdf holds HTML: it is shown as text rather than not at all.
    previewAndWait(controller, URLID{0}, storeOf(site.server.port(), {"/docs/report.pdf"}));
    EXPECT_EQ(controller.window()->kind(), QuickLookWindow::Kind::text);
    EXPECT_EQ(controller.window()->text(), QStringLiteral("<p>x</p>"));
}

TEST(QuickLookPreview, ImagesAndPDFPagesAppearInTheWindow) {
    const QByteArray svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\">"
        "<rect width=\"40\" height=\"30\" fill=\"#ff0000\"/></svg>";
    struct Case {
        const char* contentType;
        QByteArray body;
        QuickLookWindow::Kind kind;
    };
    const Case cases[] = {
        {"image/png", redImage("PNG"), QuickLookWindow::Kind::image},
        {"image/jpeg", redImage("JPEG"), QuickLookWindow::Kind::image},
        {"image/webp", redImage("WEBP"), QuickLookWindow::Kind::image},
        {"image/svg+xml", svg, QuickLookWindow::Kind::svg},
        {"application/pdf", redPDF(), QuickLookWindow::Kind::pdf},
    };
    PrivateTemp temp;
    // Server and controller are new in each round, since a SiteServer knows one type and body. The
    // window can't show anything left over from the round before.
    for (const Case& c : cases) {
        SiteServer site(c.contentType, c.body.toStdString());
        QuickLookController controller(nullptr);
        previewAndWait(controller, URLID{0}, storeOf(site.server.port(), {"/bild"}));
        ASSERT_NE(controller.window(), nullptr) << c.contentType;
        EXPECT_EQ(controller.window()->kind(), c.kind) << c.contentType;
        if (c.kind == QuickLookWindow::Kind::pdf) {
            EXPECT_EQ(controller.window()->pageCount(), 1);
        }
        // Paints the window into an image, which also works offscreen. The kind alone would be
        // right for a blank window too; red pixels prove that the content was decoded and drawn.
        const QImage shot = controller.window()->grab().toImage();
        EXPECT_FALSE(shot.isNull()) << c.contentType;
        EXPECT_TRUE(hasRedPixels(shot)) << c.contentType;
    }
}

TEST(QuickLookPreview, AnAddressThatDoesNotNormaliseSendsNothing) {
    auto transport = std::make_shared<ScriptedTransport>();
    QuickLookController controller(transport);
    QSignalSpy loading(&controller, &QuickLookController::isLoadingChanged);
    auto store = std::make_shared<URLStore>();
    URLStore::Incoming row;
    row.host = "";
    row.path = "/x";
    store->append(row);

    // No waiting follows: the refusal is decided before preview() returns, so the status can be
    // read at once.
    controller.preview(URLID{0}, store);

    EXPECT_EQ(controller.status(), QStringLiteral("Diese Adresse lässt sich nicht abrufen: https:///x"));
    EXPECT_FALSE(controller.isLoading());
    // Loading is never switched on, which is stricter than finding it off at the end.
    EXPECT_EQ(loading.count(), 0);
    EXPECT_TRUE(transport->requests().empty());
    EXPECT_FALSE(controller.previewFile().has_value());
}

TEST(QuickLookPreview, ATimeOutReadsAsTheErrorsOwnText) {
    auto transport = std::make_shared<ScriptedTransport>();
    // Thrown from inside fetch(), so the error has to travel from there to the status line on the
    // controller's side.
    transport->answer = [](const HTTPRequest&) -> HTTPResponse { throw HTTPTransportError::timeout(); };
    PrivateTemp temp;
    QuickLookController controller(transport);
    QSignalSpy finished(&controller, &QuickLookController::previewFinished);

    controller.preview(URLID{0}, storeOf(8080, {"/langsam/seite?x=1"}));
    // Only the path while it loads: no scheme, host or query.
    EXPECT_EQ(controller.status(), QStringLiteral("Hole /langsam/seite …"));
    // Still true even if the fetch has already failed: its result is posted, and no events have
    // run since preview() returned.
    EXPECT_TRUE(controller.isLoading());

    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(controller.status(), QStringLiteral("Abruf fehlgeschlagen: timeout"));
    EXPECT_FALSE(controller.isLoading());
    EXPECT_FALSE(controller.previewFile().has_value());
    const std::vector<HTTPRequest> requests = transport->requests();
    // One request means that a timeout is not tried again.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, tessel::net::HTTPMethod::get);
    // 8 * 1024 * 1024 bytes, so 8 MiB is the most a preview asks for.
    EXPECT_EQ(requests[0].maxBodyBytes, 8'388'608);
    EXPECT_TRUE(requests[0].headers.empty());
    EXPECT_FALSE(requests[0].body.has_value());
    EXPECT_EQ(requests[0].url.absoluteString(), "http://127.0.0.1:8080/langsam/seite?x=1");
}

TEST(QuickLookPreview, AFailedWriteKeepsTheEarlierPreview) {
    auto transport = std::make_shared<ScriptedTransport>();
    QuickLookController controller(transport);
    const auto store = storeOf(8080, {"/eins", "/zwei"});
    {
        // The scope ends TMPDIR's redirection before the test points the variable elsewhere. It
        // also deletes the folder that holds the first preview.
        PrivateTemp temp;
        previewAndWait(controller, URLID{0}, store);
    }
    // Only the remembered path is kept for the comparison below, since the file itself went with
    // temp.
    const std::optional<QString> earlier = controller.previewFile();
    ASSERT_TRUE(earlier.has_value());

    // A temporary "folder" that is a plain file: no preview folder can be made in it.
    QTemporaryDir scratch;
    const QString plainFile = scratch.path() + QStringLiteral("/datei");
    { std::ofstream(QFile::encodeName(plainFile).toStdString()) << "x"; }
    // Set by hand because PrivateTemp always points into a real folder.
    qputenv("TMPDIR", plainFile.toUtf8());
    // The scripted fetch succeeds with 200, so the failure reported below can come only from
    // writing the file.
    previewAndWait(controller, URLID{1}, store);
    qunsetenv("TMPDIR");

    ASSERT_TRUE(controller.status().has_value());
    EXPECT_TRUE(controller.status()->startsWith(QStringLiteral("Abruf fehlgeschlagen: systemError(\"")))
        << controller.status()->toStdString();
    EXPECT_EQ(controller.previewFile(), earlier);
    EXPECT_FALSE(controller.isLoading());
}

TEST(QuickLookPreview, AMissingTemporaryFolderIsMadeWithItsParents) {
    auto transport = std::make_shared<ScriptedTransport>();
    // PrivateTemp creates only the outer folder, so three levels are missing when the preview is
    // written.
    PrivateTemp temp(QStringLiteral("noch/nicht/da"));
    QuickLookController controller(transport);
    previewAndWait(controller, URLID{0}, storeOf(8080, {"/seite"}));
    ASSERT_TRUE(controller.previewFile().has_value());
    EXPECT_TRUE(controller.previewFile()->startsWith(temp.path() + QStringLiteral("/tessel-vorschau-")))
        << controller.previewFile()->toStdString();
}

TEST(QuickLookPreview, WithoutAWindowTheFileIsStillWritten) {
    auto transport = std::make_shared<ScriptedTransport>();
    PrivateTemp temp;
    QuickLookController controller(transport);
    controller.setWindowAvailability([] { return false; });
    previewAndWait(controller, URLID{0}, storeOf(8080, {"/seite"}));
    EXPECT_EQ(controller.status(), QStringLiteral("Quick Look ist nicht verfügbar."));
    ASSERT_TRUE(controller.previewFile().has_value());
    // The scripted transport echoes the path, so the file's content is "/seite".
    EXPECT_EQ(readFile(*controller.previewFile()), "/seite");
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_FALSE(controller.isLoading());
}

TEST(QuickLookPreview, OverlappingPreviewsBothEndAndTheLaterWriteWins) {
    auto transport = std::make_shared<ScriptedTransport>();
    // Both gates must be in place before the first preview, because fetches read the map of gates
    // without a lock.
    transport->hold("/erst");
    transport->hold("/dann");
    PrivateTemp temp;
    QuickLookController controller(transport);
    QSignalSpy finished(&controller, &QuickLookController::previewFinished);
    QSignalSpy statuses(&controller, &QuickLookController::statusChanged);
    const auto store = storeOf(8080, {"/erst", "/dann"});

    // Both fetches are now under way and held, so the test alone decides which one ends first.
    controller.preview(URLID{0}, store);
    controller.preview(URLID{1}, store);
    EXPECT_EQ(controller.status(), QStringLiteral("Hole /dann …"));

    // The second preview's answer comes first ...
    transport->release("/dann");
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    const QString dann = controller.previewFile().value_or(QString());
    EXPECT_TRUE(dann.endsWith(QStringLiteral("/dann.txt"))) << dann.toStdString();
    // ... and the first one's later: it writes last and so is the preview.
    transport->release("/erst");
    // The same spy keeps counting, so 2 means that the first preview has ended as well, although a
    // later one had already finished.
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 2; }));
    const QString erst = controller.previewFile().value_or(QString());
    EXPECT_TRUE(erst.endsWith(QStringLiteral("/erst.txt"))) << erst.toStdString();
    // The order of writing decides, not the order of starting: the write for /erst removes the
    // file for /dann. The 5 bytes in the status are the echoed path "/erst".
    EXPECT_FALSE(QFileInfo::exists(dann));
    EXPECT_TRUE(controller.status()->startsWith(QStringLiteral("/erst — HTTP 200, 5 Byte")));
    EXPECT_FALSE(controller.isLoading());
}

TEST(QuickLookPreview, AControllerGoneDuringAFetchTakesItsResultAlong) {
    auto transport = std::make_shared<ScriptedTransport>();
    transport->hold("/seite");
    PrivateTemp temp;
    // Held by pointer so that the test can end the controller at a chosen moment.
    auto controller = std::make_unique<QuickLookController>(transport);
    controller->preview(URLID{0}, storeOf(8080, {"/seite"}));
    // Must come before the reset: the destructor waits for the fetch, and a closed gate would make
    // it wait forever.
    transport->release("/seite");
    controller.reset();  // joins the fetch; its posted result goes with the controller
    // Lets the event loop run, so that a result still posted to the destroyed controller would
    // show up here.
    testing::pumpEvents(20);
    EXPECT_EQ(transport->requests().size(), 1u);
}

// ---- from the grid ----

TEST(QuickLookFromTheGrid, TheSpaceKeyPreviewsTheSelectedRow) {
    SiteServer site("text/html", "<p>Vom Raster</p>");
    PrivateTemp temp;
    MainWindowModel::Environment environment;
    environment.timer = std::make_shared<ManualTaskTimer>();
    MainWindowModel model(environment);
    URLStore::Incoming row;
    row.host = "127.0.0.1";
    row.port = static_cast<std::uint16_t>(site.server.port());
    row.path = "/raster";
    row.flags = URLFlags::plainHTTP;
    model.store()->append(row);
    // The findings get a row to match the one in the store, so id 0 has an entry in both.
    model.pageFindings()->appendRow({});
    // Declared after the model and therefore destroyed before it, because the view works with the
    // model's controller.
    std::unique_ptr<TesselTableView> table(URLTableController::makeTableView(model.controller()));
    QSignalSpy finished(&model.quickLook(), &QuickLookController::previewFinished);

    // Nothing selected: the key does nothing.
    QTest::keyClick(table.get(), Qt::Key_Space);
    // Gives a preview started by mistake time to reach the server; a count read at once would be 0
    // in any case.
    testing::pumpEvents(20);
    EXPECT_EQ(site.requests.load(), 0);

    // The selection is set on the model and not on the table, so the key has to find the row
    // through the model.
    model.setSelectedID(URLID{0});
    QTest::keyClick(table.get(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    // Exactly one request also shows that the first key press had no late effect.
    EXPECT_EQ(site.requests.load(), 1);
    ASSERT_TRUE(model.quickLook().status().has_value());
    // The body "<p>Vom Raster</p>" is 3 + 10 + 4 = 17 bytes long.
    EXPECT_TRUE(model.quickLook().status()->startsWith(QStringLiteral("/raster — HTTP 200, 17 Byte")))
        << model.quickLook().status()->toStdString();
    ASSERT_NE(model.quickLook().window(), nullptr);
    EXPECT_EQ(model.quickLook().window()->text(), QStringLiteral("<p>Vom Raster</p>"));
}

}  // namespace
}  // namespace pelmora
