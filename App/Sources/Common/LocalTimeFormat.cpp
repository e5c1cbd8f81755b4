/*
 * Turns a Unix time into a clock text through localtime_r, which fills a local struct, so
 * concurrent calls share no result buffer.
 */
#include <Common/LocalTimeFormat.h>

#include <ctime>

namespace pelmora {

std::string formatLocalTime(std::uint32_t secondsSince1970) {
    const std::time_t moment = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    if (localtime_r(&moment, &local) == nullptr) return "--:--:--";
    char text[16];
    const std::size_t length = std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return std::string(text, length);
}

}  // namespace pelmora
