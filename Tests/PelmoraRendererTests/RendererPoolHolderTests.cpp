/*
 * Checks how RendererPoolHolder makes, shares and ends its pool, with fakes in place of browsers.
 * Each test hands the holder a factory; the recording one keeps every pool it made, and its pools
 * append their configured size to the HTML, so a reply such as "a@4" shows both which request was
 * served and by what configuration. Requests and configurations go in encoded and replies are
 * decoded again, so the holder's own decoding is covered too. The number passed first to the
 * holder's calls stands for a connection, which counts as a user of the pool until it shuts down
 * or detaches.
 */
#include "RendererPoolHolder.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <TesselRender/RenderError.h>
#include <TesselRender/RenderWire.h>

namespace render = tessel::render;
namespace wire = tessel::render::RenderWire;
using pelmora::renderer::RendererPoolHolder;
using pelmora::renderer::ServicePool;

namespace {

// Records every pool the holder makes; renders answer with the pool's size in the HTML.
struct FakePools {
    // The concurrency test enters render from several threads at once. No lock is needed: the flag
    // is atomic and the configuration isn't written after construction.
    struct Pool final : ServicePool {
        explicit Pool(render::RenderPoolConfiguration c) : configuration(std::move(c)) {}
        render::RenderResult render(const wire::Request& request) override {
            // Thrown so that a render reaching an ended pool can't pass for a served one.
            if (shutDown.load()) throw render::RenderError::poolShutDown();
            render::RenderResult result;
            result.html = request.html + "@" + std::to_string(configuration.poolSize);
            return result;
        }
        void shutdown() override { shutDown.store(true); }
        render::RenderPoolConfiguration configuration;
        std::atomic<bool> shutDown{false};
    };

    // The returned function keeps `this`, so FakePools must outlive the holder; the tests declare
    // it first, and locals are destroyed in reverse order. The record shares ownership of each
    // pool, which lets a test inspect one after the holder has ended it.
    pelmora::renderer::ServicePoolFactory factory() {
        return [this](const render::RenderPoolConfiguration& c) {
            auto pool = std::make_shared<Pool>(c);
            std::lock_guard lock(mutex);
            made.push_back(pool);
            return pool;
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return made.size();
    }
    // An index beyond the pools made throws std::out_of_range, which fails the test. The returned
    // pointer is a copy and stays valid after the lock is released.
    std::shared_ptr<Pool> at(std::size_t i) {
        std::lock_guard lock(mutex);
        return made.at(i);
    }

    std::mutex mutex;
    std::vector<std::shared_ptr<Pool>> made;
};

wire::Bytes requestBytes(const std::string& html) {
    return wire::encode(wire::Request::from(html, std::nullopt, std::nullopt, {}, std::nullopt, false));
}

// The size is encoded as given, even 0, so that raising it is left to the holder.
wire::Bytes configurationBytes(std::int64_t poolSize) {
    wire::Configuration c;
    c.poolSize = poolSize;
    c.budgetDuration = {3, 0};
    c.userAgent = "Test/1";
    return wire::encode(c);
}

// An error text is recorded as a failure and yields an empty string, so the caller's comparison
// fails as well. EXPECT is used because ASSERT can't return from a function with a result.
std::string renderedHTML(const pelmora::renderservice::CallResult& reply) {
    EXPECT_FALSE(reply.text) << reply.text.value_or("");
    return reply.data ? wire::decodeResponse(*reply.data).html : std::string();
}

}  // namespace

TEST(RendererPoolHolder, TheFirstRenderMakesTheDefaultPoolAndALaterWarmUpIsDropped) {
    FakePools pools;
    RendererPoolHolder holder(pools.factory());
    EXPECT_EQ(renderedHTML(holder.render(1, requestBytes("a"))), "a@4");
    ASSERT_EQ(pools.count(), 1u);
    EXPECT_EQ(pools.at(0)->configuration, RendererPoolHolder::defaultConfiguration());
    EXPECT_EQ(pools.at(0)->configuration.defaultBudget, render::RenderBudget::defaultBudget());

    // A dropped warm-up is answered like an accepted one, with no text; only the size, still 4 and
    // not 2, shows that it had no effect.
    EXPECT_EQ(holder.warmUp(1, configurationBytes(2)), std::nullopt);
    EXPECT_EQ(pools.count(), 1u);
    EXPECT_EQ(holder.configuration()->poolSize, 4);
}

TEST(RendererPoolHolder, AWarmUpFixesTheConfigurationAndRaisesASizeBelowOne) {
    FakePools pools;
    RendererPoolHolder holder(pools.factory());
    EXPECT_EQ(holder.warmUp(1, configurationBytes(0)), std::nullopt);
    ASSERT_TRUE(holder.configuration());
    EXPECT_EQ(holder.configuration()->poolSize, 1);
    EXPECT_EQ(holder.configuration()->userAgent, "Test/1");
    EXPECT_EQ(holder.warmUp(1, configurationBytes(6)), std::nullopt);  // a second warm-up changes nothing
    // The size is 1: the 0 of the first warm-up was raised, and the 6 of the second was ignored.
    EXPECT_EQ(renderedHTML(holder.render(1, requestBytes("p"))), "p@1");
    EXPECT_EQ(pools.count(), 1u);
}

TEST(RendererPoolHolder, UndecodablePayloadsAnswerWithTextAndChangeNothing) {
    FakePools pools;
    RendererPoolHolder holder(pools.factory());
    const std::string garbage = "no property list";
    const auto warm = holder.warmUp(1, wire::Bytes(garbage.begin(), garbage.end()));
    ASSERT_TRUE(warm);
    EXPECT_TRUE(warm->starts_with("Betriebsparameter nicht lesbar: ")) << *warm;
    // Longer than the bare prefix: a reason has to follow it.
    EXPECT_GT(warm->size(), std::string("Betriebsparameter nicht lesbar: ").size());

    // A request without "runAxe".
    wire::Bytes withoutAxe = requestBytes("x");
    const std::string key = "runAxe";
    auto at = std::search(withoutAxe.begin(), withoutAxe.end(), key.begin(), key.end());
    // Without this stop a key not found would make the copy below write past the end of the
    // payload.
    ASSERT_NE(at, withoutAxe.end());
    // Six bytes replace six, so the payload keeps its length and layout and fails for the missing
    // key alone.
    std::copy_n("runAxf", 6, at);  // the key renamed: the required one is missing
    const auto reply = holder.render(1, withoutAxe);
    EXPECT_FALSE(reply.data);
    ASSERT_TRUE(reply.text);
    EXPECT_NE(reply.text->find("runAxe"), std::string::npos) << *reply.text;

    EXPECT_EQ(pools.count(), 0u);
    EXPECT_FALSE(holder.configuration());
    // The failed calls of connection 1 didn't make it a user either.
    EXPECT_EQ(holder.userCount(), 0u);
}

TEST(RendererPoolHolder, AShutdownEndsThePoolAndTheNextRenderMakesADefaultOne) {
    FakePools pools;
    RendererPoolHolder holder(pools.factory());
    holder.shutdown(1);  // no pool: nothing to do
    EXPECT_EQ(pools.count(), 0u);
    EXPECT_EQ(holder.warmUp(1, configurationBytes(2)), std::nullopt);
    EXPECT_EQ(renderedHTML(holder.render(1, requestBytes("a"))), "a@2");
    holder.shutdown(1);
    EXPECT_TRUE(pools.at(0)->shutDown.load());
    EXPECT_FALSE(holder.configuration());
    // Not the earlier warm-up's configuration.
    EXPECT_EQ(renderedHTML(holder.render(1, requestBytes("b"))), "b@4");
    EXPECT_EQ(pools.count(), 2u);
}

TEST(RendererPoolHolder, APoolServesEveryConnectionUntilItsLastUserDetaches) {
    FakePools pools;
    RendererPoolHolder holder(pools.factory());
    EXPECT_EQ(holder.warmUp(1, configurationBytes(1)), std::nullopt);
    EXPECT_EQ(renderedHTML(holder.render(2, requestBytes("second"))), "second@1");  // the first one's pool
    // Connection 1 became a user by its warm-up alone, connection 2 by its render.
    EXPECT_EQ(holder.userCount(), 2u);

    holder.shutdown(1);
    EXPECT_FALSE(pools.at(0)->shutDown.load());
    EXPECT_EQ(renderedHTML(holder.render(2, requestBytes("still"))), "still@1");

    holder.shutdown(3);  // never a user: detaches nothing
    EXPECT_FALSE(pools.at(0)->shutDown.load());

    holder.detach(2);  // the second connection closes
    EXPECT_TRUE(pools.at(0)->shutDown.load());
    // A connection that has left may come back: its render makes a new pool of the default 4, not
    // of the earlier 1.
    EXPECT_EQ(renderedHTML(holder.render(1, requestBytes("new"))), "new@4");
}

TEST(RendererPoolHolder, ARenderOnAShutDownPoolRepliesWithTheErrorsTextForm) {
    // Refuses from the start, which gives the case of a render meeting an ended pool without
    // having to time two threads.
    struct Refusing final : ServicePool {
        render::RenderResult render(const wire::Request&) override { throw render::RenderError::poolShutDown(); }
        void shutdown() override {}
    };
    RendererPoolHolder holder([](const render::RenderPoolConfiguration&) { return std::make_shared<Refusing>(); });
    const auto reply = holder.render(1, requestBytes("x"));
    EXPECT_FALSE(reply.data);
    // The holder catches the exception and puts its text form into the reply instead of letting it
    // reach the caller.
    EXPECT_EQ(reply.text, "poolShutDown");
}

TEST(RendererPoolHolder, ConcurrentConnectionsShareOnePool) {
    FakePools pools;
    RendererPoolHolder holder(pools.factory());
    std::vector<std::thread> threads;
    for (std::uint64_t connection = 1; connection <= 8; ++connection) {
        // `connection` is captured by value because the loop goes on changing it while the threads
        // run. The other captures are references, valid since the threads are joined before the
        // test returns.
        threads.emplace_back([&, connection] {
            for (int i = 0; i < 20; ++i) EXPECT_EQ(renderedHTML(holder.render(connection, requestBytes("r"))), "r@4");
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(pools.count(), 1u);
    // Users are counted by connection, not by call: 8 after 160 renders.
    EXPECT_EQ(holder.userCount(), 8u);
}
