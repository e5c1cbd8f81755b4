// The service self-check end to end with the built PelmoraRenderer and real Chromium. Runs alone:
// the check's watchdog allows a fixed time that includes the start of a browser.
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ClientTestSupport.h"
#include <RenderService/RenderServiceLauncher.h>
#include <RenderService/XPCCheck.h>

namespace rs = pelmora::renderservice;
using namespace std::chrono_literals;
using namespace pelmora::renderservice::test;

TEST(XPCCheckWithService, ReportsTheReapAndANewServiceAndLeavesNoProcessBehind) {
    // Orphans of this test's services come to this process, so none can slip away unseen.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    rs::RenderServiceLauncher launcher(PELMORA_RENDERER_PATH);
    std::vector<std::string> lines;
    const int status = rs::XPCCheck::run([&](std::string_view line) { lines.emplace_back(line); }, launcher);
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    EXPECT_EQ(status, 0) << all;

    // The lines in their order; each prefix after the one before.
    const std::vector<std::string> prefixes{"Service-PID: ", "HTML: ", "Jetzt eine Seite mit while (true)",
                                            "Abgeräumt nach ", "Prozess ", "Neue Service-PID: ", "OK"};
    std::size_t at = 0;
    std::string oldPid;
    std::string newPid;
    for (const std::string& prefix : prefixes) {
        while (at < lines.size() && lines[at].rfind(prefix, 0) != 0) ++at;
        ASSERT_LT(at, lines.size()) << "missing or out of order: " << prefix << "\n" << all;
        if (prefix == "Service-PID: ") oldPid = lines[at].substr(prefix.size(), lines[at].find(',') - prefix.size());
        if (prefix == "Neue Service-PID: ") newPid = lines[at].substr(prefix.size());
        ++at;
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Prozess " + oldPid + " ist weg."), lines.end()) << all;
    EXPECT_NE(oldPid, newPid);
    EXPECT_NE(all.find("(Frist 4.0 seconds)"), std::string::npos) << all;

    EXPECT_EQ(launcher.livePid(), 0);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!liveDescendants(::getpid()).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(liveDescendants(::getpid()).empty()) << "processes left behind";
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 0), 0);
}
