// Render wire payloads on arbitrary bytes (binary and XML property lists): decoding either
// gives a record or throws DecodingError, and a decoded record survives its own round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include <TesselRender/RenderWire.h>

namespace wire = tessel::render::RenderWire;

namespace {

// Offers the same bytes to three decoders in turn, each in its own try block, so a refusal by one
// still lets the next run. Whatever decodes is encoded, decoded again and compared on selected
// fields; a mismatch goes through check and aborts.
void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        const wire::Configuration configuration = wire::decodeConfiguration(bytes);
        // Tested on the converted configuration, whereas the comparison below uses the record's
        // own fields.
        check(configuration.configuration().poolSize >= 1);
        const auto again = wire::decodeConfiguration(wire::encode(configuration));
        check(again.poolSize == configuration.poolSize && again.budgetDuration == configuration.budgetDuration);
    } catch (const tessel::render::DecodingError&) {
    }
    try {
        const wire::Request request = wire::decodeRequest(bytes);
        const auto again = wire::decodeRequest(wire::encode(request));
        check(again.snippets.size() == request.snippets.size() && again.runAxe == request.runAxe);
        // Only the presence of a base URL is compared, not its text.
        check(again.baseURL().has_value() == request.baseURL().has_value());
    } catch (const tessel::render::DecodingError&) {
    }
    try {
        const wire::Response response = wire::decodeResponse(bytes);
        const auto result = response.result();
        // The response takes a longer way round: record to result, back to a record, then through
        // the bytes, so losses in either conversion show up as well.
        const auto again = wire::decodeResponse(wire::encode(wire::Response::from(result)));
        check(again.subresources.size() == response.subresources.size());
        check(again.consoleErrors.size() == response.consoleErrors.size());
        check(again.duration.duration() == response.duration.duration());
    } catch (const tessel::render::DecodingError&) {
    }
    return 0;
}
