// Window crawls that render every page, through the real rendering service (PelmoraRenderer
// beside the test binary) against a loopback site whose titles exist only once its scripts have
// run: with real Chromium every page is rendered and its screenshot written, and a browser that
// never answers a screenshot still renders every page, without one; with a browser that ends at
// once or never answers, every page is a render failure on its row, in the crawl log and in the
// crawl's end message.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <TesselRender/ChromiumBrowser.h>
#include <TesselRender/RenderBudget.h>
#include <TesselRender/RenderPoolConfiguration.h>
#include <TesselStore/URLStore.h>

#include "AppTestSupport.h"
#include "LoopbackCrawlSupport.h"
#include "TesselNetTests/Support.h"
#include <Common/Preferences.h>
#include <CrawlLog/CrawlLogModel.h>
#include <CrawlSettings/CrawlSettingsStore.h>
#include <CrawlSources/LiveCrawlSource.h>
#include <RenderService/RemoteRenderPool.h>
#include <RenderService/RenderServiceLauncher.h>
#include <Window/MainWindowModel.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using tessel::store::URLFlags;
using tessel::store::URLID;

constexpr int pageCount = 3;

// Page n sets its title from a script and links to page n + 1 in its markup; with a
// `stylesheet`, its head also loads that stylesheet (render-blocking).
std::string scriptedPage(int n, const std::string& stylesheet) {
    // The script comes first: a pending stylesheet holds back the scripts after it.
    std::string page = "<!doctype html><html><head><title>Roh</title><script>document.title = 'Seite " +
                       std::to_string(n) + "';</script>";
    if (!stylesheet.empty()) page += "<link rel=\"stylesheet\" href=\"" + stylesheet + "\">";
    page += "</head><body><p>Text der Seite.</p>";
    if (n + 1 < pageCount) page += "<a href=\"/p/" + std::to_string(n + 1) + ".html\">weiter</a>";
    return page + "</body></html>";
}

// Holds requests until the test ends (at most a minute).
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait_for(lock, 60s, [this] { return open_; });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

struct ScriptedSite {
    Gate gate;
    // Another origin, so the crawl itself never asks for the stylesheet that does not come.
    tessel::net::test::LoopbackServer assets;
    tessel::net::test::LoopbackServer server;

    explicit ScriptedSite(bool blockingStylesheet = false) {
        assets.server().Get("/haengt.css", [this](const httplib::Request&, httplib::Response& response) {
            gate.wait();
            response.set_content("p { color: red; }", "text/css");
        });
        assets.start();
        const std::string stylesheet = blockingStylesheet ? assets.url("/haengt.css").absoluteString() : std::string();
        server.server().Get(R"(/p/(\d+)\.html)",
                            [stylesheet](const httplib::Request& request, httplib::Response& response) {
                                response.set_content(scriptedPage(std::stoi(request.matches[1]), stylesheet),
                                                     "text/html; charset=utf-8");
                            });
        server.start();
    }
    ~ScriptedSite() { gate.open(); }
    QString start() const { return QString::fromStdString(server.url("/p/0.html").absoluteString()); }
};

using pelmora::testing::NoGreenService;

struct RenderingWindow {
    testing::TemporaryDataHome dataHome;
    NoGreenService noGreenService;
    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    std::unique_ptr<MainWindowModel> model;

    explicit RenderingWindow(MainWindowModel::Environment environment = {}) {
        environment.timer = timer;
        model = std::make_unique<MainWindowModel>(std::move(environment));
    }

    void crawl(const QString& start, CrawlSettings settings) {
        settings.renderingMode = CrawlSettings::RenderingModeSetting::always;
        model->crawlSettingsStore().setSettings(settings);
        model->setStartURL(start);
        model->startCrawl(false);
    }
    // Runs the event loop and moves the manual time on until the crawl has ended (at most 3 min).
    bool crawlEnded() {
        QElapsedTimer elapsed;
        elapsed.start();
        while (model->crawlProgress() || model->store()->count() == 0) {
            if (elapsed.elapsed() > 180'000) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            timer->advance(10ms);
        }
        testing::pumpEvents(20);
        return true;
    }
    int rowsWith(URLFlags flag) const {
        int count = 0;
        const tessel::store::URLStore& store = *model->store();
        for (std::int64_t row = 0; row < store.count(); ++row) {
            if (store.flags()[static_cast<std::size_t>(row)].contains(flag)) ++count;
        }
        return count;
    }
    int logLinesOf(CrawlLogModel::Problem::Kind kind) const {
        int count = 0;
        for (const CrawlLogModel::Entry& entry : model->crawlLog().entries()) {
            if (entry.problem.kind() == kind) ++count;
        }
        return count;
    }
};

TEST(RenderedCrawl, AlwaysRenderingWithAScreenshotFolderRendersEveryPage) {
    struct Case {
        const char* name;
        bool blockingStylesheet;
        int screenshots;  // -1: with or without, as the browser paints in time or not
    };
    const Case cases[] = {
        {"plain pages: each with its screenshot", false, pageCount},
        // No frame is painted while the stylesheet loads: the capture waits a bounded time and
        // the pages are rendered all the same, each with a screenshot only where a frame came.
        {"a stylesheet that never arrives", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSite site(c.blockingStylesheet);
        QTemporaryDir shots;
        ASSERT_TRUE(shots.isValid());
        RenderingWindow w;
        CrawlSettings settings = testing::quickSettings();
        settings.fetchesAssets = false;
        settings.screenshotDirectory = shots.path().toStdString();
        w.crawl(site.start(), settings);
        ASSERT_TRUE(w.crawlEnded());

        const tessel::store::URLStore& store = *w.model->store();
        ASSERT_EQ(store.count(), pageCount);
        for (std::int64_t row = 0; row < store.count(); ++row) {
            const std::string title = store.title(URLID{static_cast<std::uint32_t>(row)});
            EXPECT_EQ(title.rfind("Seite ", 0), 0u) << "row " << row << " kept the fetched title " << title;
        }
        EXPECT_EQ(w.rowsWith(URLFlags::rendered), pageCount);
        EXPECT_EQ(w.rowsWith(URLFlags::renderFailed), 0);
        EXPECT_EQ(w.model->overview().rendered, pageCount);
        EXPECT_EQ(w.logLinesOf(CrawlLogModel::Problem::Kind::renderFailed), 0);
        EXPECT_FALSE(w.model->lastOperation().contains(QStringLiteral("nicht gerendert")))
            << w.model->lastOperation().toStdString();

        const QStringList written = QDir(shots.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
        if (c.screenshots >= 0) {
            EXPECT_EQ(written.size(), c.screenshots) << written.join(QLatin1Char(' ')).toStdString();
        } else {
            EXPECT_LE(written.size(), pageCount) << written.join(QLatin1Char(' ')).toStdString();
        }
        for (const QString& name : written) {
            QFile png(QDir(shots.path()).filePath(name));
            ASSERT_TRUE(png.open(QIODevice::ReadOnly));
            EXPECT_EQ(png.read(4), QByteArray("\x89PNG", 4)) << name.toStdString();
        }
        w.model.reset();
    }
}

// The browser program the rendering service starts, for one test.
class BrowserProgram {
public:
    explicit BrowserProgram(const std::string& script) {
        path_ = folder_.filePath(QStringLiteral("browser")).toStdString();
        QFile file(QString::fromStdString(path_));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString("#!/bin/sh\n" + script + "\n"));
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ::setenv(tessel::render::ChromiumBrowser::browserVariable, path_.c_str(), 1);
    }
    ~BrowserProgram() { ::unsetenv(tessel::render::ChromiumBrowser::browserVariable); }

private:
    QTemporaryDir folder_;
    std::string path_;
};

TEST(RenderedCrawl, ABrowserThatEndsOrHangsMakesEveryPageARenderFailureOnItsRowInTheLogAndAtTheEnd) {
    struct Case {
        const char* name;
        const char* browser;
    };
    const Case cases[] = {
        {"ends at once", "exit 3"},
        // Never answers; the watchdog ends its service, and with it this program.
        {"never answers", "exec sleep 120"},
    };
    // Never destroyed: a pool's shutdown may still run on its own thread after the test.
    static auto* launcher = new renderservice::RenderServiceLauncher(renderservice::RenderServiceLauncher::besideExecutable());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BrowserProgram browser(c.browser);
        ScriptedSite site;
        MainWindowModel::Environment environment;
        // The window's own live source, its pools on this test's service with a short watchdog.
        environment.makeLiveSource = [](std::int64_t maxURLs, const CrawlSettings& settings) {
            LiveCrawlSource::Environment sourceEnvironment;
            sourceEnvironment.makeRenderer = [](const tessel::render::RenderPoolConfiguration& configuration,
                                                std::chrono::seconds) {
                const tessel::render::RenderPoolConfiguration quick(
                    configuration.poolSize, tessel::render::RenderBudget{tessel::render::ExactDuration::fromSeconds(1)},
                    configuration.userAgent);
                auto pool = std::make_shared<renderservice::RemoteRenderPool>(quick, 1s, *launcher);
                return CrawlRenderer{pool, [pool] { std::thread([pool] { pool->shutdown(); }).detach(); }};
            };
            return std::make_shared<LiveCrawlSource>(maxURLs, settings, std::move(sourceEnvironment));
        };
        RenderingWindow w(environment);
        w.crawl(site.start(), testing::quickSettings());
        ASSERT_TRUE(w.crawlEnded());

        ASSERT_EQ(w.model->store()->count(), pageCount);
        EXPECT_EQ(w.rowsWith(URLFlags::renderFailed), pageCount);
        EXPECT_EQ(w.rowsWith(URLFlags::rendered), 0);
        EXPECT_EQ(w.model->overview().renderFailed, pageCount);
        EXPECT_EQ(w.logLinesOf(CrawlLogModel::Problem::Kind::renderFailed), pageCount);
        int said = 0;
        for (const CrawlLogModel::Entry& entry : w.model->crawlLog().entries()) {
            if (entry.note.rfind("Rendern fehlgeschlagen: ", 0) == 0) ++said;
        }
        EXPECT_EQ(said, pageCount) << "each page's log line gives the renderer's reason";
        EXPECT_TRUE(w.model->lastOperation().startsWith(
            QStringLiteral("Crawl abgeschlossen \u2014 3 Seiten nicht gerendert (Rendern fehlgeschlagen)")))
            << w.model->lastOperation().toStdString();
        EXPECT_TRUE(w.model->crawlResultSummary().endsWith(QStringLiteral(", 3 nicht gerendert (Rendern fehlgeschlagen)")))
            << w.model->crawlResultSummary().toStdString();
        w.model.reset();
        launcher->stopService();  // the next case's service starts with its own browser
    }
}

// Real Chromium behind a relay on its DevTools pipe that drops every screenshot request, as a
// browser that never paints a frame leaves the capture unanswered.
constexpr const char* framelessBrowser = R"(exec python3 -c '
import os, subprocess, sys, threading
toBrowser, commands = os.pipe()
answers, fromBrowser = os.pipe()
def pipes():
    os.dup2(toBrowser, 3)
    os.dup2(fromBrowser, 4)
browser = subprocess.Popen(["/usr/lib/chromium/chromium"] + sys.argv[1:], pass_fds=(3, 4), preexec_fn=pipes)
os.close(toBrowser)
os.close(fromBrowser)
def relayCommands():
    pending = b""
    while True:
        chunk = os.read(3, 65536)
        if not chunk:
            break
        pending += chunk
        *messages, pending = pending.split(b"\0")
        for message in messages:
            if b"Page.captureScreenshot" not in message:
                os.write(commands, message + b"\0")
    os.close(commands)
def relayAnswers():
    while True:
        chunk = os.read(answers, 65536)
        if not chunk:
            break
        os.write(4, chunk)
threading.Thread(target=relayCommands, daemon=True).start()
threading.Thread(target=relayAnswers, daemon=True).start()
sys.exit(browser.wait())
' "$@")";

TEST(RenderedCrawl, ABrowserThatNeverPaintsAFrameStillRendersEveryPageWithoutAScreenshot) {
    // Never destroyed: a pool's shutdown may still run on its own thread after the test.
    static auto* launcher = new renderservice::RenderServiceLauncher(renderservice::RenderServiceLauncher::besideExecutable());
    const BrowserProgram browser(framelessBrowser);
    ScriptedSite site;
    QTemporaryDir shots;
    ASSERT_TRUE(shots.isValid());
    MainWindowModel::Environment environment;
    // The window's own live source with the live crawls' watchdog, its pools on this test's service.
    environment.makeLiveSource = [](std::int64_t maxURLs, const CrawlSettings& settings) {
        LiveCrawlSource::Environment sourceEnvironment;
        sourceEnvironment.makeRenderer = [](const tessel::render::RenderPoolConfiguration& configuration,
                                            std::chrono::seconds grace) {
            auto pool = std::make_shared<renderservice::RemoteRenderPool>(configuration, grace, *launcher);
            return CrawlRenderer{pool, [pool] { std::thread([pool] { pool->shutdown(); }).detach(); }};
        };
        return std::make_shared<LiveCrawlSource>(maxURLs, settings, std::move(sourceEnvironment));
    };
    RenderingWindow w(environment);
    CrawlSettings settings = testing::quickSettings();
    settings.fetchesAssets = false;
    settings.screenshotDirectory = shots.path().toStdString();
    w.crawl(site.start(), settings);
    ASSERT_TRUE(w.crawlEnded());

    ASSERT_EQ(w.model->store()->count(), pageCount);
    // The capture gives up within its bound; the page is rendered all the same, long before the
    // client's watchdog would end the service and fail the render.
    EXPECT_EQ(w.rowsWith(URLFlags::rendered), pageCount);
    EXPECT_EQ(w.rowsWith(URLFlags::renderFailed), 0);
    EXPECT_EQ(w.logLinesOf(CrawlLogModel::Problem::Kind::renderFailed), 0);
    EXPECT_TRUE(QDir(shots.path()).entryList({QStringLiteral("*.png")}, QDir::Files).isEmpty());
    w.model.reset();
    launcher->stopService();
}

}  // namespace
}  // namespace pelmora
