/*
 * Routes the calls of one connection by selector to the pool holder and passes its result back as
 * the reply. serveRenderConnection builds the two handlers and gives them, with the socket, to
 * serveConnection, which drives everything from there.
 */
#include "RenderServiceExport.h"

#include <memory>

#include <unistd.h>

#include <PelmoraShared/RenderServiceProtocol.h>

namespace pelmora::renderer {

namespace selector = renderservice::selector;

renderservice::CallResult RenderServiceExport::call(std::string_view name,
                                                    const std::optional<renderservice::Bytes>& argument) {
    static const renderservice::Bytes none;
    // An absent argument is read as empty bytes, so the decoder judges it like any other input.
    // Binding a reference avoids copying a large request.
    const renderservice::Bytes& data = argument ? *argument : none;
    // The error text takes the second field, so a successful warm-up replies with neither data nor
    // text.
    if (name == selector::warmUp) return {std::nullopt, holder_.warmUp(connection_, data)};
    if (name == selector::render) return holder_.render(connection_, data);
    // The connection admits only the three selectors, so this is the shutdown.
    holder_.shutdown(connection_);
    return {};
}

renderservice::ServiceConnectionHandlers RenderServiceExport::handlers(RendererPoolHolder& holder,
                                                                       ConnectionId connection) {
    // Both closures share this export, so it lives as long as either handler does. It keeps only a
    // reference to the holder, which must outlive them.
    auto exported = std::make_shared<RenderServiceExport>(holder, connection);
    return {[exported](std::string_view name, std::optional<renderservice::Bytes> argument) {
                return exported->call(name, argument);
            },
            [exported] { exported->closed(); }};
}

void serveRenderConnection(int fd, RendererPoolHolder& holder, ConnectionId connection,
                           renderservice::ServiceConnectionOptions options) {
    renderservice::serveConnection(fd, ::getpid(), RenderServiceExport::handlers(holder, connection), options);
}

}  // namespace pelmora::renderer
