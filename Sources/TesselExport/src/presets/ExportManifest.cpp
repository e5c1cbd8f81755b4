/*
 * Writes an export's manifest as JSON text and reads it back. encode() and decode() use the same
 * member names, so a change to one needs the same change in the other. decode() demands every
 * member with its proper type, ignores members it doesn't know, and reports bad content as
 * DecodingError. ExportFolder catches just that type to treat a file as no manifest, so a new
 * check here should throw it too.
 */
#include "TesselExport/ExportManifest.h"

#include <nlohmann/json.hpp>

#include "dates/UTCText.h"

namespace tessel::exporting {

namespace {

using nlohmann::json;

// nlohmann's default object keeps its members sorted by name, which is the order the file
// promises.
json entryJSON(const ExportManifest::FileEntry& entry) {
    json object = json::object();
    object["reportID"] = entry.reportID;
    object["title"] = entry.title;
    object["fileName"] = entry.fileName;
    object["rowCount"] = entry.rowCount;
    return object;
}

// The reference points into `object` and is valid only as long as that value lives.
const json& member(const json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end()) throw ExportManifest::DecodingError(std::string("member missing: ") + name);
    return *found;
}

std::string stringMember(const json& object, const char* name) {
    const json& value = member(object, name);
    if (!value.is_string()) throw ExportManifest::DecodingError(std::string("not a text: ") + name);
    return value.get<std::string>();
}

std::int64_t integerMember(const json& object, const char* name) {
    const json& value = member(object, name);
    // The parser stores non-negative integers as unsigned, so 12 takes this branch and -1 the one
    // below. The limit is checked before the cast because a larger value would turn negative.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(INT64_MAX)) throw ExportManifest::DecodingError("rowCount out of range");
        return static_cast<std::int64_t>(n);
    }
    // A number with a fraction part is refused, even 3.0.
    if (!value.is_number_integer()) throw ExportManifest::DecodingError(std::string("not an integer: ") + name);
    return value.get<std::int64_t>();
}

}  // namespace

std::string ExportManifest::encode() const {
    json files = json::array();
    // `this->` is needed because the local JSON array hides the member of the same name.
    for (const FileEntry& entry : this->files) files.push_back(entryJSON(entry));
    json object = json::object();
    object["presetName"] = presetName;
    object["generatedAt"] = dates::iso8601(generatedAt);
    object["crawlSource"] = crawlSource;
    object["format"] = format;
    object["files"] = std::move(files);
    // Bytes that are not valid UTF-8 are replaced, since the default handler would throw and lose
    // the whole manifest; other non-ASCII text stays unescaped.
    return object.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

ExportManifest ExportManifest::decode(std::string_view text) {
    json object;
    try {
        object = json::parse(text);
    } catch (const json::exception& error) {
        // Translates the library's exception, so callers need not know which JSON library is used.
        throw DecodingError(error.what());
    }
    if (!object.is_object()) throw DecodingError("not a JSON object");
    ExportManifest manifest;
    manifest.presetName = stringMember(object, "presetName");
    const std::string generatedAt = stringMember(object, "generatedAt");
    // iso8601() drops fractions of a second, so a decoded time can be slightly earlier than the
    // one encoded.
    const auto date = dates::parseISO8601(generatedAt);
    if (!date) throw DecodingError("generatedAt is no ISO 8601 date: " + generatedAt);
    manifest.generatedAt = *date;
    manifest.crawlSource = stringMember(object, "crawlSource");
    manifest.format = stringMember(object, "format");
    const json& files = member(object, "files");
    if (!files.is_array()) throw DecodingError("files is not a list");
    // The list keeps its order in both directions; one bad entry rejects the whole manifest.
    for (const json& entry : files) {
        if (!entry.is_object()) throw DecodingError("a file entry is not an object");
        manifest.files.push_back(FileEntry{stringMember(entry, "reportID"), stringMember(entry, "title"),
                                           stringMember(entry, "fileName"), integerMember(entry, "rowCount")});
    }
    return manifest;
}

}  // namespace tessel::exporting
