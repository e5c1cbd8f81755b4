/*
 * Converts the settings record to JSON and back, and splits editor text into entries. Both output
 * forms come from write() and differ only in the writer's style. Both readings end in fromJSON():
 * decoded() first lays the stored keys over the defaults and passes on the merged object, so types
 * are checked in one place. Field names are spelled out in write() and again in fromJSON(), so a
 * new field has to be added to both; decoded() then picks up its default through write().
 */
#include <CrawlSettings/CrawlSettings.h>

#include <TesselCore/Random.h>
#include <TesselCore/Text.h>
#include <TesselEngine/CrawlConfiguration.h>

#include <string>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include <Common/JSONFields.h>
#include <Common/JSONWriter.h>

namespace pelmora {

using nlohmann::json;

// Ids are compared as plain text, so the letter case is part of the identity.
std::string newRuleID() {
    return tessel::core::randomUUIDText(tessel::core::HexCase::upper);
}

// Supplies the default of renderingSparseMaxLinks from the engine's own threshold. If the engine's
// number changes, new records follow it, while stored ones keep theirs because write() always
// writes the field.
std::int64_t CrawlSettings::standardSparseMaxLinks() noexcept {
    return tessel::engine::RenderingSparseThreshold::standard().maxLinks;
}

// The same for renderingSparseMaxWords.
std::int64_t CrawlSettings::standardSparseMaxWords() noexcept {
    return tessel::engine::RenderingSparseThreshold::standard().maxWords;
}

// One shared object for the life of the program, so the reference may be kept.
const CrawlSettings& CrawlSettings::defaults() {
    static const CrawlSettings shared;
    return shared;
}

// ---- Raw values ---------------------------------------------------------------------------------

std::string_view rawValue(CrawlSettings::RenderingModeSetting mode) noexcept {
    // These words are the stored format: changing one makes existing settings and profiles
    // unreadable. There is no default label, so compilers that check enum switches can point out a
    // missing enumerator.
    switch (mode) {
    case CrawlSettings::RenderingModeSetting::off: return "off";
    case CrawlSettings::RenderingModeSetting::always: return "always";
    case CrawlSettings::RenderingModeSetting::whenSparse: return "whenSparse";
    }
    // Reached only by a value outside the enumerators, for instance one made by a cast.
    return "off";
}

// Compares against rawValue(), so each word is spelled in one place. The match is exact:
// "whensparse" gives nullopt. A new mode must join the list below, or it could be written but not
// read back.
std::optional<CrawlSettings::RenderingModeSetting> renderingModeFromRaw(std::string_view raw) noexcept {
    using Mode = CrawlSettings::RenderingModeSetting;
    for (const Mode mode : {Mode::off, Mode::always, Mode::whenSparse}) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

std::string_view rawValue(CrawlSettings::ExtractionRule::Mode mode) noexcept {
    using Mode = CrawlSettings::ExtractionRule::Mode;
    // Stored words again, read back by extractionModeFromRaw().
    switch (mode) {
    case Mode::innerText: return "innerText";
    case Mode::attribute: return "attribute";
    case Mode::outerHTML: return "outerHTML";
    case Mode::matchCount: return "matchCount";
    }
    return "innerText";
}

std::optional<CrawlSettings::ExtractionRule::Mode> extractionModeFromRaw(std::string_view raw) noexcept {
    using Mode = CrawlSettings::ExtractionRule::Mode;
    // Must name every enumerator, for the same reason as in renderingModeFromRaw().
    for (const Mode mode : {Mode::innerText, Mode::attribute, Mode::outerHTML, Mode::matchCount}) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

// ---- Writing ------------------------------------------------------------------------------------
// Keys in ascending order in every object, so one writer serves the compact and the export form.

namespace {

// One overload per rule type; writeRules() picks it by the element type. The members are put in
// ascending order by hand, so a new one belongs at its sorted place, not at the end.
void writeRule(JSONWriter& w, const CrawlSettings::PathLimit& r) {
    w.beginObject();
    w.member("id", r.id);
    w.member("maxURLs", r.maxURLs);
    w.member("pathPrefix", r.pathPrefix);
    w.endObject();
}
void writeRule(JSONWriter& w, const CrawlSettings::RewriteRule& r) {
    w.beginObject();
    w.member("id", r.id);
    w.member("pattern", r.pattern);
    w.member("replacement", r.replacement);
    w.endObject();
}
void writeRule(JSONWriter& w, const CrawlSettings::SearchRule& r) {
    w.beginObject();
    w.member("caseInsensitive", r.caseInsensitive);
    w.member("id", r.id);
    w.member("maxMatches", r.maxMatches);
    w.member("name", r.name);
    w.member("pattern", r.pattern);
    w.endObject();
}
// The attribute is written in every mode, even where it has no effect, because readRule() requires
// the key.
void writeRule(JSONWriter& w, const CrawlSettings::ExtractionRule& r) {
    w.beginObject();
    w.member("attribute", r.attribute);
    w.member("id", r.id);
    w.member("maxMatches", r.maxMatches);
    // Stored as a word, so reordering the enumerators does not change the meaning of existing
    // files.
    w.member("mode", rawValue(r.mode));
    w.member("name", r.name);
    w.member("selector", r.selector);
    w.endObject();
}
void writeRule(JSONWriter& w, const CrawlSettings::SnippetRule& r) {
    w.beginObject();
    w.member("id", r.id);
    w.member("name", r.name);
    w.member("source", r.source);
    w.endObject();
}
void writeRule(JSONWriter& w, const CrawlSettings::SegmentRule& r) {
    w.beginObject();
    w.member("id", r.id);
    w.member("name", r.name);
    w.member("pathPrefix", r.pathPrefix);
    w.endObject();
}

// An empty list is written as an empty array, not left out, because readRules() requires the key.
template <class Rule>
void writeRules(JSONWriter& w, std::string_view key, const std::vector<Rule>& rules) {
    w.key(key);
    w.beginArray();
    for (const Rule& rule : rules) {
        writeRule(w, rule);
    }
    w.endArray();
}

void writeStrings(JSONWriter& w, std::string_view key, const std::vector<std::string>& strings) {
    w.key(key);
    w.stringArray(strings);
}

void writeLimit(JSONWriter& w, std::string_view key, const std::optional<std::int64_t>& limit) {
    // An absent limit is left out, never written as null; a present 0 is written.
    if (limit) {
        w.member(key, *limit);
    }
}

}  // namespace

// Apart from the optional limits, every field is written even when it equals its default, since
// fromJSON() demands it. The order is that of the key text, not of the declaration: "segments"
// follows "seedsFromSitemaps" because 'g' comes after 'e'.
void CrawlSettings::write(JSONWriter& w) const {
    w.beginObject();
    w.member("checksAccessibility", checksAccessibility);
    w.member("checksAccessibilityAxe", checksAccessibilityAxe);
    w.member("checksImageSizes", checksImageSizes);
    writeStrings(w, "excludePatterns", excludePatterns);
    writeStrings(w, "explicitSitemapURLs", explicitSitemapURLs);
    writeRules(w, "extractionRules", extractionRules);
    w.member("fetchesAssets", fetchesAssets);
    w.key("formLogin");
    w.beginObject();
    w.member("actionURL", formLogin.actionURL);
    w.member("enabled", formLogin.enabled);
    w.member("includesHiddenFields", formLogin.includesHiddenFields);
    w.member("loginPageURL", formLogin.loginPageURL);
    // The name of the form's password input, by default "password", not a password.
    w.member("passwordField", formLogin.passwordField);
    w.member("username", formLogin.username);
    w.member("usernameField", formLogin.usernameField);
    w.endObject();
    w.key("httpAuth");
    w.beginObject();
    w.member("clientCertificatePath", httpAuth.clientCertificatePath);
    w.member("enabled", httpAuth.enabled);
    w.member("username", httpAuth.username);
    w.endObject();
    writeStrings(w, "includePatterns", includePatterns);
    w.member("includeSubdomains", includeSubdomains);
    w.member("linkGraphEnabled", linkGraphEnabled);
    w.member("maxDepth", maxDepth);
    // The six optional limits start here. Unset ones are missing from the output, so a default
    // record has none of these keys, and fromJSON() reads them with optionalInt.
    writeLimit(w, "maxFolderDepth", maxFolderDepth);
    writeLimit(w, "maxLinksPerPage", maxLinksPerPage);
    writeLimit(w, "maxPageSizeBytes", maxPageSizeBytes);
    writeLimit(w, "maxQueryParameters", maxQueryParameters);
    writeLimit(w, "maxURLsPerClickDepth", maxURLsPerClickDepth);
    writeLimit(w, "maxURLsPerSubdomain", maxURLsPerSubdomain);
    writeRules(w, "pathLimits", pathLimits);
    writeStrings(w, "pathPrefixes", pathPrefixes);
    w.member("politenessDelayMS", politenessDelayMS);
    w.member("renderingMode", rawValue(renderingMode));
    w.member("renderingSparseMaxLinks", renderingSparseMaxLinks);
    w.member("renderingSparseMaxWords", renderingSparseMaxWords);
    w.member("rewriteDryRunSamples", rewriteDryRunSamples);
    writeRules(w, "rewriteRules", rewriteRules);
    w.member("robotsEnabled", robotsEnabled);
    w.member("robotsProductToken", robotsProductToken);
    w.member("robotsTestPath", robotsTestPath);
    w.member("robotsTestText", robotsTestText);
    w.member("screenshotDirectory", screenshotDirectory);
    writeRules(w, "searchRules", searchRules);
    w.member("seedsFromSitemaps", seedsFromSitemaps);
    writeRules(w, "segments", segments);
    writeRules(w, "snippetRules", snippetRules);
    w.member("spellCheckLanguage", spellCheckLanguage);
    w.member("validatesStructuredData", validatesStructuredData);
    w.member("warcPath", warcPath);
    w.endObject();
}

// Also supplies the default map in decoded(), so a change to the output of write() reaches the
// tolerant reading as well.
std::string CrawlSettings::compactJSON() const {
    JSONWriter w(JSONWriter::Style::compact);
    write(w);
    return w.take();
}

// Same keys and values as compactJSON(), so decoded() can read either text.
std::string CrawlSettings::exportJSON() const {
    JSONWriter w(JSONWriter::Style::pretty);
    write(w);
    return w.take();
}

// ---- Strict reading -----------------------------------------------------------------------------

namespace {

// The unnamed pointer is only a tag: overloads cannot differ by return type alone, so readRules()
// passes a null pointer of the wanted rule type to select one. It is never dereferenced. The
// random id the record is born with is overwritten by the one from the file.
CrawlSettings::PathLimit readRule(const JSONFields& f, CrawlSettings::PathLimit*) {
    CrawlSettings::PathLimit r;
    r.id = f.requireUUID("id");
    r.pathPrefix = f.requireString("pathPrefix");
    r.maxURLs = f.requireInt("maxURLs");
    return r;
}

CrawlSettings::RewriteRule readRule(const JSONFields& f, CrawlSettings::RewriteRule*) {
    CrawlSettings::RewriteRule r;
    r.id = f.requireUUID("id");
    r.pattern = f.requireString("pattern");
    r.replacement = f.requireString("replacement");
    return r;
}

CrawlSettings::SearchRule readRule(const JSONFields& f, CrawlSettings::SearchRule*) {
    CrawlSettings::SearchRule r;
    r.id = f.requireUUID("id");
    r.name = f.requireString("name");
    r.pattern = f.requireString("pattern");
    r.caseInsensitive = f.requireBool("caseInsensitive");
    r.maxMatches = f.requireInt("maxMatches");
    return r;
}

CrawlSettings::ExtractionRule readRule(const JSONFields& f, CrawlSettings::ExtractionRule*) {
    CrawlSettings::ExtractionRule r;
    r.id = f.requireUUID("id");
    r.name = f.requireString("name");
    r.selector = f.requireString("selector");
    const auto mode = extractionModeFromRaw(f.requireString("mode"));
    // An unknown word fails the whole reading instead of falling back to innerText, which would
    // silently change what the rule extracts. The path in the error leads to this rule's mode.
    if (!mode) {
        throw JSONDecodingError::dataCorrupted(f.childPath("mode"));
    }
    r.mode = *mode;
    r.attribute = f.requireString("attribute");
    r.maxMatches = f.requireInt("maxMatches");
    return r;
}

CrawlSettings::SnippetRule readRule(const JSONFields& f, CrawlSettings::SnippetRule*) {
    CrawlSettings::SnippetRule r;
    r.id = f.requireUUID("id");
    r.name = f.requireString("name");
    r.source = f.requireString("source");
    return r;
}

CrawlSettings::SegmentRule readRule(const JSONFields& f, CrawlSettings::SegmentRule*) {
    CrawlSettings::SegmentRule r;
    r.id = f.requireUUID("id");
    r.name = f.requireString("name");
    r.pathPrefix = f.requireString("pathPrefix");
    return r;
}

// Reads a list in file order. The first bad element throws, so a list is never returned with
// entries missing.
template <class Rule>
std::vector<Rule> readRules(const JSONFields& f, std::string_view key) {
    const json& array = f.requireArray(key);
    const std::string arrayPath = f.childPath(key);
    std::vector<Rule> out;
    out.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        // The element path carries the index, so an error tells which rule of the list failed.
        out.push_back(readRule(JSONFields(array[i], JSONFields::elementPath(arrayPath, i)), static_cast<Rule*>(nullptr)));
    }
    // The views find, edit and remove a rule by its id: a second rule with the same id (a file
    // edited by hand, two profiles merged) would be hidden behind the first and removed with
    // it. The later one gets a fresh id, so every rule stays visible on its own.
    std::unordered_set<std::string> seen;
    // For ids A, A and B, the first A and the B stay, while insert refuses the second A and the
    // loop draws new ids until one is accepted. Uniqueness holds within one list only. Since the
    // new id is random, reading such a text twice gives two records that compare unequal.
    seen.reserve(out.size());
    for (Rule& rule : out) {
        while (!seen.insert(rule.id).second) rule.id = newRuleID();
    }
    return out;
}

// Checks the type only: empty strings, duplicates and surrounding blanks are kept as they stand,
// in file order.
std::vector<std::string> readStrings(const JSONFields& f, std::string_view key) {
    const json& array = f.requireArray(key);
    std::vector<std::string> out;
    out.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (!array[i].is_string()) {
            throw JSONDecodingError::typeMismatch(JSONFields::elementPath(f.childPath(key), i));
        }
        out.push_back(array[i].get<std::string>());
    }
    return out;
}

// All seven keys are required, so the member defaults, such as "username" for usernameField, never
// fill a gap here.
CrawlSettings::FormLoginSettings readFormLogin(const JSONFields& f) {
    CrawlSettings::FormLoginSettings r;
    r.enabled = f.requireBool("enabled");
    r.loginPageURL = f.requireString("loginPageURL");
    r.actionURL = f.requireString("actionURL");
    r.usernameField = f.requireString("usernameField");
    r.username = f.requireString("username");
    r.passwordField = f.requireString("passwordField");
    r.includesHiddenFields = f.requireBool("includesHiddenFields");
    return r;
}

// Strict in the same way. Neither login record reads a password from the JSON.
CrawlSettings::HTTPAuthSettings readHTTPAuth(const JSONFields& f) {
    CrawlSettings::HTTPAuthSettings r;
    r.enabled = f.requireBool("enabled");
    r.username = f.requireString("username");
    r.clientCertificatePath = f.requireString("clientCertificatePath");
    return r;
}

}  // namespace

// Fills a local record, so an exception discards it and the caller gets either a complete record
// or none. The reads follow the declaration order of the fields, which makes a skipped field easy
// to spot; if several keys are bad, the first one in this order is reported.
CrawlSettings CrawlSettings::fromJSON(const json& value) {
    const JSONFields f(value, "");
    CrawlSettings s;
    s.includeSubdomains = f.requireBool("includeSubdomains");
    s.pathPrefixes = readStrings(f, "pathPrefixes");
    s.includePatterns = readStrings(f, "includePatterns");
    s.excludePatterns = readStrings(f, "excludePatterns");
    s.maxDepth = f.requireInt("maxDepth");
    s.fetchesAssets = f.requireBool("fetchesAssets");
    // For these limits a missing key is valid and means that no limit is set.
    s.maxFolderDepth = f.optionalInt("maxFolderDepth");
    s.maxQueryParameters = f.optionalInt("maxQueryParameters");
    s.maxURLsPerClickDepth = f.optionalInt("maxURLsPerClickDepth");
    s.maxURLsPerSubdomain = f.optionalInt("maxURLsPerSubdomain");
    s.maxLinksPerPage = f.optionalInt("maxLinksPerPage");
    s.maxPageSizeBytes = f.optionalInt("maxPageSizeBytes");
    s.pathLimits = readRules<PathLimit>(f, "pathLimits");
    s.robotsEnabled = f.requireBool("robotsEnabled");
    s.robotsProductToken = f.requireString("robotsProductToken");
    s.robotsTestText = f.requireString("robotsTestText");
    s.robotsTestPath = f.requireString("robotsTestPath");
    s.rewriteRules = readRules<RewriteRule>(f, "rewriteRules");
    s.rewriteDryRunSamples = f.requireString("rewriteDryRunSamples");
    const auto mode = renderingModeFromRaw(f.requireString("renderingMode"));
    // The mode gets the same treatment as in the extraction rules: an unknown word is an error and
    // does not become off, although rawValue() has that fallback when writing.
    if (!mode) {
        throw JSONDecodingError::dataCorrupted("renderingMode");
    }
    s.renderingMode = *mode;
    s.renderingSparseMaxLinks = f.requireInt("renderingSparseMaxLinks");
    s.renderingSparseMaxWords = f.requireInt("renderingSparseMaxWords");
    s.linkGraphEnabled = f.requireBool("linkGraphEnabled");
    s.seedsFromSitemaps = f.requireBool("seedsFromSitemaps");
    s.explicitSitemapURLs = readStrings(f, "explicitSitemapURLs");
    s.searchRules = readRules<SearchRule>(f, "searchRules");
    s.extractionRules = readRules<ExtractionRule>(f, "extractionRules");
    s.snippetRules = readRules<SnippetRule>(f, "snippetRules");
    s.validatesStructuredData = f.requireBool("validatesStructuredData");
    s.checksAccessibility = f.requireBool("checksAccessibility");
    s.checksAccessibilityAxe = f.requireBool("checksAccessibilityAxe");
    s.checksImageSizes = f.requireBool("checksImageSizes");
    s.spellCheckLanguage = f.requireString("spellCheckLanguage");
    s.screenshotDirectory = f.requireString("screenshotDirectory");
    s.warcPath = f.requireString("warcPath");
    s.segments = readRules<SegmentRule>(f, "segments");
    // The second argument is the path of the nested object, so errors inside it are reported
    // beneath that name.
    s.formLogin = readFormLogin(JSONFields(f.requireObject("formLogin"), "formLogin"));
    s.httpAuth = readHTTPAuth(JSONFields(f.requireObject("httpAuth"), "httpAuth"));
    s.politenessDelayMS = f.requireInt("politenessDelayMS");
    return s;
}

// ---- Tolerant reading ---------------------------------------------------------------------------

CrawlSettings CrawlSettings::decoded(std::string_view bytes) {
    // Bare scalars and bytes that are not JSON fail here, with the parser's error.
    const json parsed = parseUserJSON(bytes);
    if (!parsed.is_object() && !parsed.is_array()) {
        throw JSONDecodingError::typeMismatch("");
    }
    if (!parsed.is_object()) {
        return fromJSON(parsed);  // an array: the strict reading rejects it
    }
    // Top-level overlay only: stored keys replace defaults (nulls and unknown keys included);
    // nested records are never filled from defaults.
    // The default map holds no rule (so no random id) and never changes: parse it once.
    static const json defaultMap = json::parse(CrawlSettings().compactJSON());
    // A copy, because the shared map has to stay unchanged for later calls.
    json merged = defaultMap;
    for (auto it = parsed.begin(); it != parsed.end(); ++it) {
        // A stored {"maxDepth": 3} replaces the 16 and leaves the other defaults standing. A
        // stored {"formLogin": {"enabled": true}} replaces the complete default object, so the
        // strict reading then fails on the missing loginPageURL. A new key inside a nested record
        // therefore makes older stored settings unreadable, whereas a new top-level key does not.
        merged[it.key()] = it.value();
    }
    return fromJSON(merged);
}

// ---- Line splitting -----------------------------------------------------------------------------

std::vector<std::string> CrawlSettings::lines(std::string_view text) {
    // For the text "a", CR, LF, blank, LF, "b" the pieces are "a" with its CR, one blank, and "b".
    // The CR is cut off, the blank piece is dropped, and the result is "a" and "b". Order and
    // duplicates are preserved.
    std::vector<std::string> out;
    std::size_t start = 0;
    // Equality is allowed because a text that ends in a line feed leaves start at its size. That
    // pass sees an empty piece, which is dropped; an empty text takes the same path and gives an
    // empty list.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        const bool hasLineFeed = end != std::string_view::npos;
        if (!hasLineFeed) {
            end = text.size();
        }
        std::string_view piece = text.substr(start, end - start);
        // A pasted Windows list ends its lines with CR LF: that pair is one line end. A CR that
        // no line feed follows stays in the entry.
        if (hasLineFeed && !piece.empty() && piece.back() == '\r') {
            piece.remove_suffix(1);
        }
        const std::string_view trimmed = tessel::core::text::trimBlanks(piece);
        if (!trimmed.empty()) {
            // Builds an owned string from the view, so the result does not depend on the lifetime
            // of the text.
            out.emplace_back(trimmed);
        }
        if (!hasLineFeed) {
            break;
        }
        // Skips the line feed itself. The last piece has none and has already left the loop above.
        start = end + 1;
    }
    return out;
}

}  // namespace pelmora
