// The render pool against real headless Chromium: slot hand-out order, shutdown, screenshots,
// the accessibility scan, budget overruns and a browser that ends on its own. Time-outs are generous for a loaded machine.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <TesselRender/RenderPool.h>

#include "../TesselNetTests/Support.h"
#include "RenderTestPages.h"

// POSIX leaves it to the program to declare this variable; runHelperIn copies the environment from
// it.
extern char** environ;

using namespace tessel::render;
using tessel::net::test::LoopbackServer;
namespace fs = std::filesystem;

namespace {

// The size is the number of slots, and so the number of renders that can run at once; a further
// request has to wait. The 60 second budget applies where a test passes none of its own.
std::shared_ptr<RenderPool> makePool(std::int64_t size) {
    return RenderPool::create(RenderPoolConfiguration(size, RenderBudget{ExactDuration::fromSeconds(60)},
                                                      std::string(RenderPoolConfiguration::defaultUserAgent)));
}

// Waits (in real time, generously) until `condition` holds.
template <class F>
bool eventually(F condition) {
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The condition is checked before the deadline, so one that comes true during the last sleep
    // still counts.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A site whose /stau.svg answers only once the test lets it go.
class StalledSite {
public:
    StalledSite() {
        server_.server().Get("/stau.svg", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            // The predicate covers both a release that came before the request and a wake-up
            // without cause. The 120 second limit keeps a handler from blocking for good when no
            // release comes. Once open_ is set, later requests are answered at once.
            released_.wait_for(lock, std::chrono::seconds(120), [&] { return open_; });
            res.set_content("<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'/>", "image/svg+xml");
        });
        server_.start();
    }
    ~StalledSite() { release(); }
    void release() {
        // The flag is set under the mutex, so a handler that has just checked it and is about to
        // sleep can't miss the notification.
        std::lock_guard lock(mutex_);
        open_ = true;
        released_.notify_all();
    }
    tessel::core::NormalizedURL base() const {
        return tessel::core::NormalizedURL{"http", "127.0.0.1", server_.port(), "/", std::nullopt};
    }
    // The relative image address resolves against base() to /stau.svg. The page therefore stays in
    // loading until release(), while its paragraph can already be read.
    static constexpr const char* page = "<!doctype html><p>wartet</p><img src='stau.svg'>";

private:
    LoopbackServer server_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
};

// Reads width and height from the PNG header. They are big-endian and start at byte 16, after the
// signature (8 bytes), the chunk length (4) and the chunk type (4). The bytes 00 00 03 20, for
// example, give 800. The caller must make sure that at least 24 bytes are there.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::vector<std::uint8_t>& png) {
    const auto read = [&](std::size_t at) {
        // Each byte is widened to 32 unsigned bits before the shift; as a plain int, a high first
        // byte would be shifted into the sign bit.
        return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 | std::uint32_t{png[at + 2]} << 8 |
               std::uint32_t{png[at + 3]};
    };
    return {read(16), read(20)};
}

// The margin is set to zero so that the document is as tall as the div and the expected image
// heights are exact.
std::string pageOfHeight(int height) {
    return "<!doctype html><html><body style='margin:0'><div style='height:" + std::to_string(height) +
           "px;background:#4a7'></div></body></html>";
}

}  // namespace

// With a single slot held by the test, A, B and C queue up in that order. Releasing it serves C
// first; C's own release serves B, and B's serves A. One target is enough for all of them.
TEST(RenderPoolSlots, WaitersReceiveTheSlotNewestFirst) {
    auto pool = makePool(1);
    auto busy = pool->acquireSlot();
    std::mutex mutex;
    std::vector<char> order;
    std::vector<std::thread> requests;
    for (char name : {'A', 'B', 'C'}) {
        requests.emplace_back([&, name] {
            auto slot = pool->acquireSlot();
            EXPECT_EQ(slot, busy);
            {
                // The name is recorded before the slot is released, so the list shows the order of
                // the hand-overs and not of the threads' endings.
                std::lock_guard lock(mutex);
                order.push_back(name);
            }
            pool->releaseSlot(std::move(slot));
        });
        const std::size_t waiting = requests.size();
        // Waits until this thread is queued before the next one starts; otherwise the scheduler
        // would decide the order of the queue.
        ASSERT_TRUE(eventually([&] { return pool->waitingRequests() == waiting; }));
    }
    // Passed as a copy, not moved: the threads still compare their slot with busy, and a move
    // would leave it empty.
    pool->releaseSlot(busy);
    for (auto& t : requests) t.join();
    EXPECT_EQ(order, (std::vector<char>{'C', 'B', 'A'}));
    EXPECT_EQ(pool->createdTargets(), 1u);
}

// Free slots are reused like a stack: first and then second are given back, so second comes out
// next, and no third target is made.
TEST(RenderPoolSlots, TheSlotReleasedLastIsReusedFirst) {
    auto pool = makePool(2);
    auto first = pool->acquireSlot();
    auto second = pool->acquireSlot();
    EXPECT_NE(first, second);
    pool->releaseSlot(first);
    pool->releaseSlot(second);
    EXPECT_EQ(pool->acquireSlot(), second);
    EXPECT_EQ(pool->createdTargets(), 2u);
}

// Four renders occupy all four slots on a page whose image never arrives, and a fifth has to
// queue. Shutdown must fail the fifth and any later render, but let the four run on until their 3
// second budget ends.
TEST(RenderPoolShutdown, WaitingRequestsFailRunningRendersFinishLaterRendersFailAtOnce) {
    StalledSite site;
    auto pool = makePool(4);
    const RenderBudget budget{ExactDuration::fromSeconds(3)};
    std::vector<std::future<RenderResult>> running;
    for (int i = 0; i < 4; ++i) {
        running.push_back(std::async(std::launch::async, [&] {
            return pool->render(StalledSite::page, site.base(), budget, {}, std::nullopt, false);
        }));
    }
    // Four targets mean that the running renders have taken up the whole pool, so the fifth
    // request can only wait.
    ASSERT_TRUE(eventually([&] { return pool->createdTargets() == 4u; }));
    auto fifth = std::async(std::launch::async, [&] {
        return pool->render(StalledSite::page, site.base(), budget, {}, std::nullopt, false);
    });
    // Shutdown must find the fifth request already waiting; coming later, it would only repeat the
    // check of a render after shutdown.
    ASSERT_TRUE(eventually([&] { return pool->waitingRequests() == 1u; }));

    pool->shutdown();
    try {
        fifth.get();
        ADD_FAILURE() << "the waiting request rendered";
    } catch (const RenderError& error) {
        EXPECT_EQ(error, RenderError::poolShutDown());
    }
    for (auto& r : running) {
        const RenderResult result = r.get();
        EXPECT_NE(result.html.find("wartet"), std::string::npos);
        // The image is still held back here, so these renders can only have ended by their budget,
        // with the text loaded so far.
        EXPECT_TRUE(result.budgetExhausted);
    }
    try {
        pool->render("<p>", std::nullopt, std::nullopt, {}, std::nullopt, false);
        ADD_FAILURE() << "a render after shutdown ran";
    } catch (const RenderError& error) {
        EXPECT_EQ(error, RenderError::poolShutDown());
    }
    // Neither the waiting request nor the late one may have opened a target of its own.
    EXPECT_EQ(pool->createdTargets(), 4u);
}

// The image is as tall as the page, but at least 600 and at most 8000 pixels: 20000 becomes 8000,
// 300 becomes 600, and 1000 stays. The width is the requested one in each case.
TEST(RenderPoolScreenshot, HeightIsClampedAndWidthKept) {
    auto pool = makePool(1);
    const struct {
        int pageHeight;
        std::int64_t width;
        std::uint32_t pngHeight;
    } cases[] = {{20000, 800, 8000}, {300, 800, 600}, {1000, 800, 1000}, {1000, 1024, 1000}};
    for (const auto& c : cases) {
        const RenderResult result =
            pool->render(pageOfHeight(c.pageHeight), std::nullopt, std::nullopt, {}, c.width, false);
        ASSERT_TRUE(result.screenshotPNG.has_value()) << c.pageHeight;
        // pngSize reads up to byte 23, so a shorter image has to stop the test here.
        ASSERT_GT(result.screenshotPNG->size(), 24u);
        EXPECT_EQ(std::vector<std::uint8_t>(result.screenshotPNG->begin(), result.screenshotPNG->begin() + 4),
                  (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));
        EXPECT_EQ(pngSize(*result.screenshotPNG),
                  std::make_pair(static_cast<std::uint32_t>(c.width), c.pngHeight))
            << c.pageHeight;
    }
    // A width of zero or less means no screenshot, not an error: the page is still rendered and
    // its HTML returned.
    for (const std::int64_t width : {std::int64_t{0}, std::int64_t{-5}}) {
        const RenderResult none = pool->render(pageOfHeight(100), std::nullopt, std::nullopt, {}, width, false);
        EXPECT_FALSE(none.screenshotPNG.has_value());
        EXPECT_NE(none.html.find("height:100px"), std::string::npos);
    }
}

TEST(RenderPoolAxe, ProbeFindsTheImageWithoutAltAndTheEmptyButton) {
    ASSERT_TRUE(RenderSlot::axeSource().has_value()) << "axe.min.js beside the test binary (Scripts/vendor-axe.sh)";
    auto pool = makePool(1);
    const RenderResult result = pool->render(test::axeProbePage, std::nullopt, std::nullopt, {}, std::nullopt, true);
    ASSERT_TRUE(result.axeViolationsJSON.has_value());
    const auto scan = nlohmann::json::parse(*result.axeViolationsJSON);
    std::set<std::string> ids;
    // Only the rule ids are gathered, in a set, so the order of the violations and further
    // findings on the page don't matter.
    for (const auto& violation : scan.at("violations")) ids.insert(violation.at("id").get<std::string>());
    EXPECT_TRUE(ids.count("image-alt")) << *result.axeViolationsJSON;
    EXPECT_TRUE(ids.count("button-name")) << *result.axeViolationsJSON;

    // The scan is the body of an async function, five lines.
    EXPECT_EQ(RenderSlot::axeScanScript(),
              "if (typeof axe === 'undefined') {\n"
              "    return JSON.stringify({ error: 'axe-core ist nicht geladen' });\n"
              "}\n"
              "const results = await axe.run();\n"
              "return JSON.stringify({ violations: results.violations });");
}

// Runs in a copy of this binary placed where the bundle is missing or empty (see below).
TEST(RenderPoolAxe, ScanWithoutTheResourceHelper) {
    // The variable is set by runHelperIn for its child process, so an ordinary run of the whole
    // suite skips this test.
    if (std::getenv("PELMORA_AXE_HELPER") == nullptr) GTEST_SKIP() << "runs only as a child of the tests below";
    auto pool = makePool(1);
    // Rendering twice lets the parent check that the message about a missing bundle is written
    // once per process and not once per render.
    for (int i = 0; i < 2; ++i) {
        const RenderResult result =
            pool->render(test::axeProbePage, std::nullopt, std::nullopt, {}, std::nullopt, true);
        EXPECT_FALSE(result.axeViolationsJSON.has_value());
        EXPECT_NE(result.html.find("Accessibility-Probe"), std::string::npos);
    }
}

namespace {

// Runs the helper above in a hard-linked copy of this binary inside `folder`; gives the exit
// status and what it wrote to standard error.
std::pair<int, std::string> runHelperIn(const fs::path& folder) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path copy = folder / self.filename();
    // A hard link, because a symbolic one would be resolved: the child's /proc/self/exe would lead
    // back to the original folder, where the resources may be present. Hard links work only within
    // one file system, so the folder has to be on the binary's own.
    fs::create_hard_link(self, copy);
    const fs::path errors = folder / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error goes to a file, which the parent can read at leisure after the child has
    // ended; standard output is dropped.
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.emplace_back("PELMORA_AXE_HELPER=1");
    // The pointers are taken only once env is complete, since a growing vector moves its strings
    // and would leave earlier pointers dangling. The list has to end with a null pointer.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The argument list wants writable characters, so the texts are kept in local strings that
    // outlive the spawn call.
    std::string program = copy.string();
    std::string filter = "--gtest_filter=RenderPoolAxe.ScanWithoutTheResourceHelper";
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error code directly. There is no child to wait for in that case, and
    // -1 can't be mistaken for a normal exit status.
    if (spawned != 0) return {-1, {}};
    int status = 0;
    // The child must have ended before the file is read, or the last messages could be missing.
    waitpid(pid, &status, 0);
    std::ifstream in(errors);
    // A child ended by a signal has no exit status and is reported as -1, so a crash can't pass
    // for success.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
}

// Makes a folder of its own beside the test binary, which keeps it on the same file system for the
// hard link, and removes it with all its contents at the end of the scope.
struct ScratchFolder {
    fs::path path;
    ScratchFolder() {
        std::string pattern = (fs::read_symlink("/proc/self/exe").parent_path() / "axe-test-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer and
        // not a literal.
        path = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() { fs::remove_all(path); }
};

// The search goes on one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

}  // namespace

// The bundle folder exists but is empty: the scan is left out without the message about a missing
// bundle. The helper's own expectations reach this process through the exit status, 0 if they
// held.
TEST(RenderPoolAxe, WithoutTheResourceTheRenderSucceedsWithoutScan) {
    ScratchFolder scratch;
    fs::create_directories(scratch.path / "resources" / "PelmoraKit_TesselRender.bundle");
    const auto [status, errors] = runHelperIn(scratch.path);
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(occurrences(errors, "unable to find bundle named PelmoraKit_TesselRender"), 0u) << errors;
}

// Here the bundle folder itself is missing. The helper renders twice, yet the message may appear
// once only, and the process must carry on to a normal exit.
TEST(RenderPoolAxe, WithoutTheBundleTheProcessSaysSoOnceAndLivesOn) {
    ScratchFolder scratch;
    const auto [status, errors] = runHelperIn(scratch.path);
    EXPECT_EQ(status, 0) << errors;
    // The line break is part of the search text, so the message has to end right after the
    // bundle's name.
    EXPECT_EQ(occurrences(errors, "unable to find bundle named PelmoraKit_TesselRender\n"), 1u) << errors;
}

// The image stalls the page past its 1 second budget. Snippets, screenshot and scan must still be
// delivered, the reported duration must cover loading only, and the slot must stay taken until the
// page has really finished.
TEST(RenderPoolBudget, AnOverrunKeepsItsDurationAndHoldsTheSlotUntilThePageEnds) {
    StalledSite site;
    auto pool = makePool(1);
    const auto start = std::chrono::steady_clock::now();
    // The snippet alone runs two seconds: it must not count toward the duration.
    const RenderResult result = pool->render(
        StalledSite::page, site.base(), RenderBudget{ExactDuration::fromSeconds(1)},
        {{"titel", "document.querySelector('p').textContent"},
         {"warten", "(() => { const t = Date.now(); while (Date.now() - t < 2000) {} return 1; })()"}},
        800, true);
    const auto wall = ExactDuration::fromNanoseconds(std::chrono::steady_clock::now() - start);
    EXPECT_TRUE(result.budgetExhausted);
    EXPECT_GE(result.duration, ExactDuration::fromSeconds(1));
    // The total time must exceed the reported duration by at least the snippet's two seconds. A
    // duration of 1.1 seconds, say, needs a total of 3.1 or more; if the snippet were counted, the
    // sum would go past the total.
    EXPECT_LE(ExactDuration::fromNanoseconds(result.duration.toNanoseconds() + std::chrono::seconds(2)), wall);
    ASSERT_EQ(result.snippetResults.size(), 2u);
    EXPECT_EQ(result.snippetResults[0].value, "wartet");
    EXPECT_TRUE(result.screenshotPNG.has_value());
    EXPECT_TRUE(result.axeViolationsJSON.has_value());

    // The slot is still loading that page: the next render waits for it.
    auto next = std::async(std::launch::async, [&] {
        return pool->render("<p>danach</p>", std::nullopt, std::nullopt, {}, std::nullopt, false);
    });
    ASSERT_TRUE(eventually([&] { return pool->waitingRequests() == 1u; }));
    // Half a second without a result, while the image is still held back, shows that the request
    // really waits for the slot.
    EXPECT_EQ(next.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    site.release();
    const RenderResult after = next.get();
    EXPECT_NE(after.html.find("danach"), std::string::npos);
    // The waiting render got the old slot back; no second target was opened to get round the
    // stalled one.
    EXPECT_EQ(pool->createdTargets(), 1u);
}

TEST(RenderPoolBudget, ABudgetOfItsOwnOrThePoolDefault) {
    StalledSite site;
    auto pool = RenderPool::create(RenderPoolConfiguration(2, RenderBudget{ExactDuration::fromMilliseconds(500)}, "ua"));
    // No budget is passed, so the pool's 500 milliseconds apply, and the stalled image uses them
    // up.
    const RenderResult byDefault = pool->render(StalledSite::page, site.base(), std::nullopt, {}, std::nullopt, false);
    EXPECT_TRUE(byDefault.budgetExhausted);
    EXPECT_GE(byDefault.duration, ExactDuration::fromMilliseconds(500));
    site.release();
    // A budget given with the call takes the place of the pool's default.
    const RenderResult own = pool->render("<p>", std::nullopt, RenderBudget{ExactDuration::fromSeconds(60)}, {},
                                          std::nullopt, false);
    EXPECT_FALSE(own.budgetExhausted);
}

namespace {

// Child processes of every thread of this process.
std::string childProcesses() {
    std::string all;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "children");
        std::string children;
        std::getline(in, children);
        all += children;
    }
    return all;
}

}  // namespace

TEST(RenderPoolLifetime, ThePoolEndsItsBrowserWhenGone) {
    auto pool = makePool(2);
    const RenderResult result = pool->render("<title>x</title>", std::nullopt, std::nullopt, {}, std::nullopt, false);
    EXPECT_NE(result.html.find("<title>x</title>"), std::string::npos);
    // Shows that the browser is visible as a child at all; without this the empty list below would
    // prove nothing.
    EXPECT_FALSE(childProcesses().empty());
    pool.reset();
    // Checked without any waiting, so the browser must already be gone when the pool's destruction
    // returns.
    EXPECT_EQ(childProcesses(), "");
}

// ---- a browser that ends on its own ----

namespace {

// Ends the pool's browser as the kernel's out-of-memory killer would.
void killBrowser(RenderPool& pool) {
    const int pid = pool.browserProcessId();
    // A pid of 0 would signal this test's own process group, and -1 every process it may signal,
    // so the check has to come before the kill. A failed assertion leaves only this helper; the
    // calling test goes on.
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
}

// TMPDIR set for the scope (a missing folder keeps Chromium from starting: no profile folder).
class TemporaryTMPDIR {
public:
    explicit TemporaryTMPDIR(const char* value) {
        // The old value is copied because the setenv call below may invalidate the pointer from
        // getenv. An empty optional records that the variable was not set, so the destructor
        // removes it instead of setting it to an empty text.
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        ::setenv("TMPDIR", value, 1);
    }
    ~TemporaryTMPDIR() {
        if (old_) {
            ::setenv("TMPDIR", old_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

private:
    std::optional<std::string> old_;
};

// The title ends up in the returned HTML, which lets a test tell whose page came back.
RenderResult renderTitle(RenderPool& pool, const std::string& title) {
    return pool.render("<!doctype html><title>" + title + "</title><p>x", std::nullopt, std::nullopt, {}, std::nullopt,
                       false);
}

}  // namespace

// The caller must notice nothing of the loss: the render after the kill returns its page and no
// error, only the process id differs.
TEST(RenderPoolBrowserLoss, ARenderAfterTheBrowserDiedStartsANewOneAndRendersThePage) {
    auto pool = makePool(2);
    EXPECT_NE(renderTitle(*pool, "eins").html.find("<title>eins</title>"), std::string::npos);
    const int first = pool->browserProcessId();
    killBrowser(*pool);

    const RenderResult second = renderTitle(*pool, "zwei");
    EXPECT_NE(second.html.find("<title>zwei</title>"), std::string::npos) << second.html;
    EXPECT_NE(pool->browserProcessId(), first);
    // The slot was made again on the new browser, in the place of the old one.
    EXPECT_EQ(pool->createdTargets(), 1u);

    // And the new browser serves the renders after it, through the same slot.
    EXPECT_NE(renderTitle(*pool, "drei").html.find("<title>drei</title>"), std::string::npos);
    EXPECT_EQ(pool->createdTargets(), 1u);
}

TEST(RenderPoolBrowserLoss, EverySlotOfTheDeadBrowserIsMadeAgainWhenNextTaken) {
    auto pool = makePool(2);
    // Two slots on the first browser: one held here while a render makes the other.
    {
        // Holding one slot forces the render to make the second; otherwise it would reuse the
        // first and the pool would have a single target.
        auto held = pool->acquireSlot();
        ASSERT_NE(renderTitle(*pool, "a").html.find("<title>a</title>"), std::string::npos);
        pool->releaseSlot(std::move(held));
    }
    killBrowser(*pool);

    // Each of the two dead slots is taken once: each is made again on the one new browser.
    auto held = pool->acquireSlot();
    // The held slot was released last and so was handed out first, which leaves the other dead
    // slot for this render. Once the held one is back, the render of "c" takes it, so both have
    // been used on the new browser.
    EXPECT_NE(renderTitle(*pool, "b").html.find("<title>b</title>"), std::string::npos);
    pool->releaseSlot(std::move(held));
    EXPECT_NE(renderTitle(*pool, "c").html.find("<title>c</title>"), std::string::npos);
    // Slots made again take the place of the old ones and don't add to the count.
    EXPECT_EQ(pool->createdTargets(), 2u);
}

TEST(RenderPoolBrowserLoss, WhenNoBrowserCanBeStartedTheRenderFailsWithTheReasonInsteadOfAnEmptyPage) {
    // With one slot only, a failed start that kept it would leave the last render waiting; that
    // render is the proof that the slot was given back.
    auto pool = makePool(1);
    ASSERT_NE(renderTitle(*pool, "eins").html.find("<title>eins</title>"), std::string::npos);
    killBrowser(*pool);
    {
        // Set only after the first browser has run, and undone at the closing brace, so just the
        // restarts inside this block fail.
        TemporaryTMPDIR missing("/nonexistent/pelmora-render-test");
        try {
            const RenderResult result = renderTitle(*pool, "zwei");
            ADD_FAILURE() << "rendered although no browser runs: \"" << result.html << "\"";
        } catch (const RenderError& error) {
            // The failure must carry the cause of the failed start, so that a caller can tell it
            // from a page without content.
            EXPECT_EQ(error.kind(), RenderError::Case::rendererUnavailable);
            EXPECT_NE(error.text().find("cannot create a profile folder"), std::string::npos) << error.text();
        }
        // The engine's side of the pool fails the same way.
        EXPECT_THROW(pool->render("<p>x", tessel::core::NormalizedURL{"http", "127.0.0.1", 9, "/", std::nullopt}, {},
                                  std::nullopt, false),
                     RenderError);
    }
    // Once a browser can start again, the next render gets one: the slot was not lost.
    EXPECT_NE(renderTitle(*pool, "drei").html.find("<title>drei</title>"), std::string::npos);
}
