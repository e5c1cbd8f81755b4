// The process's one render pool, shared by every connection, under one mutex.
//
// The pool is made by the first warm-up (with its configuration) or, without one, by the first
// render (4 pages, 8 s, the rendering user agent); a later warm-up's configuration is dropped.
// Every connection that has warmed up or rendered since the pool was made is one of its users.
// A shutdown or a closing connection detaches only its own connection; the pool shuts down when
// its last user detaches, so the end of one window's crawl never ends the renders of another.
// With one connection this is the plain rule: a shutdown ends the pool, and the next render
// makes a default one.
//
// Renders and the pool's shutdown run outside the mutex; only the pool pointer and the user
// set are guarded.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>

#include <PelmoraShared/ServiceConnection.h>
#include <TesselRender/RenderPoolConfiguration.h>

#include "ServicePool.h"

namespace pelmora::renderer {

using ConnectionId = std::uint64_t;

class RendererPoolHolder {
public:
    explicit RendererPoolHolder(ServicePoolFactory factory);

    // The warm-up's reply text: none on success, else "Betriebsparameter nicht lesbar: " and
    // the decoder's description.
    std::optional<std::string> warmUp(ConnectionId connection, std::span<const std::uint8_t> data);
    // An encoded response, or the text of the failure (decoding, render error, encoding).
    renderservice::CallResult render(ConnectionId connection, std::span<const std::uint8_t> data);
    // Detaches the connection; the last user's detaching shuts the pool down and waits for it.
    void shutdown(ConnectionId connection);
    // The connection closed: as a shutdown.
    void detach(ConnectionId connection) { shutdown(connection); }
    // At the end of the process.
    void shutdownAll();

    // The running pool's configuration, absent without a pool.
    std::optional<tessel::render::RenderPoolConfiguration> configuration() const;
    std::size_t userCount() const;

    static tessel::render::RenderPoolConfiguration defaultConfiguration();

private:
    std::shared_ptr<ServicePool> attach(ConnectionId connection,
                                        const tessel::render::RenderPoolConfiguration& configurationIfAbsent);

    ServicePoolFactory factory_;
    mutable std::mutex mutex_;
    std::shared_ptr<ServicePool> pool_;
    std::optional<tessel::render::RenderPoolConfiguration> configuration_;
    std::set<ConnectionId> users_;
};

}  // namespace pelmora::renderer
