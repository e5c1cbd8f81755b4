// The update feed: RSS 2.0 whose items carry our update namespace. One item per offered version:
//
//   <item>
//     <title>Pelmora 1.2</title>
//     <pelmora:version>12</pelmora:version>
//     <pelmora:shortVersionString>1.2</pelmora:shortVersionString>
//     <pelmora:minimumSystemVersion>12</pelmora:minimumSystemVersion>
//     <description>…</description>
//     <enclosure url="https://…/Pelmora-1.2.zip" length="123" type="application/octet-stream"
//                pelmora:edSignature="<Base64 of the Ed25519 signature of the archive>"/>
//   </item>
//
// Parsed with expat, event-driven; a document type declaration or an entity ends the parse,
// so a feed can neither reach outside files nor expand itself.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

struct UpdateItem {
    std::string title;
    std::string version;       // compared with CFBundleVersion
    std::string shortVersion;  // shown; the version when the item has none
    std::string minimumSystemVersion;
    std::string description;
    std::string enclosureURL;            // as written, resolved against the feed by the updater
    std::optional<std::int64_t> length;  // the enclosure's declared byte count
    std::string type;
    std::string edSignature;  // Base64

    friend bool operator==(const UpdateItem&, const UpdateItem&) = default;
};

class UpdateFeedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct UpdateFeed {
    static constexpr std::string_view namespaceURI = "https://pelmora.example/xmlns/update";
    static constexpr std::string_view namespacePrefix = "pelmora";

    // Items of the first channel, in document order. Throws UpdateFeedError (German text) when
    // the document is not well-formed XML, declares a document type or entities, or has no
    // `rss` root.
    static std::vector<UpdateItem> parse(std::string_view xml);
};

}  // namespace pelmora
