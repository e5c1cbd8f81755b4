// The seam for backlink data of pages: what an adapter for a backlink service implements, the
// summary it returns, and the asking of one provider for a list of addresses. No adapter ships;
// the credential stores know a `backlinks` service for the key one would use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel::integrations {

struct BacklinkSummary {
    std::int64_t referringDomains = 0;  // distinct domains linking to the page
    double authorityScore = 0;          // on the provider's own scale

    friend bool operator==(const BacklinkSummary&, const BacklinkSummary&) = default;
};

class BacklinkProvider {
public:
    virtual ~BacklinkProvider() = default;
    // The summary of one page address; blocks; throws whatever the service's failure is. A
    // provider of a rate-limited service paces itself.
    virtual BacklinkSummary summary(const std::string& url) = 0;
};

struct BacklinkEntry {
    std::string url;
    BacklinkSummary value;

    friend bool operator==(const BacklinkEntry&, const BacklinkEntry&) = default;
};

// Asks `provider` for each address in order, one after another (a repeated address is asked
// again): one entry per address, or the provider's first error unchanged and nothing else.
std::vector<BacklinkEntry> fetchBacklinks(const std::vector<std::string>& urls, BacklinkProvider& provider);

}  // namespace tessel::integrations
