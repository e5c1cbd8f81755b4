// The crawl's requests to hosts other than its start hosts: a page on the web that links to
// "http://127.0.0.1/admin/delete" or to a router at 192.168.0.1 must not make the crawler send
// that request from the user's machine. They refuse local addresses (TesselNet/LocalAddress.h),
// unless the crawl starts at such an address itself: a crawl of a site on the user's own machine
// or network follows its links there as before. Requests to the start hosts pass untouched, so
// the crawl's own pages pay one host comparison.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselNet/HTTP.h>

namespace tessel::engine::detail {

class LocalAddressGuard final : public net::HTTPTransport {
public:
    // The first seed is the start address; every seed's host is one of the crawl's own.
    LocalAddressGuard(std::shared_ptr<net::HTTPTransport> inner, const std::vector<core::NormalizedURL>& seeds);

    net::HTTPResponse fetch(const net::HTTPRequest& request) override;

    // Decides in place of net::isLocalHost whether a start host is local (nullptr: net::isLocalHost
    // again). Tests serve their sites on 127.0.0.1 and stand it in for a host elsewhere.
    static void setStartClassifierForTesting(bool (*classifier)(std::string_view host));

private:
    bool startIsLocal();

    const std::shared_ptr<net::HTTPTransport> inner_;
    std::string startHost_;
    std::unordered_set<std::string> otherSeedHosts_;
    std::once_flag classified_;
    bool startIsLocal_ = false;  // set once, under classified_
};

}  // namespace tessel::engine::detail
