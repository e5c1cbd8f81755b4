/*
 * Builds the schema vocabulary from a JSON-LD document and offers it as one shared instance.
 * shared() triggers the load on first use: the resource bundle is located, its file read, and the
 * text passed to fromJSONLD(), which sorts the "@graph" entries into classes and properties and
 * then derives the data types. Errors in the document travel as SchemaVocabularyError up to
 * load(), which turns them into a failure code. loadSharedOrDie() ends the process on any such
 * failure, so callers of shared() never see a partly loaded vocabulary.
 */
#include "TesselSchema/SchemaVocabulary.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include <TesselCore/ResourceBundle.h>

#include "TesselSchema/SchemaName.h"

namespace tessel::schema {

namespace {

using json = nlohmann::json;

constexpr std::string_view graphMissingMessage = "kein @graph an der Wurzel";
// Starts the message for syntax errors and for excessive nesting alike.
constexpr std::string_view invalidJSONPrefix = "kein gültiges JSON: ";
constexpr std::string_view pendingHost = "pending.schema.org";

// A text, or an object whose "@id" is a text.
const std::string* referenceId(const json& value) {
    if (value.is_string()) return value.get_ptr<const std::string*>();
    if (value.is_object()) {
        auto found = value.find("@id");
        if (found != value.end() && found->is_string()) return found->get_ptr<const std::string*>();
    }
    return nullptr;
}

// The shortened ids of a member that holds one reference or a list of them.
std::vector<std::string> referenceList(const json& entry, std::string_view member) {
    std::vector<std::string> ids;
    auto found = entry.find(member);
    if (found == entry.end()) return ids;
    if (found->is_array()) {
        for (const json& element : *found) {
            // Elements that carry no usable id are skipped without an error, so the list can be
            // shorter than the member.
            if (const std::string* id = referenceId(element)) ids.push_back(SchemaName::shortName(*id));
        }
    } else if (const std::string* id = referenceId(*found)) {
        ids.push_back(SchemaName::shortName(*id));
    }
    return ids;
}

// The unshortened texts of "@type": the text itself, or the text elements of a list.
std::vector<std::string_view> plainTypes(const json& entry) {
    std::vector<std::string_view> types;
    auto found = entry.find("@type");
    if (found == entry.end()) return types;
    if (found->is_string()) {
        types.emplace_back(found->get_ref<const std::string&>());
    } else if (found->is_array()) {
        for (const json& element : *found) {
            if (element.is_string()) types.emplace_back(element.get_ref<const std::string&>());
        }
    }
    return types;
}

bool isPending(const json& entry) {
    for (const std::string& id : referenceList(entry, "schema:isPartOf")) {
        // The search runs on the shortened id, so it depends on shortName() leaving the host in
        // such an address. An entry that belongs to several parts is pending as soon as one of
        // them matches.
        if (id.find(pendingHost) != std::string::npos) return true;
    }
    return false;
}

// A class is a data type when a directly marked class is reachable along its super-class
// links. Walking backwards from the marked classes gives every such class exactly once, and,
// unlike a depth-first search with a memo, the answer inside a cycle of super-classes does not
// depend on which class of the cycle is asked first.
NameSet dataTypeClosure(const NameSet& typeNames, const NameMap<std::vector<std::string>>& superClasses,
                        const NameSet& directlyMarked) {
    // Turns the links around, from super-class to sub-classes. Keys and values are views into
    // superClasses, which must not change while this map is in use.
    NameMap<std::vector<std::string_view>> subClasses;
    for (const auto& [name, supers] : superClasses) {
        for (const std::string& super : supers) subClasses[super].push_back(name);
    }
    NameSet reached;
    std::vector<std::string_view> pending;
    for (const std::string& marked : directlyMarked) {
        // A name is queued only when its insertion is new, so the loop ends even on a cycle. With
        // A marked, B below A and C below B, the reached set grows from A to B to C.
        if (reached.insert(marked).second) pending.push_back(marked);
    }
    while (!pending.empty()) {
        const std::string_view current = pending.back();
        pending.pop_back();
        auto found = subClasses.find(current);
        if (found == subClasses.end()) continue;
        for (std::string_view sub : found->second) {
            if (reached.emplace(sub).second) pending.push_back(sub);
        }
    }
    NameSet dataTypes;
    for (const std::string& name : reached) {
        if (typeNames.contains(name)) dataTypes.insert(name);
    }
    return dataTypes;
}

// Reads the document, refusing nesting deeper than the limit (the callback sees every
// container as it opens).
json readDocument(std::string_view data) {
    bool tooDeep = false;
    // The root container has depth 0, so a container is refused once maxNestingDepth others
    // enclose it. Returning false only discards values and does not stop the parser, which is why
    // the flag is needed to tell a cut-down document from a complete one.
    json::parser_callback_t guard = [&tooDeep](int depth, json::parse_event_t event, json& /*parsed*/) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            depth >= static_cast<int>(SchemaVocabulary::maxNestingDepth)) {
            tooDeep = true;
            return false;
        }
        return !tooDeep;
    };
    json document;
    try {
        document = json::parse(data.begin(), data.end(), guard, /*allow_exceptions=*/true, /*ignore_comments=*/false);
    } catch (const json::exception& error) {
        // Since parsing runs on after the limit is hit, a later syntax error is reported here in
        // preference to the nesting depth.
        throw SchemaVocabularyError::invalidGraph(std::string(invalidJSONPrefix) + error.what());
    }
    if (tooDeep) {
        throw SchemaVocabularyError::invalidGraph(std::string(invalidJSONPrefix) +
                                                  "mehr als 512 Ebenen verschachtelt");
    }
    return document;
}

}  // namespace

SchemaVocabulary SchemaVocabulary::fromJSONLD(std::string_view data) {
    const json document = readDocument(data);
    if (!document.is_object()) throw SchemaVocabularyError::invalidGraph(std::string(graphMissingMessage));
    auto graph = document.find("@graph");
    // A root that is no object, a missing "@graph" and one that is not a list all give the same
    // error, while a malformed entry inside the list is merely skipped.
    if (graph == document.end() || !graph->is_array()) {
        throw SchemaVocabularyError::invalidGraph(std::string(graphMissingMessage));
    }

    SchemaVocabulary vocabulary;
    NameSet directlyMarked;
    NameMap<std::vector<std::string>> superClasses;
    for (const json& entry : *graph) {
        if (!entry.is_object()) continue;
        auto idMember = entry.find("@id");
        if (idMember == entry.end()) continue;
        const std::string* id = referenceId(*idMember);
        if (id == nullptr || id->empty()) continue;
        std::string name = SchemaName::shortName(*id);

        // Only the first text of "@type" decides what the entry is.
        const std::vector<std::string_view> types = plainTypes(entry);
        // Order matters: ["rdfs:Class", "schema:DataType"] is a class marked as a data type, but
        // with the two swapped the entry matches neither branch and is ignored.
        const std::string_view kind = types.empty() ? std::string_view() : types.front();
        if (kind == "rdfs:Class") {
            const bool pending = isPending(entry);
            if (pending) vocabulary.pendingTypes.insert(name);
            for (std::string_view type : types) {
                if (type == "schema:DataType") {
                    directlyMarked.insert(name);
                    break;
                }
            }
            // If a class appears twice, the later super-class list replaces the earlier one, while
            // its pending and data type marks from either entry remain.
            superClasses.insert_or_assign(name, referenceList(entry, "rdfs:subClassOf"));
            // The name is moved from here, so the insertions above that still need it have to come
            // first.
            vocabulary.typeNames.insert(std::move(name));
        } else if (kind == "rdf:Property") {
            if (isPending(entry)) vocabulary.pendingProperties.insert(name);
            std::vector<std::string> ranges = referenceList(entry, "schema:rangeIncludes");
            vocabulary.propertyNames.insert(name);
            vocabulary.rangesByProperty.insert_or_assign(std::move(name), std::move(ranges));
        }
    }
    // Has to wait until the loop is done, because a class may be listed before its super-classes.
    vocabulary.dataTypes = dataTypeClosure(vocabulary.typeNames, superClasses, directlyMarked);
    return vocabulary;
}

const std::vector<std::string>& SchemaVocabulary::ranges(std::string_view property) const {
    // Being static, the empty list can be returned by reference. An unknown property and one
    // without ranges therefore look the same to the caller.
    static const std::vector<std::string> none;
    auto found = rangesByProperty.find(property);
    return found == rangesByProperty.end() ? none : found->second;
}

namespace vocabulary_resource {

std::vector<std::filesystem::path> bundleCandidates(const std::filesystem::path& executableFolder,
                                                    const std::filesystem::path& installPrefix) {
    return core::resource_bundle::bundleCandidates(SchemaVocabulary::bundleName, executableFolder, installPrefix);
}

std::optional<std::filesystem::path> locateBundle(const std::vector<std::filesystem::path>& candidates) {
    return core::resource_bundle::locateBundle(candidates);
}

LoadResult load(const std::vector<std::filesystem::path>& candidates) {
    LoadResult result;
    const std::optional<std::filesystem::path> bundle = locateBundle(candidates);
    if (!bundle) {
        result.failure = LoadFailure::bundleMissing;
        return result;
    }
    // Set in advance so that each early return below reports a broken vocabulary. The code keeps
    // this value on success too, so callers must test `vocabulary` before they look at `failure`.
    result.failure = LoadFailure::vocabularyBroken;
    std::ifstream file(*bundle / SchemaVocabulary::resourceFileName, std::ios::binary);
    if (!file) return result;
    std::ostringstream buffer;
    buffer << file.rdbuf();
    // Streaming an empty file inserts no characters and sets the fail bit on the buffer, so an
    // empty vocabulary file is rejected here, before any parsing.
    if (file.bad() || buffer.fail()) return result;
    // Moving from the stream lets the text be taken over instead of copied.
    const std::string data = std::move(buffer).str();
    try {
        result.vocabulary = SchemaVocabulary::fromJSONLD(data);
    } catch (const SchemaVocabularyError&) {
        // No fallback: the caller ends the process with the vocabulary message.
    }
    return result;
}

std::filesystem::path executableFolder() { return core::resource_bundle::executableFolder(); }

std::filesystem::path installPrefix() { return core::resource_bundle::installPrefix(); }

}  // namespace vocabulary_resource

namespace {

[[noreturn]] void fatal(std::string_view message) {
    // The length is passed explicitly because a string_view need not end in a null character.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    // abort() is not required to flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

SchemaVocabulary loadSharedOrDie() {
    using namespace vocabulary_resource;
    LoadResult result = load(bundleCandidates(executableFolder(), installPrefix()));
    if (!result.vocabulary) {
        fatal(result.failure == LoadFailure::bundleMissing ? SchemaVocabulary::bundleMissingMessage
                                                           : SchemaVocabulary::vocabularyBrokenMessage);
    }
    // Reached only with a vocabulary present, since fatal() does not return.
    return std::move(*result.vocabulary);
}

}  // namespace

const SchemaVocabulary& SchemaVocabulary::shared() {
    // Function-local static: built exactly once; concurrent first callers wait for it.
    static const SchemaVocabulary vocabulary = loadSharedOrDie();
    return vocabulary;
}

}  // namespace tessel::schema
