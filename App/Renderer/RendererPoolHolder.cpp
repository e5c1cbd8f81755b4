/*
 * Decodes warm-ups and renders, runs them on one shared pool made on demand, and turns failures
 * into reply text. warmUp and render both pass through attach, which makes the pool if there is
 * none and records the connection as a user. shutdown undoes that record and takes the pool out
 * once no user is left. The pool and its configuration are set and cleared together under the
 * mutex.
 */
#include "RendererPoolHolder.h"

#include <exception>

#include <TesselRender/DecodingError.h>
#include <TesselRender/RenderError.h>
#include <TesselRender/RenderWire.h>

namespace pelmora::renderer {

namespace render = tessel::render;
namespace wire = tessel::render::RenderWire;

RendererPoolHolder::RendererPoolHolder(ServicePoolFactory factory) : factory_(std::move(factory)) {}

render::RenderPoolConfiguration RendererPoolHolder::defaultConfiguration() {
    return render::RenderPoolConfiguration(4, render::RenderBudget::defaultBudget(),
                                           std::string(render::RenderPoolConfiguration::defaultUserAgent));
}

std::shared_ptr<ServicePool> RendererPoolHolder::attach(ConnectionId connection,
                                                        const render::RenderPoolConfiguration& configurationIfAbsent) {
    // One lock covers the check, the creation and the registration. Otherwise two first calls
    // could each make a pool, or a shutdown could take the pool away before this connection counts
    // as a user.
    std::lock_guard lock(mutex_);
    if (!pool_) {
        // The factory only records the configuration; the browser starts with the first render.
        pool_ = factory_(configurationIfAbsent);
        // Stored after the factory has returned, so a factory that throws leaves no configuration
        // without a pool.
        configuration_ = configurationIfAbsent;
    }
    // A set counts a connection once however often it calls: after three renders by connection 7
    // the count is 1, and one shutdown detaches it.
    users_.insert(connection);
    return pool_;
}

std::optional<std::string> RendererPoolHolder::warmUp(ConnectionId connection, std::span<const std::uint8_t> data) {
    std::optional<render::RenderPoolConfiguration> configuration;
    // Decoding comes before attach, so an unreadable configuration neither makes a pool nor
    // registers the connection.
    try {
        configuration = wire::decodeConfiguration(data).configuration();
    } catch (const render::DecodingError& error) {
        return "Betriebsparameter nicht lesbar: " + std::string(error.what());
    }
    (void)attach(connection, *configuration);  // a running pool keeps its own configuration
    return std::nullopt;
}

renderservice::CallResult RendererPoolHolder::render(ConnectionId connection, std::span<const std::uint8_t> data) {
    std::optional<wire::Request> request;
    try {
        request = wire::decodeRequest(data);
    } catch (const render::DecodingError& error) {
        return {std::nullopt, std::string(error.what())};
    }
    // The local shared pointer keeps the pool object alive through the render, even if a shutdown
    // clears pool_ meanwhile. The default configuration counts only if no pool is running.
    const std::shared_ptr<ServicePool> pool = attach(connection, defaultConfiguration());
    std::optional<render::RenderResult> result;
    try {
        result = pool->render(*request);
    } catch (const render::RenderError& error) {
        return {std::nullopt, error.description()};
    } catch (const std::exception& error) {
        return {std::nullopt, std::string(error.what())};
    }
    try {
        return {wire::encode(wire::Response::from(std::move(*result))), std::nullopt};
    } catch (const std::exception& error) {
        return {std::nullopt, std::string(error.what())};
    }
}

void RendererPoolHolder::shutdown(ConnectionId connection) {
    std::shared_ptr<ServicePool> ending;
    {
        std::lock_guard lock(mutex_);
        users_.erase(connection);
        // With users 1 and 2, shutdown(1) leaves the pool running and shutdown(2) takes it out. If
        // connection 2 then closes, the erase finds nothing and there is no pool to end, so the
        // repeat does no harm.
        if (pool_ && users_.empty()) {
            ending = std::move(pool_);
            pool_.reset();
            configuration_.reset();
        }
    }
    // Runs after the lock is released, so other connections need not wait for the pool to stop;
    // one that attaches meanwhile gets a new pool.
    if (ending) ending->shutdown();
}

void RendererPoolHolder::shutdownAll() {
    std::shared_ptr<ServicePool> ending;
    {
        std::lock_guard lock(mutex_);
        // Drops all users at once, so the pool ends however many connections are still attached.
        users_.clear();
        ending = std::move(pool_);
        pool_.reset();
        configuration_.reset();
    }
    if (ending) ending->shutdown();
}

std::optional<render::RenderPoolConfiguration> RendererPoolHolder::configuration() const {
    std::lock_guard lock(mutex_);
    return configuration_;
}

std::size_t RendererPoolHolder::userCount() const {
    std::lock_guard lock(mutex_);
    return users_.size();
}

}  // namespace pelmora::renderer
