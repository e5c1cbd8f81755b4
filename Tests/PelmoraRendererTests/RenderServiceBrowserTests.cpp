// PelmoraRenderer with its real browser pool, reached through the spawn routine. A loopback
// site holds each page's image until the test lets it go, so the number of images held at once
// is the number of pages loading at once: the pool's size. Time-outs are generous.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <PelmoraShared/RenderServiceProtocol.h>
#include <TesselRender/RenderWire.h>

#include "../TesselNetTests/Support.h"
#include "../PelmoraSharedTests/ProcessGroup.h"
#include "ServiceClient.h"

namespace rs = pelmora::renderservice;
namespace wire = tessel::render::RenderWire;
using Client = pelmora::testing::ServiceClient;
using Service = pelmora::testing::SpawnedService;

namespace {

class StalledSite {
public:
    StalledSite() {
        server_.server().Get("/stau.svg", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            ++held_;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(240), [&] { return open_; });
            res.set_content("<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'/>", "image/svg+xml");
        });
        server_.start();
    }
    ~StalledSite() { release(); }

    void release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits until `count` images are held, then a moment longer for any more that would come.
    int heldAfterReaching(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(240), [&] { return held_ >= count; });
        changed_.wait_for(lock, std::chrono::seconds(2), [&] { return held_ > count; });
        return held_;
    }

    rs::Bytes request(bool stalled) const {
        const std::string html = stalled ? "<!doctype html><p>wartet</p><img src='stau.svg'>"
                                         : "<!doctype html><title>t</title><p id=x>fertig</p>";
        return wire::encode(wire::Request::from(
            html, tessel::core::NormalizedURL{"http", "127.0.0.1", server_.port(), "/", std::nullopt},
            tessel::render::RenderBudget{tessel::render::ExactDuration::fromSeconds(120)}, {}, std::nullopt, false));
    }

private:
    tessel::net::test::LoopbackServer server_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool open_ = false;
};

rs::Bytes configuration(std::int64_t poolSize) {
    wire::Configuration c;
    c.poolSize = poolSize;
    c.budgetDuration = {8, 0};
    c.userAgent = std::string(tessel::render::RenderPoolConfiguration::defaultUserAgent);
    return wire::encode(c);
}

void expectRendered(const rs::Reply& reply) {
    EXPECT_FALSE(reply.text) << reply.text.value_or("");
    ASSERT_TRUE(reply.data);
    EXPECT_NE(wire::decodeResponse(*reply.data).html.find("<p"), std::string::npos);
}

// Sends `count` stalled renders over `client`, reports how many pages load at once, then lets
// them finish and checks every reply.
int concurrentPages(Client& client, int count, int expected) {
    StalledSite site;
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < count; ++i) ids.push_back(client.send(rs::selector::render, site.request(true)));
    const int held = site.heldAfterReaching(expected);
    site.release();
    for (auto id : ids) expectRendered(client.await(id));
    return held;
}

}  // namespace

TEST(RenderServiceWithBrowser, AFirstRenderMakesTheDefaultPoolWhichALaterWarmUpDoesNotChange) {
    Service service;
    Client client(service.process());
    StalledSite site;
    expectRendered(client.call(rs::selector::render, site.request(false)));
    EXPECT_FALSE(client.call(rs::selector::warmUp, configuration(2)).text);
    EXPECT_EQ(concurrentPages(client, 5, 4), 4);
}

TEST(RenderServiceWithBrowser, AWarmUpOverOneConnectionConfiguresThePoolOfAnother) {
    Service service;
    Client first(service.process());
    Client second(service.process());
    EXPECT_FALSE(first.call(rs::selector::warmUp, configuration(1)).text);
    EXPECT_EQ(concurrentPages(second, 2, 1), 1);  // queued behind the one page

    StalledSite site;
    expectRendered(first.call(rs::selector::render, site.request(false)));
    // Both have rendered: the first one's shutdown leaves the pool to the second.
    EXPECT_FALSE(first.call(rs::selector::shutdown).text);
    expectRendered(second.call(rs::selector::render, site.request(false)));
    // The last user's shutdown ends the pool; the next render makes a default one of 4.
    EXPECT_FALSE(second.call(rs::selector::shutdown).text);
    EXPECT_EQ(concurrentPages(first, 5, 4), 4);
}

TEST(RenderServiceWithBrowser, AfterASigkillNoBrowserOfTheServiceRemains) {
    rs::ServiceProcess process = rs::spawnService(PELMORA_RENDERER_PATH);
    {
        Client client(process);
        StalledSite site;
        expectRendered(client.call(rs::selector::render, site.request(false)));
    }
    const std::string folder = process.temporaryFolder;
    // The browser's profile lives in the service's own temporary folder.
    EXPECT_FALSE(std::filesystem::is_empty(folder));
    std::set<pid_t> groups = pelmora::testing::childGroups(process.pid);
    EXPECT_FALSE(groups.empty());  // the browser runs
    groups.insert(process.pid);
    ASSERT_EQ(::kill(process.pid, SIGKILL), 0);
    rs::reapService(process);
    for (const pid_t group : groups) EXPECT_TRUE(pelmora::testing::groupEnds(group)) << group;
    EXPECT_FALSE(std::filesystem::exists(folder));
}
