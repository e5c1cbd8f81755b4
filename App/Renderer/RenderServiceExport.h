// The handler of one connection: it routes the three operations to the process's pool holder
// under the connection's own id, and detaches the connection from the pool when it closes.
// Each call runs on a worker thread of the connection (ServiceConnection), decoding included,
// so the connection's reader never waits for it.
#pragma once

#include <optional>
#include <string_view>

#include <PelmoraShared/ServiceConnection.h>

#include "RendererPoolHolder.h"

namespace pelmora::renderer {

class RenderServiceExport {
public:
    RenderServiceExport(RendererPoolHolder& holder, ConnectionId connection) : holder_(holder), connection_(connection) {}

    renderservice::CallResult call(std::string_view selector, const std::optional<renderservice::Bytes>& argument);
    void closed() { holder_.detach(connection_); }

    // Both handlers of ServiceConnection, bound to a new export for `connection`.
    static renderservice::ServiceConnectionHandlers handlers(RendererPoolHolder& holder, ConnectionId connection);

private:
    RendererPoolHolder& holder_;
    ConnectionId connection_;
};

// Serves one connection on the calling thread until it ends; takes ownership of `fd`.
void serveRenderConnection(int fd, RendererPoolHolder& holder, ConnectionId connection,
                           renderservice::ServiceConnectionOptions options = {});

}  // namespace pelmora::renderer
