// The parts of the schema.org vocabulary that validation needs: class and property names, the
// data types, the pending terms and the expected value types of each property.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tessel::schema {

// Hash and equality that accept std::string_view without building a std::string.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;
template <class Value>
using NameMap = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

class SchemaVocabularyError : public std::runtime_error {
public:
    enum class Case : std::uint8_t { invalidGraph };

    static SchemaVocabularyError invalidGraph(std::string message) { return SchemaVocabularyError(std::move(message)); }

    Case errorCase() const noexcept { return Case::invalidGraph; }
    std::string message() const { return what(); }

private:
    explicit SchemaVocabularyError(std::string message) : std::runtime_error(std::move(message)) {}
};

// Immutable once built. All names are shortened ("schema:Product" -> "Product").
struct SchemaVocabulary {
    NameSet typeNames;
    NameSet propertyNames;
    // Classes marked as data types and every class whose super-classes reach one.
    NameSet dataTypes;
    NameSet pendingTypes;
    NameSet pendingProperties;
    // Expected types in file order; a property without ranges maps to an empty list.
    NameMap<std::vector<std::string>> rangesByProperty;

    static constexpr std::string_view bundleName = "PelmoraKit_TesselSchema.bundle";
    static constexpr std::string_view resourceFileName = "schemaorg-current-https.jsonld";
    static constexpr std::string_view bundleMissingMessage = "unable to find bundle named PelmoraKit_TesselSchema";
    static constexpr std::string_view vocabularyBrokenMessage =
        "Schema.org-Vokabular fehlt oder ist kaputt \u2014 Scripts/vendor-schemaorg.sh erneut laufen lassen.";
    // Deeper documents are refused, like the platform reader the file format was written for.
    static constexpr std::size_t maxNestingDepth = 512;

    // Builds a vocabulary from the bytes of a JSON-LD document; throws SchemaVocabularyError
    // ("kein gültiges JSON: …" or "kein @graph an der Wurzel"). Unusable entries are skipped.
    static SchemaVocabulary fromJSONLD(std::string_view data);

    // The process-wide vocabulary, read from the resource file on first use (thread-safe, once).
    // A missing bundle or a missing or broken file ends the process with a message on stderr.
    static const SchemaVocabulary& shared();

    bool isKnownType(std::string_view name) const { return typeNames.contains(name); }
    bool isKnownProperty(std::string_view name) const { return propertyNames.contains(name); }
    bool isDataType(std::string_view name) const { return dataTypes.contains(name); }
    bool isPendingType(std::string_view name) const { return pendingTypes.contains(name); }
    bool isPendingProperty(std::string_view name) const { return pendingProperties.contains(name); }
    // Empty for a property without ranges and for an unknown one.
    const std::vector<std::string>& ranges(std::string_view property) const;

    friend bool operator==(const SchemaVocabulary&, const SchemaVocabulary&) = default;
};

// Where the shared vocabulary is looked for, exposed so the search can be tested.
namespace vocabulary_resource {

// The bundle folders in search order: <folder of the executable>/resources/<bundle>, then
// <prefix>/share/pelmora/<bundle>.
std::vector<std::filesystem::path> bundleCandidates(const std::filesystem::path& executableFolder,
                                                    const std::filesystem::path& installPrefix);

// The first candidate that exists as a folder; none when no candidate does.
std::optional<std::filesystem::path> locateBundle(const std::vector<std::filesystem::path>& candidates);

enum class LoadFailure : std::uint8_t { bundleMissing, vocabularyBroken };

struct LoadResult {
    std::optional<SchemaVocabulary> vocabulary;
    LoadFailure failure = LoadFailure::bundleMissing;  // meaningful only without a vocabulary
};

// Everything `shared()` does except ending the process.
LoadResult load(const std::vector<std::filesystem::path>& candidates);

// The folder of the running executable (from /proc/self/exe); empty when it cannot be read.
std::filesystem::path executableFolder();

// The installation prefix the library was built for.
std::filesystem::path installPrefix();

}  // namespace vocabulary_resource

}  // namespace tessel::schema
