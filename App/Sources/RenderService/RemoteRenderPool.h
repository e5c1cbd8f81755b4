// The application's client of the rendering service PelmoraRenderer, and the crawl engine's
// page renderer across the process boundary.
//
// Threads: every member is a blocking call, safe from any thread, and several renders may run at
// once. The pool's connection, its shut-down flag, killCount and servicePID sit under one mutex
// that is never held across a send, a wait or a connect. Replies arrive on the connection's
// reader thread, which only completes the waiting call; every decision (success, failure,
// lost connection, watchdog) is taken once, by whichever event comes first.
//
// Connection: one per pool, opened by the first request after creation or after a close, to the
// process's one service (RenderServiceLauncher starts it on demand). Each request remembers the
// connection it went out on: a lost-connection notice closes only that connection and fails
// every render and warm-up still waiting on it at once with rendererUnavailable (the service
// died, or a watchdog ended it); a watchdog kills the service only while that connection is
// still the pool's current one; a stale watchdog fails its own render and counts, and never
// touches a newer connection.
//
// Watchdog: the waiting caller itself waits until its render's deadline, d = (budget, else the
// configuration's default budget) + grace, counted from the moment the request is sent; no
// thread per render. When d runs out the pool closes that connection, counts a kill, ends the
// service by SIGKILL through the launcher and fails with rendererHung(d).
//
// Load: no more renders go out than the service's pool has pages (process-wide, shared by
// every pool of the process); the rest wait here, so time queued in the service never counts
// against a watchdog.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselEngine/JavaScriptSnippet.h>
#include <TesselEngine/PageRenderer.h>
#include <TesselRender/RenderBudget.h>
#include <TesselRender/RenderPoolConfiguration.h>
#include <TesselRender/RenderResult.h>

namespace pelmora::renderservice {

class RenderServiceLauncher;

class RemoteRenderPool final : public tessel::engine::PageRenderer {
public:
    // The grace period of live crawls and the render benchmark.
    static constexpr std::chrono::seconds standardGracePeriod{10};

    // Through the process's launcher (PelmoraRenderer beside the executable).
    RemoteRenderPool(tessel::render::RenderPoolConfiguration configuration, std::chrono::nanoseconds gracePeriod);
    // Through another launcher (tests, a service program of another path); it must outlive the pool.
    RemoteRenderPool(tessel::render::RenderPoolConfiguration configuration, std::chrono::nanoseconds gracePeriod,
                     RenderServiceLauncher& launcher);
    // Closes the connection without a shutdown message (the service detaches it all the same).
    // No call of the pool may still be running.
    ~RemoteRenderPool() override;
    RemoteRenderPool(const RemoteRenderPool&) = delete;
    RemoteRenderPool& operator=(const RemoteRenderPool&) = delete;

    // Sends the configuration to the service and waits for its answer. Throws RenderError:
    // poolShutDown; rendererUnavailable(reason) when the service cannot be started or reached,
    // answers with an error text or the connection is lost; rendererHung(d) without an answer
    // within the default budget + grace.
    void warmUp();

    // Renders through the service. An absent budget stays absent in the request (the service
    // applies its own default). Throws RenderError (poolShutDown, rendererUnavailable, also at
    // once when the connection is lost before the answer, rendererHung) or the response
    // decoder's DecodingError.
    tessel::render::RenderResult render(const std::string& html, const std::optional<tessel::core::NormalizedURL>& baseURL,
                                        const std::optional<tessel::render::RenderBudget>& budget,
                                        const std::vector<tessel::render::RenderSnippet>& snippets,
                                        std::optional<std::int64_t> screenshotWidth, bool runAxe);

    // The engine's page renderer: no budget of its own, so the watchdog waits the default budget
    // plus grace (18 s for live crawls). Snippets and their results keep their order.
    using tessel::engine::PageRenderer::render;
    tessel::engine::RenderedPage render(const std::string& html, const tessel::core::NormalizedURL& baseURL,
                                        const std::vector<tessel::engine::JavaScriptSnippet>& snippets,
                                        std::optional<std::int64_t> screenshotWidth, bool runAxe) override;

    // Ends the pool for good: asks the service to let go of its pool and waits up to 2 s for the
    // answer; without one, kills the service and counts it. Renders still waiting for a free
    // page fail with poolShutDown. A second call does nothing. Never throws.
    void shutdown();

    // How often this pool gave up on the service by force (also when no signal could be sent).
    std::int64_t killCount() const;
    // The service's process id from the connection's handshake, refreshed by every successful
    // reply; 0 while unknown and after every close.
    std::int32_t servicePID() const;
    bool isShutDown() const;

    const tessel::render::RenderPoolConfiguration& configuration() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace pelmora::renderservice
