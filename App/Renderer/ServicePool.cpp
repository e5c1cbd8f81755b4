#include "ServicePool.h"

#include <atomic>

#include <TesselRender/RenderError.h>

namespace pelmora::renderer {

namespace {

// Stands in until the browser pool is linked: every render fails the way an unusable browser
// engine is reported, and a shut-down pool refuses as any pool does.
class UnavailablePool final : public ServicePool {
public:
    tessel::render::RenderResult render(const tessel::render::RenderWire::Request&) override {
        if (shutDown_.load()) throw tessel::render::RenderError::poolShutDown();
        throw tessel::render::RenderError::webKitUnavailable();
    }
    void shutdown() override { shutDown_.store(true); }

private:
    std::atomic<bool> shutDown_{false};
};

}  // namespace

ServicePoolFactory renderPoolFactory() {
    return [](const tessel::render::RenderPoolConfiguration&) { return std::make_shared<UnavailablePool>(); };
}

}  // namespace pelmora::renderer
