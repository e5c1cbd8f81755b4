// Builds URL store rows for the output and verification tests: one row per address, with the
// key the crawler would give it and only the fields these tests read.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include <TesselCore/NormalizedURL.h>
#include <TesselStore/URLStore.h>

namespace tessel::engine::test {

inline core::NormalizedURL url(std::string host, std::string path = "/", std::optional<std::string> query = std::nullopt,
                               std::string scheme = "https", std::optional<std::int64_t> port = std::nullopt) {
    return core::NormalizedURL{std::move(scheme), std::move(host), port, std::move(path), std::move(query)};
}

struct Row {
    core::NormalizedURL address;
    std::int16_t status = 200;
    store::URLFlags flags = store::URLFlags::isHTML;
    store::URLID redirectsTo = store::URLID::none;
};

inline store::URLID appendRow(store::URLStore& store, const Row& row) {
    store::URLStore::Incoming in;
    in.urlHash = row.address.key();
    in.host = row.address.host;
    in.path = row.address.path + (row.address.query ? "?" + *row.address.query : "");
    in.port = static_cast<std::uint16_t>(row.address.port.value_or(0));
    in.statusCode = row.status;
    in.flags = row.flags;
    if (row.address.scheme == "http") in.flags.insert(store::URLFlags::plainHTTP);
    in.redirectsTo = row.redirectsTo;
    in.contentType = row.flags.contains(store::URLFlags::isHTML) ? "text/html" : "application/pdf";
    return store.append(in);
}

}  // namespace tessel::engine::test

namespace tessel::store {
inline void PrintTo(URLID id, std::ostream* os) { *os << "URLID(" << id.rawValue << ")"; }
}  // namespace tessel::store
