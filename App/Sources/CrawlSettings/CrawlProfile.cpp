/*
 * Converts crawl profiles to and from JSON in two shapes: a bare compact array, and a
 * pretty-printed object that holds the array next to a version. Both shapes share writeList() and
 * readList(), which pass each element to write() and fromJSON(). Reading is all or nothing: an
 * element that throws ends the call without a partial list.
 */
#include <CrawlSettings/CrawlProfile.h>

#include <nlohmann/json.hpp>

#include <Common/JSONFields.h>
#include <Common/JSONWriter.h>

namespace pelmora {

namespace {

void writeList(JSONWriter& w, const std::vector<CrawlProfile>& profiles) {
    w.beginArray();
    for (const CrawlProfile& profile : profiles) {
        profile.write(w);
    }
    w.endArray();
}

std::vector<CrawlProfile> readList(const nlohmann::json& array, const std::string& path) {
    // listFromJSON() hands over whatever was parsed, so an object or a number at the top level is
    // turned away here.
    if (!array.is_array()) {
        throw JSONDecodingError::typeMismatch(path);
    }
    std::vector<CrawlProfile> out;
    out.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        // The element's index goes into the path, so an error can name the profile it came from.
        out.push_back(CrawlProfile::fromJSON(array[i], JSONFields::elementPath(path, i)));
    }
    return out;
}

}  // namespace

void CrawlProfile::write(JSONWriter& w) const {
    w.beginObject();
    // Keys go out in alphabetical order, as in fileJSON().
    w.key("crawl");
    crawl.write(w);
    w.member("id", id);
    w.member("name", name);
    w.key("problemRules");
    writeProblemRuleSettings(w, problemRules);
    w.endObject();
}

CrawlProfile CrawlProfile::fromJSON(const nlohmann::json& value, const std::string& path) {
    const JSONFields f(value, path);
    CrawlProfile profile;
    profile.id = f.requireUUID("id");
    profile.name = f.requireString("name");
    const nlohmann::json& crawl = f.requireObject("crawl");
    try {
        profile.crawl = CrawlSettings::fromJSON(crawl);
    } catch (const JSONDecodingError& error) {
        // CrawlSettings::fromJSON() gets no path, so its message is prefixed here with the place
        // of this profile's "crawl" object. Exceptions of other types pass through unchanged.
        throw JSONDecodingError(f.childPath("crawl") + ": " + error.what());
    }
    profile.problemRules = problemRuleSettingsFromJSON(f.requireObject("problemRules"), f.childPath("problemRules"));
    return profile;
}

std::string CrawlProfile::listJSON(const std::vector<CrawlProfile>& profiles) {
    JSONWriter w(JSONWriter::Style::compact);
    writeList(w, profiles);
    return w.take();
}

std::vector<CrawlProfile> CrawlProfile::listFromJSON(std::string_view bytes) {
    return readList(parseUserJSON(bytes), "");
}

std::string CrawlProfile::fileJSON(const std::vector<CrawlProfile>& profiles) {
    JSONWriter w(JSONWriter::Style::pretty);
    w.beginObject();
    w.key("profiles");
    writeList(w, profiles);
    w.member("version", std::int64_t{1});
    w.endObject();
    return w.take();
}

std::vector<CrawlProfile> CrawlProfile::profilesFromFile(std::string_view bytes) {
    const nlohmann::json file = parseUserJSON(bytes);
    const JSONFields f(file, "");
    (void)f.requireInt("version");  // must be an integer; any version reads alike
    return readList(f.requireArray("profiles"), "profiles");
}

}  // namespace pelmora
