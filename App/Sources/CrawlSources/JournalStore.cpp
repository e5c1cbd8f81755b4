#include <CrawlSources/JournalStore.h>

#include <CrawlSources/JournalFolderLock.h>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>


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
    const auto url = tessel::core::URLNormalizer::tryNormalize(startURL, tessel::core::NormalizationPolicy::crawl());
    return root() + "/" + folderName(url ? std::string_view(url->host) : std::string_view("crawl"), now);
}

std::string JournalStore::folderName(std::string_view host, std::chrono::system_clock::time_point now) {
    std::string name(host);
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return name + "-" + stamp;
}

namespace {


}  // namespace

std::vector<JournalStore::Zurueckgelassen> JournalStore::abandoned() {
    const std::string base = root();
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(base, error);
    if (error) return {};
    for (const auto end = std::filesystem::directory_iterator(); entries != end; entries.increment(error)) {
        if (error) return {};
        names.push_back(entries->path().filename().string());
    }
    // Byte order: the timestamp in the name makes one host's folders newest first.
    std::sort(names.begin(), names.end(), std::greater<>());

    std::vector<Zurueckgelassen> journals;
    for (std::string& name : names) {
        std::string path = base + "/" + name;
        if (JournalFolderLock::belongsToRunningCrawl(path)) continue;
        if (auto recovered = tessel::engine::CrawlJournal(path).latest()) {
            journals.push_back({std::move(path), std::move(name), std::move(*recovered)});
        }
    }
    return journals;
}

std::string JournalStore::pendingURLList(const Zurueckgelassen& journal) {
    std::string list;
    bool first = true;
    for (const auto& pending : journal.recovered.manifest.pending) {
        if (!first) list += '\n';
        first = false;
        list += pending.url().absoluteString();
    }
    return list;
}

}  // namespace pelmora
