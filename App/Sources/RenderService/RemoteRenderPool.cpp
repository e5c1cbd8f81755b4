#include <RenderService/RemoteRenderPool.h>

#include <mutex>
#include <utility>

#include <PelmoraShared/RenderServiceProtocol.h>
#include <TesselRender/RenderError.h>
#include <TesselRender/RenderWire.h>

#include <RenderService/RenderServiceLauncher.h>
#include <RenderService/ResumeOnce.h>

namespace pelmora::renderservice {

namespace render = tessel::render;
namespace wire = tessel::render::RenderWire;
using render::ExactDuration;
using render::RenderError;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* noResult = "Der Render-Service antwortete ohne Ergebnis";
constexpr const char* connectionLost = "Die Verbindung zum Render-Service ist abgebrochen";
// How long shutdown() waits for the service's answer before it kills the service.
constexpr std::chrono::seconds shutdownAnswerTime{2};

// One connection as the pool holds it: requests remember the id of the one they went out on.
struct Link {
    std::uint64_t id = 0;
    LaunchedConnection launched;
};

ExactDuration watchdogTime(const render::RenderBudget& budget, std::chrono::nanoseconds grace) {
    return ExactDuration::fromNanoseconds(budget.duration.toNanoseconds() + grace);
}

}  // namespace

struct RemoteRenderPool::State {
    State(render::RenderPoolConfiguration c, std::chrono::nanoseconds g, RenderServiceLauncher& l)
        : configuration(std::move(c)), gracePeriod(g), launcher(l) {}

    const render::RenderPoolConfiguration configuration;
    const std::chrono::nanoseconds gracePeriod;
    RenderServiceLauncher& launcher;

    // Held across a connect only, so that requests arriving together share one connection.
    std::mutex connectMutex;

    mutable std::mutex mutex;
    std::shared_ptr<Link> connection;
    bool isShutDown = false;
    std::int64_t killCount = 0;
    std::int32_t servicePID = 0;
    std::uint64_t lastLinkId = 0;
    // Closed connections wait here to be destroyed by a calling thread: destroying one joins its
    // reader thread, which must never happen on that reader thread itself.
    std::vector<std::shared_ptr<Link>> closed;

    bool shutDown() const {
        std::lock_guard lock(mutex);
        return isShutDown;
    }

    void disposeClosed() {
        std::vector<std::shared_ptr<Link>> dead;
        {
            std::lock_guard lock(mutex);
            dead.swap(closed);
        }
    }

    std::shared_ptr<Link> connectIfNeeded() {
        disposeClosed();
        std::lock_guard connecting(connectMutex);
        {
            std::lock_guard lock(mutex);
            if (isShutDown) throw RenderError::poolShutDown();
            if (connection) return connection;
        }
        auto link = std::make_shared<Link>();
        link->launched = launcher.connect();
        std::lock_guard lock(mutex);
        link->id = ++lastLinkId;
        if (isShutDown) {
            link->launched.channel->close();
            closed.push_back(std::move(link));
            throw RenderError::poolShutDown();
        }
        connection = link;
        return link;
    }

    // With `mutex` held: forgets the connection when it is `linkId`. The socket is shut down at
    // once; the object lives on until a calling thread disposes of it.
    void closeLocked(std::uint64_t linkId) {
        if (!connection || connection->id != linkId) return;
        connection->launched.channel->close();
        closed.push_back(std::move(connection));
        connection.reset();
        servicePID = 0;
    }

    void close(std::uint64_t linkId) {
        std::lock_guard lock(mutex);
        closeLocked(linkId);
    }

    // A reply with a result: the service of the current connection is alive.
    void refreshPID(std::uint64_t linkId) {
        std::lock_guard lock(mutex);
        if (connection && connection->id == linkId) servicePID = connection->launched.pid;
    }

    // Gives up on the service `link` went out on, and counts it. Only while that connection is
    // still current is its service killed: once it has been closed (by a lost-connection
    // notice, another watchdog or a shutdown), its service is dead already or belongs to others.
    void forceEnd(const std::shared_ptr<Link>& link) {
        bool current;
        {
            std::lock_guard lock(mutex);
            current = connection && connection->id == link->id;
            closeLocked(link->id);
            ++killCount;
        }
        link->launched.channel->close();
        if (current && link->launched.pid > 0) launcher.kill(link->launched.service);
    }

    std::shared_ptr<Link> connectWithSlot() {
        for (;;) {
            auto link = connectIfNeeded();
            if (launcher.acquireSlot(link->launched.service, [this] { return shutDown(); })) return link;
            if (shutDown()) throw RenderError::poolShutDown();
            close(link->id);  // its service was replaced while we waited
        }
    }
};

RemoteRenderPool::RemoteRenderPool(render::RenderPoolConfiguration configuration, std::chrono::nanoseconds gracePeriod)
    : RemoteRenderPool(std::move(configuration), gracePeriod, RenderServiceLauncher::shared()) {}

RemoteRenderPool::RemoteRenderPool(render::RenderPoolConfiguration configuration, std::chrono::nanoseconds gracePeriod,
                                   RenderServiceLauncher& launcher)
    : state_(std::make_shared<State>(std::move(configuration), gracePeriod, launcher)) {}

RemoteRenderPool::~RemoteRenderPool() {
    std::vector<std::shared_ptr<Link>> dead;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->connection) state_->closeLocked(state_->connection->id);
        dead.swap(state_->closed);
    }
    // Joins the connections' reader threads; their last notices find no connection.
}

const render::RenderPoolConfiguration& RemoteRenderPool::configuration() const { return state_->configuration; }

std::int64_t RemoteRenderPool::killCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->killCount;
}

std::int32_t RemoteRenderPool::servicePID() const {
    std::lock_guard lock(state_->mutex);
    return state_->servicePID;
}

bool RemoteRenderPool::isShutDown() const { return state_->shutDown(); }

// --- Warm-up -----------------------------------------------------------------------------------

void RemoteRenderPool::warmUp() {
    const auto link = state_->connectIfNeeded();
    const wire::Bytes argument = wire::encode(wire::Configuration::from(state_->configuration));
    state_->launcher.noteWarmUp(link->launched.service, state_->configuration.poolSize);

    auto once = std::make_shared<ResumeOnce<bool>>();
    std::weak_ptr<State> weak = state_;
    const std::uint64_t linkId = link->id;
    const ExactDuration d = watchdogTime(state_->configuration.defaultBudget, state_->gracePeriod);
    const auto deadline = Clock::now() + d.toNanoseconds();
    link->launched.channel->send(selector::warmUp, argument, [weak, linkId, once](std::optional<Reply> reply) {
        auto state = weak.lock();
        if (!reply) {
            // Unlike a render, nothing else would ever end a waiting warm-up.
            if (state) state->close(linkId);
            once->fail(RenderError::rendererUnavailable(connectionLost));
        } else if (reply->text) {
            once->fail(RenderError::rendererUnavailable(*reply->text));
        } else {
            if (state) state->refreshPID(linkId);
            once->succeed(true);
        }
    });
    if (!once->waitUntil(deadline) && once->claim()) throw RenderError::rendererHung(d);
    (void)once->take();
}

// --- Rendering ---------------------------------------------------------------------------------

render::RenderResult RemoteRenderPool::render(const std::string& html, const std::optional<tessel::core::NormalizedURL>& baseURL,
                                              const std::optional<render::RenderBudget>& budget,
                                              const std::vector<render::RenderSnippet>& snippets,
                                              std::optional<std::int64_t> screenshotWidth, bool runAxe) {
    if (state_->shutDown()) throw RenderError::poolShutDown();
    const wire::Bytes request =
        wire::encode(wire::Request::from(html, baseURL, budget, snippets, screenshotWidth, runAxe));
    const ExactDuration d = watchdogTime(budget.value_or(state_->configuration.defaultBudget), state_->gracePeriod);

    const auto link = state_->connectWithSlot();
    auto once = std::make_shared<ResumeOnce<wire::Bytes>>();
    std::weak_ptr<State> weak = state_;
    const std::uint64_t linkId = link->id;
    // The watchdog counts from the send: time spent waiting for a free page is not the service's.
    const auto deadline = Clock::now() + d.toNanoseconds();
    link->launched.channel->send(selector::render, request, [weak, linkId, once](std::optional<Reply> reply) {
        auto state = weak.lock();
        if (!reply) {
            // Lost connection: the service that had this render is gone or cut off, so no answer
            // can come; waiting out the watchdog would only hold the crawl's worker.
            if (state) state->close(linkId);
            once->fail(RenderError::rendererUnavailable(connectionLost));
            return;
        }
        if (reply->data) {
            if (state) state->refreshPID(linkId);
            once->succeed(std::move(*reply->data));  // a text beside the data changes nothing
        } else {
            once->fail(RenderError::rendererUnavailable(reply->text.value_or(noResult)));
        }
    });
    const bool answered = once->waitUntil(deadline);
    state_->launcher.releaseSlot(link->launched.service);
    if (!answered && once->claim()) {
        state_->forceEnd(link);
        throw RenderError::rendererHung(d);
    }
    const wire::Bytes response = once->take();
    return wire::decodeResponse(response).result();
}

tessel::engine::RenderedPage RemoteRenderPool::render(const std::string& html, const tessel::core::NormalizedURL& baseURL,
                                                      const std::vector<tessel::engine::JavaScriptSnippet>& snippets,
                                                      std::optional<std::int64_t> screenshotWidth, bool runAxe) {
    std::vector<render::RenderSnippet> out;
    out.reserve(snippets.size());
    for (const auto& snippet : snippets) out.push_back({snippet.name, snippet.source});
    render::RenderResult result = render(html, baseURL, std::nullopt, out, screenshotWidth, runAxe);
    tessel::engine::RenderedPage page;
    page.html = std::move(result.html);
    page.snippetResults.reserve(result.snippetResults.size());
    for (auto& r : result.snippetResults) {
        page.snippetResults.push_back({std::move(r.name), std::move(r.value), std::move(r.errorMessage)});
    }
    page.screenshotPNG = std::move(result.screenshotPNG);
    page.axeViolationsJSON = std::move(result.axeViolationsJSON);
    return page;
}

// --- Shutdown ----------------------------------------------------------------------------------

void RemoteRenderPool::shutdown() {
    std::shared_ptr<Link> link;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->isShutDown) return;
        state_->isShutDown = true;
        link = state_->connection;
    }
    state_->launcher.wakeWaiters();  // renders waiting for a free page fail now
    if (!link) return;

    auto once = std::make_shared<ResumeOnce<bool>>(false);
    link->launched.channel->send(selector::shutdown, std::nullopt,
                                 [once](std::optional<Reply> reply) { once->succeed(reply.has_value()); });
    const bool decided = once->waitUntil(Clock::now() + shutdownAnswerTime);
    const bool answered = (decided || !once->claim()) && once->take();
    if (answered) {
        state_->close(link->id);
    } else {
        state_->forceEnd(link);
    }
    state_->disposeClosed();
}

}  // namespace pelmora::renderservice
