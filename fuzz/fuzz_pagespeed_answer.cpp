// Page-speed answers on arbitrary bytes: reading with the unread members dropped while parsing
// gives exactly what reading the whole tree gives, the same result or a failure in both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <TesselCore/JSONFields.h>
#include <TesselIntegrations/PageSpeedInsightsClient.h>

using tessel::integrations::PageSpeedInsightsClient;
using tessel::integrations::PageSpeedResult;

namespace {

std::optional<PageSpeedResult> read(std::string_view bytes, bool dropUnread) {
    try {
        const nlohmann::json tree = dropUnread
                                        ? tessel::core::parseUserJSON(bytes, PageSpeedInsightsClient::answerShape())
                                        : tessel::core::parseUserJSON(bytes);
        return PageSpeedInsightsClient::result("u", tree);
    } catch (const nlohmann::json::exception&) {
    } catch (const tessel::core::JSONDecodingError&) {
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (read(bytes, true) != read(bytes, false)) std::abort();
    return 0;
}
