/*
 * Asks the provider for each address in turn and returns the entries in input order, repeated
 * addresses included.
 */
#include "TesselIntegrations/BacklinkProvider.h"

namespace tessel::integrations {

std::vector<BacklinkEntry> fetchBacklinks(const std::vector<std::string>& urls, BacklinkProvider& provider) {
    std::vector<BacklinkEntry> entries;
    entries.reserve(urls.size());
    for (const std::string& url : urls) entries.push_back({url, provider.summary(url)});
    return entries;
}

}  // namespace tessel::integrations
