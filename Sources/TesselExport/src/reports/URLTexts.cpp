#include "reports/URLTexts.h"

#include <algorithm>

namespace tessel::exporting {

namespace {

// Host lengths beyond this many distinct ones make a target's hosts too costly to find by
// their prefixes; every row is then made.
constexpr std::size_t maxHostLengths = 64;

std::size_t digitCount(std::uint16_t port) noexcept {
    return port >= 10000 ? 5 : port >= 1000 ? 4 : port >= 100 ? 3 : port >= 10 ? 2 : 1;
}

}  // namespace

URLTexts::URLShapes::URLShapes(const store::URLStore& store, const URLTexts& texts) {
    const core::InternPool& hosts = store.hosts();
    hostLength_.resize(static_cast<std::size_t>(hosts.count()));
    std::vector<std::size_t> lengths;  // the distinct host lengths, for a target's prefixes
    for (std::size_t id = 0; id < hostLength_.size(); ++id) {
        const auto bytes = hosts.bytes(core::InternID{static_cast<std::uint32_t>(id)});
        hostLength_[id] = bytes ? static_cast<std::uint32_t>(bytes->size()) : 0;
        if (bytes && std::find(lengths.begin(), lengths.end(), bytes->size()) == lengths.end()) {
            if (lengths.size() == maxHostLengths) return;
            lengths.push_back(bytes->size());
        }
    }
    std::vector<std::uint64_t> keys;
    for (std::size_t id = 0; id < texts.added_; ++id) {
        if (!texts.isWanted(static_cast<std::int32_t>(id))) continue;
        const std::string_view text = texts.text(static_cast<std::int32_t>(id));
        // An empty URL is what a row beyond the columns makes.
        if (text.empty() || text.find("\xEF\xBF\xBD") != std::string_view::npos) return;
        bool plain = false;
        std::string_view rest;
        if (text.starts_with("https://")) {
            rest = text.substr(8);
        } else if (text.starts_with("http://")) {
            plain = true;
            rest = text.substr(7);
        } else {
            continue;  // no row's URL
        }
        keys.push_back(key(plain, noHost, text.size()));
        for (const std::size_t length : lengths) {
            if (length > rest.size()) continue;
            if (const auto host = hosts.find(rest.substr(0, length))) keys.push_back(key(plain, host->rawValue, text.size()));
        }
    }
    // About 16 bits per key: a row of another shape passes for about one in sixteen when every
    // key is distinct.
    std::size_t bits = 64;
    unsigned bitsLog = 6;
    while (bits < keys.size() * 16) {
        bits *= 2;
        ++bitsLog;
    }
    bits_.assign(bits / 64, 0);
    shift_ = 64 - bitsLog;
    for (const std::uint64_t k : keys) mark(k);
    flags_ = store.flags();
    port_ = store.port();
    hostID_ = store.hostID();
    pathOffset_ = store.pathOffset();
    pathLength_ = store.pathLength();
    blobSize_ = store.blob().size();
    all_ = false;
}

bool URLTexts::URLShapes::mayMatch(std::uint32_t row) const noexcept {
    if (all_) return true;
    // As appendAbsoluteString reads the row: a row beyond these columns makes the empty URL,
    // which no target is.
    if (row >= flags_.size() || row >= port_.size()) return false;
    const bool plain = flags_[row].contains(store::URLFlags::plainHTTP);
    std::size_t length = (plain ? 4 : 5) + 3;
    std::uint32_t host = noHost;
    if (row < hostID_.size() && hostID_[row] < hostLength_.size()) {
        host = hostID_[row];
        length += hostLength_[host];
    }
    if (const std::uint16_t port = port_[row]; port != 0) length += 1 + digitCount(port);
    if (row < pathOffset_.size() && row < pathLength_.size()) {
        const std::uint64_t offset = pathOffset_[row];
        const std::uint16_t pathLength = pathLength_[row];
        if (pathLength != 0 && offset + pathLength <= blobSize_) length += pathLength;
    }
    const std::size_t b = bit(key(plain, host, length));
    return (bits_[b / 64] >> (b % 64)) & 1U;
}

}  // namespace tessel::exporting
