// Small hand-made stores for the comparison tests: one line per row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <TesselCore/SipHash13.h>
#include <TesselStore/URLStore.h>

namespace tessel::diff::testing {

struct Row {
    std::string path{};
    std::int16_t status = 200;
    std::string host = "example.test";
    std::string title{};
    std::string h1{};
    store::URLID redirectsTo = store::URLID::none;
    store::URLID canonical = store::URLID::none;
};

inline store::URLID add(store::URLStore& s, const Row& row) {
    store::URLStore::Incoming in;
    in.urlHash = core::SipHash13::hash(row.host + row.path);
    in.host = row.host;
    in.path = row.path;
    in.title = row.title;
    in.h1 = row.h1;
    in.statusCode = row.status;
    in.flags = store::URLFlags::isHTML;
    in.redirectsTo = row.redirectsTo;
    in.canonical = row.canonical;
    return s.append(in);
}

inline store::URLID id(std::uint32_t raw) { return store::URLID{raw}; }

}  // namespace tessel::diff::testing
