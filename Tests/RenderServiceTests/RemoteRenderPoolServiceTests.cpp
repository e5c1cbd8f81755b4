// RemoteRenderPool against the built PelmoraRenderer with real headless Chromium. Most tests
// use a launcher of their own; the process-wide launcher is checked at the end together with
// what it leaves behind. Bounds are generous: the machine may be loaded.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <TesselRender/RenderError.h>

#include "../TesselNetTests/Support.h"
#include "ClientTestSupport.h"
#include <RenderService/RemoteRenderPool.h>
#include <RenderService/RenderServiceLauncher.h>

namespace rs = pelmora::renderservice;
namespace render = tessel::render;
using render::ExactDuration;
using render::RenderError;
using namespace std::chrono_literals;
using namespace pelmora::renderservice::test;

namespace {

render::RenderPoolConfiguration configuration(std::int64_t poolSize = 4) {
    return render::RenderPoolConfiguration(poolSize, render::RenderBudget::defaultBudget(),
                                           std::string(render::RenderPoolConfiguration::defaultUserAgent));
}

render::RenderBudget seconds(std::int64_t s) { return render::RenderBudget{ExactDuration::fromSeconds(s)}; }

// The first render of a service starts its browser, which takes long on a loaded machine.
const render::RenderBudget startBudget{ExactDuration::fromSeconds(120)};

const tessel::core::NormalizedURL base{"https", "test.pelmora.invalid", std::nullopt, "/", std::nullopt};

bool allGone(const std::set<pid_t>& pids) {
    for (const pid_t pid : pids) {
        if (!goneWithin(pid, 30000ms)) return false;
    }
    return true;
}

}  // namespace

TEST(RemoteRenderPoolWithService, TheProcessLauncherFindsTheServiceBesideTheExecutable) {
    EXPECT_EQ(std::filesystem::canonical(rs::RenderServiceLauncher::besideExecutable()),
              std::filesystem::canonical(PELMORA_RENDERER_PATH));
    EXPECT_EQ(rs::RenderServiceLauncher::shared().executable(), rs::RenderServiceLauncher::besideExecutable());
}

TEST(RemoteRenderPoolWithService, AHungPageIsKilledAfterBudgetPlusGraceAndTheNextRenderGetsANewService) {
    rs::RenderServiceLauncher launcher(PELMORA_RENDERER_PATH);
    rs::RemoteRenderPool pool(configuration(), 3s, launcher);
    ASSERT_NE(pool.render("<p>warm</p>", base, startBudget, {}, std::nullopt, false).html.find("warm"), std::string::npos);
    const pid_t old = pool.servicePID();
    ASSERT_GT(old, 0);
    EXPECT_NE(old, ::getpid());
    const std::set<pid_t> browsers = liveDescendants(old);
    EXPECT_FALSE(browsers.empty());

    const auto start = Clock::now();
    const RenderError error = errorOf(
        [&] { pool.render("<script>while (true) {}</script>", base, seconds(1), {}, std::nullopt, false); });
    const double waited = secondsSince(start);
    EXPECT_EQ(error, RenderError::rendererHung(ExactDuration::fromSeconds(4)));
    EXPECT_GE(waited, 3.9);
    EXPECT_LT(waited, 8.0);
    EXPECT_EQ(pool.killCount(), 1);
    EXPECT_EQ(pool.servicePID(), 0);
    EXPECT_TRUE(goneWithin(old, 2000ms));
    EXPECT_TRUE(allGone(browsers));

    const auto next = pool.render("<p id=n>weiter</p>", base, startBudget, {}, std::nullopt, false);
    EXPECT_NE(next.html.find("weiter"), std::string::npos);
    EXPECT_GT(pool.servicePID(), 0);
    EXPECT_NE(pool.servicePID(), old);
    EXPECT_NE(pool.servicePID(), ::getpid());
    EXPECT_EQ(pool.killCount(), 1);
    EXPECT_EQ(launcher.servicesStarted(), 2u);
}

TEST(RemoteRenderPoolWithService, ARenderInTimeSendsNoSignalWhenItsDeadlinePasses) {
    rs::RenderServiceLauncher launcher(PELMORA_RENDERER_PATH);
    rs::RemoteRenderPool pool(configuration(), 1s, launcher);
    (void)pool.render("<p>a</p>", base, startBudget, {}, std::nullopt, false);  // the browser starts
    const auto result = pool.render("<p>b</p>", base, seconds(5), {}, std::nullopt, false);
    EXPECT_NE(result.html.find("<p>b</p>"), std::string::npos);
    const pid_t service = pool.servicePID();
    std::this_thread::sleep_for(6500ms);  // past d = 6 s
    EXPECT_EQ(::kill(service, 0), 0);
    EXPECT_EQ(pool.killCount(), 0);
    EXPECT_EQ(pool.servicePID(), service);
    EXPECT_EQ(launcher.servicesStarted(), 1u);
}

TEST(RemoteRenderPoolWithService, ShutdownOfAStoppedServiceKillsAfterTwoSecondsAndStartsNothingNew) {
    rs::RenderServiceLauncher launcher(PELMORA_RENDERER_PATH);
    rs::RemoteRenderPool pool(configuration(), 3s, launcher);
    (void)pool.render("<p>a</p>", base, startBudget, {}, std::nullopt, false);
    const pid_t service = pool.servicePID();
    ASSERT_EQ(::kill(service, SIGSTOP), 0);
    const auto start = Clock::now();
    pool.shutdown();
    const double waited = secondsSince(start);
    EXPECT_GE(waited, 1.9);
    EXPECT_LT(waited, 5.0);
    EXPECT_EQ(pool.killCount(), 1);
    EXPECT_TRUE(goneWithin(service, 2000ms));
    EXPECT_EQ(errorOf([&] { pool.render("<p>b</p>", base, std::nullopt, {}, std::nullopt, false); }),
              RenderError::poolShutDown());
    EXPECT_EQ(launcher.servicesStarted(), 1u);
    EXPECT_EQ(launcher.livePid(), 0);
}

TEST(RemoteRenderPoolWithService, AnAnsweredShutdownClosesWithoutKillAndLeavesThePoolToOtherPools) {
    rs::RenderServiceLauncher launcher(PELMORA_RENDERER_PATH);
    rs::RemoteRenderPool first(configuration(), 10s, launcher);
    rs::RemoteRenderPool second(configuration(), 10s, launcher);
    (void)first.render("<p>1</p>", base, startBudget, {}, std::nullopt, false);
    (void)second.render("<p>2</p>", base, startBudget, {}, std::nullopt, false);
    EXPECT_EQ(first.servicePID(), second.servicePID());
    const pid_t service = first.servicePID();
    first.shutdown();
    EXPECT_EQ(first.killCount(), 0);
    EXPECT_EQ(first.servicePID(), 0);
    const auto after = second.render("<p id=z>zwei</p>", base, startBudget, {}, std::nullopt, false);
    EXPECT_NE(after.html.find("zwei"), std::string::npos);
    EXPECT_EQ(second.servicePID(), service);
    EXPECT_EQ(launcher.servicesStarted(), 1u);
}

// Six rounds of four pages that load for 2 s: a watchdog that counted the time a render waits
// for a free page (d = 10 s) would fire in the last rounds. Budget and grace leave room for a
// loaded machine, where the browser alone may take seconds per page.
TEST(RemoteRenderPoolWithService, SlowPagesQueuedBehindFourPagesAllFinishWithoutKill) {
#if defined(__SANITIZE_THREAD__)
    // The instrumented service needs seconds per page beyond any budget here; the stand-in
    // service's test of the same rule runs under ThreadSanitizer instead.
    GTEST_SKIP() << "timing of real pages under ThreadSanitizer";
#endif
    tessel::net::test::LoopbackServer site;
    // The browser opens spare connections; each would hold one of the default few workers.
    site.server().new_task_queue = [] { return new httplib::ThreadPool(64); };
    site.server().Get("/langsam.svg", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(2s);
        res.set_content("<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'/>", "image/svg+xml");
    });
    site.start();
    const tessel::core::NormalizedURL origin{"http", "127.0.0.1", site.port(), "/", std::nullopt};
    rs::RenderServiceLauncher launcher(PELMORA_RENDERER_PATH);
    rs::RemoteRenderPool pool(configuration(4), 4s, launcher);
    // Every page of the service's pool open once, so browser start-up does not count here.
    {
        std::vector<std::thread> warm;
        for (int i = 0; i < 4; ++i) {
            warm.emplace_back([&] { (void)pool.render("<p>w</p>", base, startBudget, {}, std::nullopt, false); });
        }
        for (auto& t : warm) t.join();
    }
    std::atomic<int> complete{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 24; ++i) {
        workers.emplace_back([&] {
            try {
                // A page past its budget is still a result; only a hang or a kill is a failure.
                (void)pool.render("<p>laedt</p><img src='langsam.svg'>", origin, seconds(6), {}, std::nullopt, false);
                ++complete;
            } catch (const RenderError& e) {
                ADD_FAILURE() << e.description();
                ++failed;
            }
        });
    }
    for (auto& t : workers) t.join();
    EXPECT_EQ(complete, 24);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(pool.killCount(), 0);
    EXPECT_EQ(launcher.servicesStarted(), 1u);
}

TEST(RemoteRenderPoolWithService, SnippetsKeepTheirNamesAndOrderBothWays) {
    rs::RenderServiceLauncher launcher(PELMORA_RENDERER_PATH);
    rs::RemoteRenderPool pool(configuration(), 10s, launcher);
    (void)pool.render("<p>w</p>", base, startBudget, {}, std::nullopt, false);
    tessel::engine::PageRenderer& renderer = pool;
    const std::vector<tessel::engine::JavaScriptSnippet> snippets{
        {"zweites", "document.title"}, {"erstes", "1 + 1"}, {"kaputt", "(() => { throw new Error('nein'); })()"}};
    const auto page = renderer.render("<title>Titel</title><p>x</p>", base, snippets, std::nullopt, false);
    ASSERT_EQ(page.snippetResults.size(), 3u);
    EXPECT_EQ(page.snippetResults[0].name, "zweites");
    EXPECT_EQ(page.snippetResults[0].value, std::optional<std::string>("Titel"));
    EXPECT_EQ(page.snippetResults[1].name, "erstes");
    EXPECT_EQ(page.snippetResults[1].value, std::optional<std::string>("2"));
    EXPECT_EQ(page.snippetResults[2].name, "kaputt");
    EXPECT_TRUE(page.snippetResults[2].errorMessage.has_value());
    EXPECT_NE(page.html.find("<p>x</p>"), std::string::npos);
    EXPECT_FALSE(page.screenshotPNG);
    // The engine's convenience call goes through the same conformance.
    EXPECT_TRUE(renderer.render("<p>y</p>", base).snippetResults.empty());
}

// Last: the process-wide launcher, shared by pools, and what remains after it stops.
TEST(RemoteRenderPoolWithService, ZzTwoPoolsOfTheProcessShareOneServiceAndNothingRemainsAfterStop) {
    rs::RenderServiceLauncher& launcher = rs::RenderServiceLauncher::shared();
    pid_t service = 0;
    std::set<pid_t> browsers;
    {
        rs::RemoteRenderPool a(configuration(), rs::RemoteRenderPool::standardGracePeriod);
        rs::RemoteRenderPool b(configuration(), rs::RemoteRenderPool::standardGracePeriod);
        std::thread ta([&] { (void)a.render("<p>a</p>", base, startBudget, {}, std::nullopt, false); });
        std::thread tb([&] { (void)b.render("<p>b</p>", base, startBudget, {}, std::nullopt, false); });
        ta.join();
        tb.join();
        EXPECT_GT(a.servicePID(), 0);
        EXPECT_EQ(a.servicePID(), b.servicePID());
        EXPECT_EQ(launcher.servicesStarted(), 1u);
        service = a.servicePID();
        browsers = liveDescendants(service);
        a.shutdown();  // b still uses the service's pool: answered at once
        EXPECT_EQ(a.killCount(), 0);
        b.shutdown();  // stops the browser; may take longer than 2 s on a loaded machine
    }
    ASSERT_GT(service, 0);
    launcher.stopService();
    EXPECT_TRUE(goneWithin(service, 5000ms));
    EXPECT_TRUE(allGone(browsers));
}
