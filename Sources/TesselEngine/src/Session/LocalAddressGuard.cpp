#include "LocalAddressGuard.h"

#include <atomic>
#include <utility>

#include <TesselNet/LocalAddress.h>

namespace tessel::engine::detail {

namespace {

std::atomic<bool (*)(std::string_view)> startClassifier{nullptr};

}  // namespace

LocalAddressGuard::LocalAddressGuard(std::shared_ptr<net::HTTPTransport> inner,
                                     const std::vector<core::NormalizedURL>& seeds)
    : inner_(std::move(inner)) {
    if (seeds.empty()) return;
    startHost_ = seeds.front().host;
    for (const core::NormalizedURL& seed : seeds)
        if (seed.host != startHost_) otherSeedHosts_.insert(seed.host);
}

net::HTTPResponse LocalAddressGuard::fetch(const net::HTTPRequest& request) {
    if (request.refusesLocalAddresses || request.url.host == startHost_ ||
        (!otherSeedHosts_.empty() && otherSeedHosts_.contains(request.url.host)) || startIsLocal()) {
        return inner_->fetch(request);
    }
    net::HTTPRequest refusing = request;
    refusing.refusesLocalAddresses = true;
    return inner_->fetch(refusing);
}

bool LocalAddressGuard::startIsLocal() {
    // Asked on the first request to another host, on a worker: a name look-up of the start host
    // may take a while, and a crawl that never leaves its hosts never needs it.
    std::call_once(classified_, [this] {
        if (startHost_.empty()) return;
        auto* classifier = startClassifier.load(std::memory_order_acquire);
        startIsLocal_ = classifier ? classifier(startHost_) : net::isLocalHost(startHost_);
    });
    return startIsLocal_;
}

void LocalAddressGuard::setStartClassifierForTesting(bool (*classifier)(std::string_view host)) {
    startClassifier.store(classifier, std::memory_order_release);
}

}  // namespace tessel::engine::detail
