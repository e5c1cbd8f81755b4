// What the service needs of a render pool: a blocking render of one decoded request, and a
// shutdown that refuses further renders and waits for the pool to stop. The holder reaches the
// pool only through this, so its sharing rules are checked against a fake pool.
#pragma once

#include <functional>
#include <memory>

#include <TesselRender/RenderPoolConfiguration.h>
#include <TesselRender/RenderResult.h>
#include <TesselRender/RenderWire.h>

namespace pelmora::renderer {

class ServicePool {
public:
    virtual ~ServicePool() = default;
    // Throws RenderError (poolShutDown once shut down); every other failure is in the result.
    virtual tessel::render::RenderResult render(const tessel::render::RenderWire::Request& request) = 0;
    virtual void shutdown() = 0;
};

// Creates no browser yet: a pool starts its browser with its first render.
using ServicePoolFactory =
    std::function<std::shared_ptr<ServicePool>(const tessel::render::RenderPoolConfiguration& configuration)>;

// The program's pool factory.
ServicePoolFactory renderPoolFactory();

}  // namespace pelmora::renderer
