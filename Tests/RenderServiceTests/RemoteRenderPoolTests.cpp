// RemoteRenderPool and its launcher against a stand-in service (FakeRenderService) that answers
// wrongly, late or never on request. Each test has a launcher of its own, so a service of one
// test never meets another test. Times are short but bounds are generous for a loaded machine.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <TesselRender/RenderError.h>

#include "ClientTestSupport.h"
#include <RenderService/RemoteRenderPool.h>
#include <RenderService/RenderServiceLauncher.h>
#include <RenderService/XPCCheck.h>

namespace rs = pelmora::renderservice;
namespace render = tessel::render;
using render::ExactDuration;
using render::RenderError;
using namespace std::chrono_literals;
using namespace pelmora::renderservice::test;

namespace {

// The budget given here is the default for calls that bring none of their own. A warm-up has no
// budget argument, so its deadline is this budget plus the grace period, e.g. 8000 ms + 3 s = 11 s
// in many tests below.
render::RenderPoolConfiguration configuration(std::int64_t poolSize = 4, std::int64_t budgetMs = 8000) {
    return render::RenderPoolConfiguration(poolSize, render::RenderBudget{ExactDuration::fromMilliseconds(budgetMs)},
                                           std::string(render::RenderPoolConfiguration::defaultUserAgent));
}

render::RenderBudget budget(std::int64_t ms) { return render::RenderBudget{ExactDuration::fromMilliseconds(ms)}; }

const tessel::core::NormalizedURL base{"https", "fake.pelmora.invalid", std::nullopt, "/", std::nullopt};

render::RenderResult renderOnce(rs::RemoteRenderPool& pool, std::optional<render::RenderBudget> b = std::nullopt) {
    return pool.render("<p>x</p>", base, b, {}, std::nullopt, false);
}

}  // namespace

// --- Replies and handshakes ------------------------------------------------------------------

struct ReplyCase {
    // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    const char* mode;
    std::optional<std::string> html;   // a success with this HTML
    // Exactly one of html and error must be set in a case: the test dereferences error as soon as
    // html is empty.
    std::optional<RenderError> error;  // else this failure
};

class RemoteRenderPoolReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(RemoteRenderPoolReplies, EachServiceAnswerBecomesItsOutcome) {
    const ReplyCase& c = GetParam();
    rs::RenderServiceLauncher launcher(FAKE_SERVICE_PATH, {c.mode});
    rs::RemoteRenderPool pool(configuration(), 3s, launcher);
    if (c.html) {
        EXPECT_EQ(renderOnce(pool).html, *c.html);
        // The pool takes its pid from the handshake, the launcher from the process it started;
        // both must name the same process.
        EXPECT_EQ(pool.servicePID(), launcher.livePid());
    } else {
        EXPECT_EQ(errorOf([&] { renderOnce(pool); }), *c.error);
    }
    // A wrong answer is still an answer: it fails the render but must not count as a hang, so the
    // service is left alone.
    EXPECT_EQ(pool.killCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteRenderPoolReplies,
    ::testing::Values(
        ReplyCase{"ResultWithATextBesideIsASuccess", "beides", "<p>beides</p>", std::nullopt},
        ReplyCase{"NeitherResultNorText", "leer", std::nullopt,
                  RenderError::rendererUnavailable("Der Render-Service antwortete ohne Ergebnis")},
        ReplyCase{"TextOnly", "fehler", std::nullopt, RenderError::rendererUnavailable("Seite kaputt")},
        ReplyCase{"HandshakeOfAnotherProtocol", "fremd", std::nullopt,
                  RenderError::rendererUnavailable("Die Gegenstelle erfüllt RenderServiceProtocol nicht")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RemoteRenderPool, AWarmUpAnsweredWithATextFailsWithThatText) {
    rs::RenderServiceLauncher launcher(FAKE_SERVICE_PATH, {"fehler"});
    rs::RemoteRenderPool pool(configuration(), 3s, launcher);
    EXPECT_EQ(errorOf([&] { pool.warmUp(); }), RenderError::rendererUnavailable("Betriebsparameter nicht lesbar"));
}

TEST(RemoteRenderPool, AWarmUpSetsTheServicePid) {
    rs::RenderServiceLauncher launcher(FAKE_SERVICE_PATH, {"zaehlen"});
    rs::RemoteRenderPool pool(configuration(), 3s, launcher);
    // Building a pool connects nothing; the pid stays 0 until the first call has brought a
    // handshake.
    EXPECT_EQ(pool.servicePID(), 0);
    pool.warmUp();
    EXPECT_GT(pool.servicePID(), 0);
    EXPECT_NE(pool.servicePID(), ::getpid());
    EXPECT_EQ(pool.servicePID(), launcher.livePid());
}

TEST(RemoteRenderPool, AServiceThatCannotStartFailsWarmUpAndRenderAtOnce) {
    rs::RenderServiceLauncher launcher("/nonexistent/PelmoraRenderer");
    rs::RemoteRenderPool pool(configuration(), 3s, launcher);
    const auto start = Clock::now();
    const RenderError warm = errorOf([&] { pool.warmUp(); });
    EXPECT_EQ(warm.kind(), RenderError::Case::rendererUnavailable);
    // The message must name the path that could not be started, or a maintainer could not tell
    // which executable was looked for.
    EXPECT_NE(warm.text().find("/nonexistent/PelmoraRenderer"), std::string::npos) << warm.text();
    EXPECT_EQ(errorOf([&] { renderOnce(pool); }).kind(), RenderError::Case::rendererUnavailable);
    // Two attempts in under 2 s show that neither waited for the deadline of 8 s + 3 s.
    EXPECT_LT(secondsSince(start), 2.0);
    EXPECT_EQ(pool.killCount(), 0);
}

TEST(RemoteRenderPool, AWarmUpWhoseConnectionIsLostFailsAtOnce) {
    rs::RenderServiceLauncher launcher(FAKE_SERVICE_PATH, {"schliessen"});
    rs::RemoteRenderPool pool(configuration(4, 8000), 10s, launcher);
    const auto start = Clock::now();
    EXPECT_EQ(errorOf([&] { pool.warmUp(); }).kind(), RenderError::Case::rendererUnavailable);
    EXPECT_LT(secondsSince(start), 5.0);  // not the 18 s of budget + grace
}

TEST(RemoteRenderPool, AnUnansweredWarmUpFailsAfterTheDefaultBudgetAndGrace) {
    rs::RenderServiceLauncher launcher(FAKE_SERVICE_PATH, {"stumm"});
    rs::RemoteRenderPool pool(configuration(4, 300), 300ms, launcher);
    const auto start = Clock::now();
    // 300 ms configured budget + 300 ms grace = 600 ms, and the error carries that sum. The lower
    // bound below sits 50 ms under it to allow for timer inaccuracy.
    EXPECT_EQ(errorOf([&] { pool.warmUp(); }), RenderError::rendererHung(ExactDuration::fromMilliseconds(600)));
    EXPECT_GE(secondsSince(start), 0.55);
}

// --- The watchdog ------------------------------------------------------------------------------

TEST(RemoteRenderPool, AnUnansweredRenderIsKilledAfterBudgetPlusGraceAndTheServiceReaped) {
    rs::RenderServiceLauncher launcher(FAKE_SERVICE_PATH, {"stumm"});
    rs::RemoteRenderPool pool(configuration(), 400ms, launcher);
    const auto start = Clock::now();
    // The render's own budget replaces the configured 8 s: 300 ms + 400 ms grace = 700 ms, which
    // is the duration the error must report.
    const RenderError error = errorOf([&] { renderOnce(pool, budget(300)); });
    const double waited = secondsSince(start);
    // Read directly after the failure, without waiting: by the time the caller sees rendererHung
    // the launcher must already have given up the killed service, so that a following request
    // starts a new one.
    const pid_t old = launcher.livePid() ? launcher.livePid() : 0;
    EXPECT_EQ(error, RenderError::rendererHung(ExactDuration::fromMilliseconds(700)));
    EXPECT_EQ(error.description(), "rendererHung(0.7 seconds)");
    EXPECT_GE(waited, 0.65);
    EXPECT_LT(waited, 5.0);
    EXPECT_EQ(pool.killCount(), 1);
    EXPECT_EQ(pool.servicePID(), 0);
    EXPECT_EQ(old, 0);  // no live service until the next request
    EXPECT_EQ(launcher.servicesStarted(), 1u);
}

// A killed child keeps its pid as a zombie until its parent waits for it, so the pid disappears
// only if the launcher reaps the process.
TEST(RemoteRenderPool, AKilledServiceIsReapedSoItsPidIsGone) {
    rs::RenderServiceLauncher launcher(FAKE_SERVICE_PATH, {"stumm"});
    rs::RemoteRenderPool pool(configuration(), 200ms, launcher);
    std::atomic<pid_t> pid{0};
    // The pid has to be caught while the render is still blocked, because livePid() is 0 again
    // once the watchdog has struck. The window is about 400 ms (200 ms budget + 200 ms grace),
    // hence the short polling interval.
    std::thread watcher([&] {
        while (pid == 0) {
            pid = launcher.livePid();
            std::this_thread::sleep_for(1ms);
        }
    });
    (void)errorOf([&] { renderOnce(pool, budget(200)); });
    watcher.join();
    EXPECT_TRUE(goneWithin(pid, 2000ms));
    EXPECT_EQ(launcher.connectionsOpened(), 1u);
}

// For kill(), pid 0 means the sender's whole process group, which here would include the test
// itself. The pool must therefore treat an announced pid of 0 as unknown: the hang is reported and
// counted, but no signal goes out.
TEST(RemoteRenderPool, AWatchdogCountsButSendsNoSignalWhenNoPidIsKnown) {
    rs::RenderServiceLauncher launcher(FAKE_SERVICE_PATH, {"pid0"});
    rs::RemoteRenderPool pool(configuration(), 200ms, launcher);
    EXPECT_EQ(errorOf([&] { renderOnce(pool, budget(200)); }).kind(), RenderError::Case::rendererHung);
    EXPECT_EQ(pool.killCount(), 1);
    const pid_t live = launcher.livePid();
    ASSERT_GT(live, 0);
    // Gives a signal sent by mistake time to take effect before the process is probed. Signal 0 in
    // the next line only asks whether the pid exists.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(::kill(live, 0), 0);  // untouched: the pool had no pid to send to
}

// --- A lost connection ---------------------------------------------------------------------------

// Renders in flight when their connection is lost fail at once with the lost connection: their
// watchdogs are a minute away, so a render left to its watchdog would meet the test's own bound
// of half that and fail.
struct LostCase {
    const char* name;
    const char* mode;
    // Also decides how many renders must be in flight before the test goes on: all three for the
    // kill, but one when the service closes by itself, since the first call read already ends the
    // connection.
    bool killService;  // the service process dies by SIGKILL, else it closes the connection
};

class RemoteRenderPoolLostConnection : public ::testing::TestWithParam<LostCase> {};

TEST_P(RemoteRenderPoolLostConnection, RendersInFlightFailAtOnceWithoutAKill) {
    const LostCase& c = GetParam();
    rs::RenderServiceLauncher launcher(FAKE_SERVICE_PATH, {c.mode});
    rs::RemoteRenderPool pool(configuration(), 1s, launcher);
    // Must stay at or below the service's four pages. A fourth or earlier render held back for a
    // page would not be in flight, and the wait below for all of them would run to its bound.
    constexpr int renders = 3;
    std::vector<std::future<RenderError>> pending;
    for (int i = 0; i < renders; ++i) {
        // launch::async gives each render a thread of its own; a deferred one would not start
        // until get(). If an assertion below leaves the test early, the futures' destructors still
        // wait for their threads, and they do so before the pool is destroyed.
        pending.push_back(std::async(std::launch::async, [&] { return errorOf([&] { renderOnce(pool, budget(60'000)); }); }));
    }
    const auto bound = Clock::now() + 30s;
    while (launcher.rendersInFlight() < (c.killService ? renders : 1) && Clock::now() < bound) std::this_thread::sleep_for(5ms);
    if (c.killService) {
        const pid_t service = launcher.livePid();
        ASSERT_GT(service, 0);
        ASSERT_EQ(::kill(service, SIGKILL), 0);
    }
    for (auto& render : pending) {
        ASSERT_EQ(render.wait_until(bound), std::future_status::ready) << "a render waited for its watchdog";
        EXPECT_EQ(render.get(), RenderError::rendererUnavailable("Die Verbindung zum Render-Service ist abgebrochen"));
    }
    // The pool's count covers its own kills only, so the SIGKILL sent by this test must not appear
    // in it.
    EXPECT_EQ(pool.killCount(), 0);
    EXPECT_EQ(pool.servicePID(), 0);
    // A lost connection must give back the pages of its renders; any that stayed taken would
    // reduce what later renders can use.
    EXPECT_EQ(launcher.rendersInFlight(), 0u);
}

// The killed service has to be one that answers nothing, or its renders could finish before the
// signal arrives.
INSTANTIATE_TEST_SUITE_P(Cases, RemoteRenderPoolLostConnection,
                         ::testing::Values(LostCase{"TheServiceClosesTheConnection", "schliessen", false},
                                           LostCase{"TheServiceIsKilled", "stumm", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RemoteRenderPool, ALostConnectionFailsOnlyItsOwnRenderAndSparesTheServiceOfANewerConnection) {
    // The stand-in drops the first connection as soon as it has read the render; a second
    // connection to the same service renders.
    rs::RenderServiceLauncher launcher(FAKE_SERVICE_PATH, {"ersteshaengt"});
    rs::RemoteRenderPool pool(configuration(), 1s, launcher);
    EXPECT_EQ(errorOf([&] { renderOnce(pool, budget(60'000)); }),
              RenderError::rendererUnavailable("Die Verbindung zum Render-Service ist abgebrochen"));
    EXPECT_EQ(renderOnce(pool, budget(5000)).html, "<p>1</p>");
    EXPECT_EQ(launcher.connectionsOpened(), 2u);
    const pid_t service = pool.servicePID();
    EXPECT_EQ(::kill(service, 0), 0);
    EXPECT_EQ(pool.killCount(), 0);
    EXPECT_EQ(launcher.servicesStarted(), 1u);
}

TEST(RemoteRenderPool, AWatchdogThatEndsTheServiceFailsTheOtherRendersOnItAtOnceAndSparesTheReplacement) {
    rs::RenderServiceLauncher launcher(FAKE_SERVICE_PATH, {"stumm"});
    rs::RemoteRenderPool pool(configuration(), 100ms, launcher);
    // Written by the thread and read only after the join, so it needs no lock.
    std::optional<RenderError> slow;
    std::thread late([&] { slow = errorOf([&] { renderOnce(pool, budget(60'000)); }); });
    while (launcher.rendersInFlight() == 0) std::this_thread::sleep_for(5ms);
    // d = 0.3 s: kills the first service, whose connection the slow render shares.
    EXPECT_EQ(errorOf([&] { renderOnce(pool, budget(200)); }).kind(), RenderError::Case::rendererHung);
    late.join();
    ASSERT_TRUE(slow);
    // Only the render whose own watchdog fired reports a hang. The other one, with a deadline of
    // 60.1 s, is told of the lost connection, and the join above returns long before that
    // deadline.
    EXPECT_EQ(*slow, RenderError::rendererUnavailable("Die Verbindung zum Render-Service ist abgebrochen"));
    EXPECT_EQ(pool.killCount(), 1);
    // The next render starts a second service; nothing of the first touches it.
    EXPECT_EQ(errorOf([&] { renderOnce(pool, budget(200)); }).kind(), RenderError::Case::rendererHung);
    // Two services and two kills: each short render ended the service it ran on, and no signal
    // left over from the first hit the second.
    EXPECT_EQ(launcher.servicesStarted(), 2u);
    EXPECT_EQ(pool.killCount(), 2);
}

TEST(RemoteRenderPool, AServiceThatDiesOnItsOwnIsReapedAndReplacedByTheNextRequest) {
    rs::RenderServiceLauncher launcher(FAKE_SERVICE_PATH, {"zaehlen"});
    rs::RemoteRenderPool pool(configuration(), 3s, launcher);
    (void)renderOnce(pool);
    const pid_t first = pool.servicePID();
    ASSERT_EQ(::kill(first, SIGTERM), 0);  // not through the pool: it learns of it by the lost connection
    EXPECT_TRUE(goneWithin(first, 2000ms));
    while (launcher.livePid() != 0) std::this_thread::sleep_for(5ms);
    // The launcher's reaping and the pool's notice of the closed connection are separate events.
    // The pause lets the second one arrive too, so the next render does not go out on the dead
    // connection.
    std::this_thread::sleep_for(100ms);
    // A count of 1 again: the counter lives in the service process, and the replacement starts
    // from zero.
    EXPECT_EQ(renderOnce(pool).html, "<p>1</p>");
    EXPECT_NE(pool.servicePID(), first);
    EXPECT_EQ(pool.killCount(), 0);
    EXPECT_EQ(launcher.servicesStarted(), 2u);
}

// --- Pages in flight -----------------------------------------------------------------------------

TEST(RemoteRenderPool, NoMoreRendersGoOutThanTheServiceHasPagesAcrossPools) {
    rs::RenderServiceLauncher launcher(FAKE_SERVICE_PATH, {"zaehlen"});
    rs::RemoteRenderPool a(configuration(), 10s, launcher);
    rs::RemoteRenderPool b(configuration(), 10s, launcher);
    std::atomic<int> highest{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 12; ++i) {
        // i is captured by value because the loop changes it while the threads run; odd numbers
        // use pool a and even ones b, six renders each.
        workers.emplace_back([&, i] {
            try {
                const std::string html = renderOnce(i % 2 ? a : b).html;
                // Skips the three characters of "<p>"; stoi then stops at the next "<", so
                // "<p>3</p>" gives 3.
                const int open = std::stoi(html.substr(3));
                // Raises the maximum without a lock. A failed exchange loads the current value
                // into h and the condition is checked again: with open 3 and h 2, if another
                // thread has meanwhile stored 4, h becomes 4 and the loop ends without lowering
                // it.
                for (int h = highest; open > h && !highest.compare_exchange_weak(h, open);) {
                }
            } catch (...) {
                // An exception leaving a thread function would end the whole test program, so
                // failures are counted here and checked after the join.
                ++failures;
            }
        });
    }
    for (auto& t : workers) t.join();
    EXPECT_EQ(failures, 0);
    // Without this lower bound the test would also pass if renders went out one at a time and the
    // limit were not reached for.
    EXPECT_GE(highest, 2);
    // The limit belongs to the service, not to the pool: two pools that each counted to four for
    // themselves could reach 8.
    EXPECT_LE(highest, 4);
    EXPECT_EQ(launcher.servicesStarted(), 1u);
    // One connection per pool, however many renders it sends, and both lead to the one service.
    EXPECT_EQ(launcher.connectionsOpened(), 2u);
    EXPECT_EQ(launcher.rendersInFlight(), 0u);
    EXPECT_EQ(a.servicePID(), b.servicePID());
}

TEST(RemoteRenderPool, AWarmUpAsTheServicesFirstCallSetsItsPageCount) {
    rs::RenderServiceLauncher launcher(FAKE_SERVICE_PATH, {"zaehlen"});
    rs::RemoteRenderPool pool(configuration(2), 10s, launcher);
    // Has to come before the renders: as the service's first call it fixes the page count at this
    // pool's size of 2.
    pool.warmUp();
    std::atomic<int> highest{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i) {
        workers.emplace_back([&] {
            const int open = std::stoi(renderOnce(pool).html.substr(3));
            for (int h = highest; open > h && !highest.compare_exchange_weak(h, open);) {
            }
        });
    }
    for (auto& t : workers) t.join();
    EXPECT_LE(highest, 2);
}

TEST(RemoteRenderPool, TheWatchdogCountsFromTheSendNotFromTheWaitForAPage) {
    // One page, ten renders answered after 150 ms each: the last waits about 1.5 s in the
    // client, far beyond d = 0.6 s, and still no watchdog fires.
    rs::RenderServiceLauncher launcher(FAKE_SERVICE_PATH, {"zaehlen"});
    rs::RemoteRenderPool pool(configuration(1), 400ms, launcher);
    // Makes the pool size of 1 count. With four pages the ten renders would need only three
    // rounds, about 0.45 s, which is less than d, and the test would prove nothing.
    pool.warmUp();
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    const auto start = Clock::now();
    for (int i = 0; i < 10; ++i) {
        workers.emplace_back([&] {
            try {
                // Each answer must say 1: a higher number would mean that two renders were out at
                // the same time.
                EXPECT_EQ(renderOnce(pool, budget(200)).html, "<p>1</p>");
            } catch (const RenderError& e) {
                ADD_FAILURE() << e.description();
                ++failures;
            }
        });
    }
    for (auto& t : workers) t.join();
    // Ten answers of 150 ms one after another take at least 1.5 s, so this confirms that the
    // renders really queued.
    EXPECT_GE(secondsSince(start), 1.4);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(pool.killCount(), 0);
}

TEST(RemoteRenderPool, PoolsConnectingTogetherStartOneService) {
    rs::RenderServiceLauncher launcher(FAKE_SERVICE_PATH, {"zaehlen"});
    std::vector<std::unique_ptr<rs::RemoteRenderPool>> pools;
    for (int i = 0; i < 6; ++i) pools.push_back(std::make_unique<rs::RemoteRenderPool>(configuration(), 10s, launcher));
    std::vector<std::thread> workers;
    // p refers to an element of the vector, which is not changed again until the threads are
    // joined.
    for (auto& p : pools) workers.emplace_back([&p] { (void)renderOnce(*p); });
    for (auto& t : workers) t.join();
    EXPECT_EQ(launcher.servicesStarted(), 1u);
    for (auto& p : pools) EXPECT_EQ(p->servicePID(), pools[0]->servicePID());
}

TEST(RemoteRenderPool, ConcurrentRendersOfOnePoolShareOneConnection) {
    rs::RenderServiceLauncher launcher(FAKE_SERVICE_PATH, {"zaehlen"});
    rs::RemoteRenderPool pool(configuration(), 10s, launcher);
    std::vector<std::thread> workers;
    // All eight threads may find the pool unconnected; one connection must be set up and the
    // others must wait for it and use it.
    for (int i = 0; i < 8; ++i) workers.emplace_back([&] { (void)renderOnce(pool); });
    for (auto& t : workers) t.join();
    EXPECT_EQ(launcher.connectionsOpened(), 1u);
}

// --- Shutdown ------------------------------------------------------------------------------------

TEST(RemoteRenderPool, ShutdownOfAPoolThatNeverConnectedReturnsAtOnceAndConnectsNothingAfter) {
    rs::RenderServiceLauncher launcher(FAKE_SERVICE_PATH, {"zaehlen"});
    rs::RemoteRenderPool pool(configuration(), 3s, launcher);
    const auto start = Clock::now();
    pool.shutdown();
    // A second shutdown must be harmless, whether or not the first had anything to close.
    pool.shutdown();
    // Well below the 2 s that a shutdown waits for an answer: with no connection there is nobody
    // to ask.
    EXPECT_LT(secondsSince(start), 0.5);
    EXPECT_EQ(pool.killCount(), 0);
    EXPECT_TRUE(pool.isShutDown());
    // Calls after shutdown are refused before the launcher is reached, as the two zero counts
    // below show.
    EXPECT_EQ(errorOf([&] { renderOnce(pool); }), RenderError::poolShutDown());
    EXPECT_EQ(errorOf([&] { pool.warmUp(); }), RenderError::poolShutDown());
    EXPECT_EQ(launcher.servicesStarted(), 0u);
    EXPECT_EQ(launcher.connectionsOpened(), 0u);
}

TEST(RemoteRenderPool, ShutdownWithoutAnAnswerKillsAfterTwoSeconds) {
    rs::RenderServiceLauncher launcher(FAKE_SERVICE_PATH, {"stumm"});
    rs::RemoteRenderPool pool(configuration(4, 200), 200ms, launcher);
    EXPECT_EQ(errorOf([&] { pool.warmUp(); }).kind(), RenderError::Case::rendererHung);  // connects
    // Unlike a hung render, a hung warm-up leaves the service running, and the shutdown needs it
    // alive to have something to kill.
    const pid_t service = launcher.livePid();
    ASSERT_GT(service, 0);
    const auto start = Clock::now();
    pool.shutdown();
    const double waited = secondsSince(start);
    EXPECT_GE(waited, 1.9);
    EXPECT_LT(waited, 4.0);
    // The one kill is the shutdown's; the warm-up that timed out before it added none.
    EXPECT_EQ(pool.killCount(), 1);
    EXPECT_TRUE(goneWithin(service, 2000ms));
    pool.shutdown();
    EXPECT_EQ(pool.killCount(), 1);
}

TEST(RemoteRenderPool, RendersWaitingForAPageFailWithPoolShutDownAtShutdown) {
    rs::RenderServiceLauncher launcher(FAKE_SERVICE_PATH, {"stumm"});
    // The size of 1 does not limit the renders here, because no warm-up comes first: the test
    // expects four to go out and two to wait. Compare the tests above that call warmUp() before
    // rendering.
    rs::RemoteRenderPool pool(configuration(1), 1s, launcher);
    std::vector<std::thread> workers;
    std::atomic<int> shutDown{0};
    // Counts every failure other than poolShutDown, whatever its kind. The sent renders have a
    // watchdog at 1.5 s + 1 s = 2.5 s, while the shutdown's kill comes about 2.1 s after they went
    // out, so a lost connection is counted here as well.
    std::atomic<int> hung{0};
    for (int i = 0; i < 6; ++i) {
        workers.emplace_back([&] {
            const RenderError e = errorOf([&] { renderOnce(pool, budget(1500)); });
            (e == RenderError::poolShutDown() ? shutDown : hung)++;
        });
    }
    while (launcher.rendersInFlight() < 4) std::this_thread::sleep_for(5ms);
    // Gives the last two threads time to queue for a page, so that the shutdown meets them
    // waiting.
    std::this_thread::sleep_for(100ms);
    pool.shutdown();  // no answer: kills after 2 s
    for (auto& t : workers) t.join();
    // Six renders less the four already sent: the shutdown releases the waiting ones without
    // sending them.
    EXPECT_EQ(shutDown, 2);
    EXPECT_EQ(hung, 4);
}

// --- The service self-check against a service that answers but does not render ----------------

TEST(XPCCheckAgainstAStandIn, EveryMissedExpectationIsListedInOrderAndTheStatusIsOne) {
    rs::RenderServiceLauncher launcher(FAKE_SERVICE_PATH, {"zaehlen"});
    std::vector<std::string> lines;
    // Each line is copied into a string, since a string_view need not outlive the call that passes
    // it.
    const int status = rs::XPCCheck::run([&](std::string_view line) { lines.emplace_back(line); }, launcher);
    EXPECT_EQ(status, 1);
    // Guards the access to lines[0] below.
    ASSERT_GE(lines.size(), 4u);
    const std::string pidLine = lines[0];
    ASSERT_EQ(pidLine.rfind("Service-PID: ", 0), 0u) << pidLine;
    // "Service-PID: " has 13 characters, and the pid runs from there to the comma: in
    // "Service-PID: 4711, ..." the comma is at 17, so 17 - 13 = 4 digits are taken.
    const std::string old = pidLine.substr(13, pidLine.find(',') - 13);
    const std::vector<std::string> expected{
        pidLine,
        "HTML: 8 Byte, Konsolenfehler: 0, Screenshot: 0 Byte",
        "Jetzt eine Seite mit while (true) — erwartet wird ein Abräumen.",
        "Neue Service-PID: " + old,
        "FEHLGESCHLAGEN: Der per JavaScript erzeugte Link kam nicht über die Grenze",
        "FEHLGESCHLAGEN: Das Schnipselergebnis kam nicht über die Grenze: (nichts)",
        "FEHLGESCHLAGEN: Der Konsolenfehler kam nicht über die Grenze",
        "FEHLGESCHLAGEN: Aus dem Service kam kein Screenshot zurück",
        "FEHLGESCHLAGEN: Die hängende Seite lieferte ein Ergebnis — dann hängt sie nicht, und der Test misst nichts",
        "FEHLGESCHLAGEN: killCount ist 0, erwartet 1",
        "FEHLGESCHLAGEN: Prozess " + old + " lebt nach dem Abräumen noch",
        "FEHLGESCHLAGEN: Nach dem Abräumen rendert der Service nicht mehr richtig",
        "FEHLGESCHLAGEN: Nach dem Abräumen antwortet dieselbe PID " + old + " — dann wurde nichts abgeräumt",
    };
    // Comparing the whole list also fails on an extra, missing or reordered line.
    EXPECT_EQ(lines, expected);
    // The check takes its service with it.
    EXPECT_EQ(launcher.livePid(), 0);
    EXPECT_TRUE(goneWithin(static_cast<pid_t>(std::stoi(old)), 5000ms));
}

TEST(XPCCheckAgainstAStandIn, AFailingWarmUpEndsTheCheckWithItsOneLine) {
    rs::RenderServiceLauncher launcher(FAKE_SERVICE_PATH, {"fehler"});
    std::vector<std::string> lines;
    EXPECT_EQ(rs::XPCCheck::run([&](std::string_view line) { lines.emplace_back(line); }, launcher), 1);
    // Nothing else may be printed: when the warm-up fails the check stops before it reports a pid
    // or tries a render.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "FEHLGESCHLAGEN: rendererUnavailable(\"Betriebsparameter nicht lesbar\")"}));
}
