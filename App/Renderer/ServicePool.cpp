/*
 * Puts the render library's RenderPool behind the ServicePool interface. The holder calls the
 * factory when it needs a pool, and the adapter then forwards each render and the shutdown to the
 * library.
 */
#include "ServicePool.h"

#include <TesselRender/RenderPool.h>

namespace pelmora::renderer {

namespace {

// The browser pool of the render library behind the service's pool interface.
class BrowserPool final : public ServicePool {
public:
    explicit BrowserPool(const tessel::render::RenderPoolConfiguration& configuration)
        : pool_(tessel::render::RenderPool::create(configuration)) {}

    tessel::render::RenderResult render(const tessel::render::RenderWire::Request& request) override {
        // Unpacks the decoded request into the library's separate arguments; the base URL and the
        // budget come from the request's methods, the rest from its fields.
        return pool_->render(request.html, request.baseURL(), request.budget(), request.snippets,
                             request.screenshotWidth, request.runAxe);
    }
    void shutdown() override { pool_->shutdown(); }

private:
    std::shared_ptr<tessel::render::RenderPool> pool_;
};

}  // namespace

ServicePoolFactory renderPoolFactory() {
    return [](const tessel::render::RenderPoolConfiguration& configuration) {
        // Every call makes a new pool, so after a shutdown the holder never gets the ended one
        // back.
        return std::make_shared<BrowserPool>(configuration);
    };
}

}  // namespace pelmora::renderer
