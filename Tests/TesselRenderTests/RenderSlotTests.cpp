// The render slot against real headless Chromium; loopback servers stand in for sites. Time-outs
// are generous: these run beside other builds on a loaded machine.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <TesselRender/RenderPoolConfiguration.h>
#include <TesselRender/RenderSlot.h>

#include "../TesselNetTests/Support.h"
#include "RenderTestPages.h"

using namespace tessel::render;
using nlohmann::json;
using tessel::net::test::LoopbackServer;

namespace {

// An upper bound, not a waiting time: the race ends as soon as the page has finished, so a large
// value costs nothing in a passing test.
const RenderBudget generous{ExactDuration::fromSeconds(60)};

// Holds one browser for the whole suite, while the tests make their own slots on it. Those slots
// are locals of the test bodies, so they are destroyed before TearDownTestSuite gives up the
// browser.
class RenderSlotTest : public ::testing::Test {
protected:
    // The outcome of the launch is not checked here. SetUp does that, because a fatal assertion
    // there keeps the test body from running.
    static void SetUpTestSuite() { browser_ = ChromiumBrowser::launch(); }
    static void TearDownTestSuite() {
        // Read before the reset below, after which browser_ is null.
        const int pid = browser_->processId();
        browser_.reset();
        // The browser and its helpers are gone with the last owner.
        if (pid > 0) {
            // Signal 0 delivers nothing and just asks whether the process exists. A dead child
            // that nobody has waited for still exists as a zombie and would make kill return 0, so
            // this also demands that it was reaped.
            EXPECT_NE(::kill(pid, 0), 0);
        }
    }
    void SetUp() override { ASSERT_TRUE(browser_->isOpen()) << browser_->closeReason(); }

    std::unique_ptr<RenderSlot> makeSlot() {
        return std::make_unique<RenderSlot>(browser_, std::string(RenderPoolConfiguration::defaultUserAgent));
    }

    // One render as the pool runs it, without screenshot and scan.
    static RenderResult render(RenderSlot& slot, const std::string& html, const std::optional<std::string>& base,
                               const std::vector<RenderSnippet>& snippets = {}, const RenderBudget& budget = generous) {
        // Clears what an earlier render left in a reused slot, such as cookies, local storage and
        // collected console errors.
        slot.reset();
        slot.load(html, base);
        const auto start = std::chrono::steady_clock::now();
        const RaceOutcome outcome = slot.raceFinishedVersusBudget(budget);
        // Taken before the snippets run, so their time does not count towards the render's
        // duration.
        const auto elapsed = ExactDuration::fromNanoseconds(std::chrono::steady_clock::now() - start);
        // Snippets run before the snapshot, so a change they make to the document shows up in
        // result.html. ScriptValuesAndErrorsOfSnippets relies on this order.
        auto results = slot.evaluate(snippets);
        RenderResult result = slot.snapshot(elapsed, outcome == RaceOutcome::timedOut);
        result.snippetResults = std::move(results);
        return result;
    }

    // Gives the first result of that name, or nullptr if there is none. The pointer leads into
    // `result` and is valid only as long as that object lives.
    static const RenderSnippetResult* find(const RenderResult& result, const std::string& name) {
        for (const auto& r : result.snippetResults) {
            if (r.name == name) return &r;
        }
        return nullptr;
    }

    // Static because the suite-wide set-up and tear-down are static functions; inline so that it
    // needs no definition outside the class.
    static inline std::shared_ptr<ChromiumBrowser> browser_;
};

std::string base(const LoopbackServer& server) { return "http://127.0.0.1:" + std::to_string(server.port()) + "/"; }

// Serves /langsam.svg only after `delay`, and starts the server.
void serveSlowImage(LoopbackServer& server, std::chrono::seconds delay) {
    // `delay` is captured by value because the handler runs on a server thread long after this
    // function has returned.
    server.server().Get("/langsam.svg", [delay](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(delay);
        res.set_content("<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'/>", "image/svg+xml");
    });
    // Started after the route is in place, so no request can arrive before its handler exists.
    server.start();
}

}  // namespace

// The page arrives with the title "Roh" and one link; its inline script changes the title, adds a
// second link and logs an error. Each expected value therefore differs from what the unrendered
// source would give.
TEST_F(RenderSlotTest, ProbePageRunsItsScriptBeforeTheSnapshot) {
    auto slot = makeSlot();
    // The last snippet calls a function that does not exist, to show that one failure leaves the
    // results of the others intact.
    const std::vector<RenderSnippet> snippets = {
        {"titel", "document.title"},
        {"linkzahl", "document.links.length"},
        {"hatZiel", "!!document.getElementById('ziel')"},
        {"hrefs", "Array.from(document.links).map(a => a.getAttribute('href'))"},
        {"kaputt", "gibtEsNicht()"},
    };
    const RenderResult result = render(*slot, test::probePage, std::nullopt, snippets);
    EXPECT_FALSE(result.budgetExhausted);
    ASSERT_EQ(result.snippetResults.size(), 5u);
    EXPECT_EQ(find(result, "titel")->value, "Gerendert");
    // One link from the markup plus one inserted through innerHTML.
    EXPECT_EQ(find(result, "linkzahl")->value, "2");
    EXPECT_EQ(find(result, "hatZiel")->value, "true");
    // Lists come back as JSON text with each slash escaped. getAttribute gives the href as
    // written, so no base plays a part in it.
    EXPECT_EQ(find(result, "hrefs")->value, R"(["\/roh","\/erst-nach-js"])");
    // A snippet that throws has no value and carries an error message instead.
    EXPECT_EQ(find(result, "kaputt")->value, std::nullopt);
    ASSERT_TRUE(find(result, "kaputt")->errorMessage.has_value());
    EXPECT_NE(find(result, "kaputt")->errorMessage->find("gibtEsNicht"), std::string::npos);
    EXPECT_NE(result.html.find("/erst-nach-js"), std::string::npos);
    EXPECT_NE(result.html.find("<title>Gerendert</title>"), std::string::npos);
    ASSERT_EQ(result.consoleErrors.size(), 1u);
    // A console.error entry has just its source and text; address, line and column stay empty.
    EXPECT_EQ(result.consoleErrors[0],
              (JavaScriptErrorEntry{JavaScriptErrorSource::consoleError, "Absichtlicher Fehler f\u00fcr das Protokoll",
                                    std::nullopt, std::nullopt, std::nullopt}));
    // Without a base the document has no address of its own.
    EXPECT_EQ(result.finalURL, "about:blank");
}

// Covers how results turn into text, and that a failing snippet does not stop those behind it:
// "danach" follows the one that throws and still reads the paragraph.
TEST_F(RenderSlotTest, ScriptValuesAndErrorsOfSnippets) {
    auto slot = makeSlot();
    const RenderResult result = render(
        *slot, "<!doctype html><p id=x>a</p><script>console.error('a', 1); setTimeout(() => { throw new Error('spaet'); });</script>",
        std::nullopt,
        {{"zahl", "2.5"},
         {"nichts", "null"},
         {"undefiniert", "undefined"},
         {"objekt", "({b: [1, 'x/y'], a: true})"},
         {"wirft", "throw new TypeError('kaputt')"},
         {"danach", "document.getElementById('x').textContent"},
         {"nan", "NaN"},
         {"anfuegen", "document.body.appendChild(document.createElement('section')); 1"}});
    // An absent value stands for null and undefined as well as for a throw; errorMessage tells
    // them apart. Object keys come out sorted, so {b, a} is expected as "a" before "b".
    const struct {
        const char* name;
        std::optional<std::string> value;
    } expected[] = {{"zahl", "2.5"}, {"nichts", std::nullopt}, {"undefiniert", std::nullopt},
                    {"objekt", R"({"a":true,"b":[1,"x\/y"]})"}, {"wirft", std::nullopt}, {"danach", "a"},
                    {"nan", "nan"}, {"anfuegen", "1"}};
    for (const auto& e : expected) {
        const auto* r = find(result, e.name);
        // Fatal, because the next line dereferences the pointer.
        ASSERT_NE(r, nullptr) << e.name;
        EXPECT_EQ(r->value, e.value) << e.name;
    }
    EXPECT_EQ(find(result, "nichts")->errorMessage, std::nullopt);
    EXPECT_EQ(find(result, "wirft")->errorMessage, "TypeError: kaputt");
    // The section was appended by the last snippet, not by the page.
    EXPECT_NE(result.html.find("<section>"), std::string::npos);
    // At least one, not exactly one: the error thrown from setTimeout may or may not have been
    // recorded by the time of the snapshot. The console.error ran earlier, during parsing, so it
    // comes first.
    ASSERT_GE(result.consoleErrors.size(), 1u);
    // Several console arguments are joined by a space: 'a' and 1 give "a 1".
    EXPECT_EQ(result.consoleErrors[0].message, "a 1");
}

TEST_F(RenderSlotTest, WithBaseSubresourcesComeFromItAndStorageIsResetBetweenRenders) {
    LoopbackServer server;
    server.server().Get("/stil.css", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("body { color: red }", "text/css");
    });
    server.server().Get("/app.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("window.appGeladen = true;", "application/javascript");
    });
    server.server().Get("/bild.svg", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'/>", "image/svg+xml");
    });
    server.start();
    auto slot = makeSlot();

    // All three addresses are relative, so they reach the server only if the base is applied. The
    // inline script leaves a cookie and a storage entry for the second render to look for.
    const std::string page = "<!doctype html><html><head><link rel=stylesheet href='stil.css'>"
                             "<script src='app.js'></script></head><body><img src='bild.svg'>"
                             "<script>document.cookie = 'sitzung=1; path=/'; localStorage.setItem('k', 'v');"
                             "</script></body></html>";
    // String() turns a missing variable into the text "undefined", so a script that did not load
    // shows up as a plain mismatch.
    const RenderResult first = render(*slot, page, base(server), {{"geladen", "String(window.appGeladen)"},
                                                                  {"ort", "location.href"}});
    EXPECT_EQ(first.finalURL, base(server));
    EXPECT_EQ(find(first, "geladen")->value, "true");
    EXPECT_EQ(find(first, "ort")->value, base(server));
    // Looking up an address that was not recorded yields an empty string, so a missing subresource
    // fails its comparison below.
    std::map<std::string, std::string> initiators;
    for (const auto& s : first.subresources) initiators[s.url] = s.initiatorType;
    EXPECT_EQ(initiators[base(server) + "stil.css"], "link");
    EXPECT_EQ(initiators[base(server) + "app.js"], "script");
    EXPECT_EQ(initiators[base(server) + "bild.svg"], "img");

    // Same slot and same base, hence the same origin. Cookies and storage belong to an origin, so
    // another base would find them empty even without a reset.
    const RenderResult second =
        render(*slot, "<!doctype html><p>zwei</p>", base(server),
               {{"cookie", "document.cookie"}, {"speicher", "String(localStorage.getItem('k'))"}});
    EXPECT_EQ(find(second, "cookie")->value, "");
    // getItem returns null for a missing key, which String() makes the text "null"; a bare null
    // would come back without a value.
    EXPECT_EQ(find(second, "speicher")->value, "null");
}

// Drives the slot step by step instead of through render(), because it has to look at the slot
// between the time-out and the end of the load.
TEST_F(RenderSlotTest, AnImageHeldBackPastTheBudgetTimesOutAndFinishesLater) {
    LoopbackServer server;
    serveSlowImage(server, std::chrono::seconds(3));
    auto slot = makeSlot();
    slot->reset();
    slot->load("<!doctype html><img src='langsam.svg'>", base(server));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(slot->raceFinishedVersusBudget(RenderBudget{ExactDuration::fromSeconds(1)}), RaceOutcome::timedOut);
    // A lower bound alone: the race must not give up before its budget is spent, but on a busy
    // machine it may return later.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // Running out of budget does not cancel the load.
    EXPECT_TRUE(slot->isNavigating());
    slot->waitUntilFinished();  // the image arrives and the page ends its navigation
    EXPECT_FALSE(slot->isNavigating());
    // With an empty budget the answer can come only from the state already reached, so this shows
    // that a finished page wins over a spent budget.
    EXPECT_EQ(slot->raceFinishedVersusBudget(RenderBudget{}), RaceOutcome::finished);
}

// The image is held back for two seconds, so the page cannot have finished when the first race
// asks.
TEST_F(RenderSlotTest, ZeroBudgetTimesOutUnlessAlreadyFinished) {
    LoopbackServer server;
    serveSlowImage(server, std::chrono::seconds(2));
    auto slot = makeSlot();
    slot->load("<!doctype html><img src='langsam.svg'>", base(server));
    EXPECT_EQ(slot->raceFinishedVersusBudget(RenderBudget{}), RaceOutcome::timedOut);
    slot->waitUntilFinished();
    EXPECT_EQ(slot->raceFinishedVersusBudget(RenderBudget{}), RaceOutcome::finished);
}

// The script leaves the page while it is still loading. The race must take the end of that
// navigation as finished rather than wait for the original document until the budget runs out.
TEST_F(RenderSlotTest, APageThatNavigatesAwayEndsAsFinished) {
    LoopbackServer server;
    server.start();
    const std::string page = "<!doctype html><script>location.href = 'http://127.0.0.1:1/';</script>";
    // Run once without a base and once with one.
    for (const std::optional<std::string>& b : {std::optional<std::string>(), std::optional<std::string>(base(server))}) {
        // A new slot for each case, so the first navigation cannot influence the second.
        auto slot = makeSlot();
        const RenderResult result = render(*slot, page, b, {}, RenderBudget{ExactDuration::fromSeconds(45)});
        EXPECT_FALSE(result.budgetExhausted) << b.value_or("without base");
    }
}

// A base with one of these schemes is dropped, not treated as a failure: the markup still renders,
// with about:blank as its address just as if no base had been given.
TEST_F(RenderSlotTest, UnsafeBasesLoadWithoutBase) {
    auto slot = makeSlot();
    for (const char* unsafe : {"file:///etc/", "javascript:alert(1)", "data:text/html,x", "chrome://version/"}) {
        const RenderResult result = render(*slot, "<!doctype html><p>sicher</p>", std::string(unsafe),
                                           {{"ort", "location.href"}});
        EXPECT_EQ(result.finalURL, "about:blank") << unsafe;
        EXPECT_NE(result.html.find("sicher"), std::string::npos) << unsafe;
    }
}

// The page calls the reporting function tesselConsole itself, so the slot must cope with payloads
// its own hooks would not send.
TEST_F(RenderSlotTest, ConsolePayloadsAreBounded) {
    auto slot = makeSlot();
    const std::string page =
        "<!doctype html><script>"
        "window.tesselConsole(JSON.stringify({source: 'window.onerror', message: 'weit', line: 1e300, column: 2}));"
        "window.tesselConsole('x'.repeat(10 * 1024 * 1024));"
        "console.error('y'.repeat(20000));"
        "</script>";
    const RenderResult result = render(*slot, page, std::nullopt);
    // Three calls give two entries: the payload of 10 MiB leaves none.
    ASSERT_EQ(result.consoleErrors.size(), 2u);
    EXPECT_EQ(result.consoleErrors[0].message, "weit");
    // 1e300 fits no integer, so the line is left out while the message and the column of the same
    // entry are kept.
    EXPECT_EQ(result.consoleErrors[0].line, std::nullopt);
    EXPECT_EQ(result.consoleErrors[0].column, 2);
    // 'y' takes one byte in UTF-8, so 20000 of them are cut to exactly the limit.
    EXPECT_EQ(result.consoleErrors[1].message.size(), maxConsoleMessageBytes);
}

// One slot serves three renders, and each must report its own errors alone.
TEST_F(RenderSlotTest, ErrorsOfAnEarlierRenderNeverReachALaterOne) {
    auto slot = makeSlot();
    EXPECT_EQ(render(*slot, "<script>console.error('eins')</script>", std::nullopt).consoleErrors.size(), 1u);
    EXPECT_TRUE(render(*slot, "<p>zwei</p>", std::nullopt).consoleErrors.empty());
    // An uncaught error with its position.
    const RenderResult third = render(*slot, "<script>\n\nnichtDa();</script>", std::nullopt);
    ASSERT_EQ(third.consoleErrors.size(), 1u);
    EXPECT_EQ(third.consoleErrors[0].source, JavaScriptErrorSource::uncaughtException);
    EXPECT_EQ(third.consoleErrors[0].line, 3);
}

// Needs no browser, as describe is a static function over the JSON form in which the DevTools
// protocol reports a script value.
TEST(RenderSlotDescribe, ScriptValuesAsText) {
    // Whole numbers lose their fraction (42.0 becomes "42"). Numbers JSON cannot express arrive as
    // unserializableValue, where -0 keeps its sign and -Infinity becomes "-inf". A function has no
    // value and falls back to its description.
    const struct {
        const char* name;
        json object;
        std::optional<std::string> text;
    } cases[] = {
        {"text", json{{"type", "string"}, {"value", "a/b"}}, "a/b"},
        {"integer", json{{"type", "number"}, {"value", 42}}, "42"},
        {"whole double", json{{"type", "number"}, {"value", 42.0}}, "42"},
        {"fraction", json{{"type", "number"}, {"value", 2.5}}, "2.5"},
        {"boolean", json{{"type", "boolean"}, {"value", true}}, "true"},
        {"null", json{{"type", "object"}, {"subtype", "null"}, {"value", nullptr}}, std::nullopt},
        {"undefined", json{{"type", "undefined"}}, std::nullopt},
        {"negative zero", json{{"type", "number"}, {"unserializableValue", "-0"}}, "-0"},
        {"infinity", json{{"type", "number"}, {"unserializableValue", "-Infinity"}}, "-inf"},
        {"list", json{{"type", "object"}, {"subtype", "array"}, {"value", json::array({"/roh", 1, 2.5, false, nullptr})}},
         R"(["\/roh",1,2.5,false,null])"},
        {"object", json{{"type", "object"}, {"value", json{{"z", "\n"}, {"a", json::object()}}}}, R"({"a":{},"z":"\n"})"},
        {"function", json{{"type", "function"}, {"description", "function f() {}"}}, "function f() {}"},
    };
    for (const auto& c : cases) EXPECT_EQ(RenderSlot::describe(c.object), c.text) << c.name;
}

// Launches its own browser, since killing the shared one would fail the remaining tests of the
// fixture.
TEST(RenderSlotBrowser, WhenTheBrowserDiesWaitsEndAndOperationsAbsorbIt) {
    auto browser = ChromiumBrowser::launch();
    ASSERT_TRUE(browser->isOpen()) << browser->closeReason();
    RenderSlot slot(browser, "ua");
    LoopbackServer server;
    // The image takes five seconds and the kill comes after half a second, so the page is still
    // loading when the browser dies.
    serveSlowImage(server, std::chrono::seconds(5));
    slot.load("<img src='langsam.svg'>", base(server));
    std::thread killer([pid = browser->processId()] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::kill(pid, SIGKILL);
    });
    // "finished" means that there is nothing left to wait for, not that the page loaded. With a
    // budget of 120 seconds, only the browser's death can end the race this way.
    EXPECT_EQ(slot.raceFinishedVersusBudget(RenderBudget{ExactDuration::fromSeconds(120)}), RaceOutcome::finished);
    // Joined before the first fatal assertion below: leaving the function with a joinable thread
    // would end the process.
    killer.join();
    EXPECT_FALSE(browser->isOpen());
    const auto results = slot.evaluate({{"a", "1"}});
    // Each snippet still gets its result, here with an error in place of a value.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].errorMessage.has_value());
    EXPECT_EQ(slot.snapshot(ExactDuration{}, false).html, "");
    // A slot made on a dead browser is unusable but harmless.
    RenderSlot late(browser, "ua");
    late.load("<p>", std::nullopt);
    EXPECT_EQ(late.raceFinishedVersusBudget(RenderBudget{ExactDuration::fromSeconds(120)}), RaceOutcome::finished);
}

// Reads the command line of the running process from /proc, so it checks what Chromium was really
// started with.
TEST_F(RenderSlotTest, ChromiumRunsWithItsFlagsAndTheSandboxUnlessRoot) {
    auto slot = makeSlot();  // the browser has answered, so the child has executed Chromium
    std::ifstream in("/proc/" + std::to_string(browser_->processId()) + "/cmdline", std::ios::binary);
    std::vector<std::string> args;
    // The arguments in cmdline are separated by NUL bytes, not spaces.
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    const auto has = [&](const std::string& flag) { return std::find(args.begin(), args.end(), flag) != args.end(); };
    for (const char* flag : {"--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                             "--disable-component-update", "--disable-sync", "--disable-default-apps", "--no-pings",
                             "--disable-domain-reliability", "--dns-prefetch-disable", "--no-default-browser-check",
                             "--metrics-recording-only", "--password-store=basic", "--use-mock-keychain",
                             "--disable-extensions", "--disable-breakpad", "--noerrdialogs",
                             "--remote-debugging-pipe"}) {
        EXPECT_TRUE(has(flag)) << flag;
    }
    // Chromium refuses to start as root with its sandbox on, so the flag must be there for root
    // and must be missing for other users.
    EXPECT_EQ(has("--no-sandbox"), ::geteuid() == 0);
    const auto dir = std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.starts_with("--user-data-dir="); });
    ASSERT_NE(dir, args.end());
    // 16 is the length of "--user-data-dir=", so substr leaves the bare path.
    EXPECT_TRUE(std::filesystem::is_directory(dir->substr(16)));
}
