// Small hand-made stores for the comparison tests: one line per row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <TesselCore/SipHash13.h>
#include <TesselStore/URLStore.h>

namespace tessel::diff::testing {

// A bare Row is an indexable HTML page with status 200 on example.test, so a test spells out just
// the fields it compares; add() copies them into a store record and returns the new row's ID.
struct Row {
    std::string path{};
    std::int16_t status = 200;
    std::string host = "example.test";
    std::string title{};
    std::string h1{};
    // Holds an ID, not a path: use what add() returned for the target, or id() to name a row by
    // number.
    store::URLID redirectsTo = store::URLID::none;
    store::URLID canonical = store::URLID::none;
    std::uint64_t simhash = 0;
    bool html = true;
    std::int32_t contentLength = 0;
    std::uint32_t inlinks = 0;
    std::uint8_t depth = 0;
    bool noindex = false;
    std::uint16_t port = 0;  // 0: the scheme's own
    bool plainHTTP = false;
};

inline store::URLID add(store::URLStore& s, const Row& row) {
    store::URLStore::Incoming in;
    // Scheme and port stay out of the hash: "example.test" with "/a" hashes "example.test/a",
    // whatever plainHTTP and port say.
    in.urlHash = core::SipHash13::hash(row.host + row.path);
    in.host = row.host;
    in.path = row.path;
    in.title = row.title;
    in.h1 = row.h1;
    in.statusCode = row.status;
    if (row.html) in.flags.insert(store::URLFlags::isHTML);
    if (row.noindex) in.flags.insert(store::URLFlags::noindex);
    if (row.plainHTTP) in.flags.insert(store::URLFlags::plainHTTP);
    in.port = row.port;
    in.redirectsTo = row.redirectsTo;
    in.canonical = row.canonical;
    in.simhash = row.simhash;
    in.contentLength = row.contentLength;
    in.depth = row.depth;
    const store::URLID added = s.append(in);
    // Inlinks are set separately, after append, because the call needs the new row's ID.
    s.setLinkCounts(added, row.inlinks, 0);
    return added;
}

inline store::URLID id(std::uint32_t raw) { return store::URLID{raw}; }

}  // namespace tessel::diff::testing
