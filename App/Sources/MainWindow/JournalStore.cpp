/*
 * Works out the paths of crawl journals from the environment, the start address and the clock; it
 * only builds strings and touches no folder.
 */
#include "MainWindow/JournalStore.h"

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace pelmora {

std::string JournalStore::root() {
    std::string base;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // The XDG rules ignore a relative value.
    if (dataHome != nullptr && dataHome[0] == '/') {
        base = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : "") + "/.local/share";
    }
    return base + "/Pelmora/Journale";
}

std::string JournalStore::directory(std::string_view startURL, std::chrono::system_clock::time_point now) {
    std::string host = "crawl";
    if (const auto url = tessel::core::URLNormalizer::tryNormalize(startURL, tessel::core::NormalizationPolicy::crawl())) {
        host = url->host;
        // A "/" left in the host would split the folder name into nested folders.
        for (char& c : host) {
            if (c == '/') {
                c = '_';
            }
        }
    }
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    // Zero-padded fields of fixed width make the names of one host sort by local time: 9 March
    // 2025, 07:05:02 gives "20250309-070502". tm_year counts from 1900 and tm_mon from 0.
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return root() + "/" + host + "-" + stamp;
}

}  // namespace pelmora
