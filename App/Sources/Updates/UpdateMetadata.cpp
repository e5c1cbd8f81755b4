/*
 * Finds the program's property list on disk and turns it into an UpdateMetadata with libplist. A
 * caller takes a path from locate or besideExecutables and hands it to read, which builds on
 * readEntries and adds the demand for a bundle version. A file that cannot be used raises
 * UpdateMetadataError, whereas a missing or mistyped entry just leaves its field at the default.
 */
#include <Updates/UpdateMetadata.h>

#include <plist/plist.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include <TesselCore/ResourceBundle.h>

namespace pelmora {

namespace {

using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, decltype(&plist_free)>;

// The string behind plist_get_string_ptr belongs to the node, so it is copied here, before the
// tree that holds it is freed.
std::string text(plist_t dictionary, const char* key) {
    plist_t node = plist_dict_get_item(dictionary, key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return {};
    std::uint64_t length = 0;
    const char* value = plist_get_string_ptr(node, &length);
    return value == nullptr ? std::string() : std::string(value, static_cast<std::size_t>(length));
}

bool flag(plist_t dictionary, const char* key) {
    plist_t node = plist_dict_get_item(dictionary, key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_BOOLEAN) return false;
    std::uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

}  // namespace

std::optional<std::filesystem::path> UpdateMetadata::locate() {
    namespace bundle = tessel::core::resource_bundle;
    for (const auto& candidate :
         bundle::bundleCandidates(fileName, bundle::executableFolder(), bundle::installPrefix())) {
        // The error_code overload reports a failed lookup as false instead of throwing, so the
        // search moves on to the next candidate.
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    return std::nullopt;
}

std::filesystem::path UpdateMetadata::besideExecutables(const std::filesystem::path& folder) {
    const auto candidates = tessel::core::resource_bundle::bundleCandidates(fileName, folder, {});
    return candidates.empty() ? std::filesystem::path("resources") / fileName : candidates.front();
}

UpdateMetadata UpdateMetadata::readEntries(const std::filesystem::path& file) {
    // A property list of a few hundred bytes; anything past 1 MiB is not ours.
    constexpr std::uintmax_t maxBytes = 1 << 20;
    std::error_code sizeError;
    // Taken before the content is read, so a file past the limit is refused without loading it;
    // exactly 1048576 bytes still pass.
    const std::uintmax_t size = std::filesystem::file_size(file, sizeError);
    std::ifstream in(file, std::ios::binary);
    if (sizeError || !in || size > maxBytes) {
        throw UpdateMetadataError("Die Update-Angaben " + file.string() + " sind nicht lesbar.");
    }
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    plist_t parsed = nullptr;
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &parsed);
    // Owning the tree from here on frees it on the throw below as well as on return. The parser's
    // result code is not looked at: a null root stands for failure.
    const PlistPtr root(parsed, &plist_free);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) {
        throw UpdateMetadataError("Die Update-Angaben " + file.string() + " sind keine Property-Liste.");
    }

    UpdateMetadata metadata;
    metadata.bundleVersion = text(root.get(), bundleVersionKey);
    metadata.shortVersion = text(root.get(), shortVersionKey);
    metadata.feedURL = text(root.get(), feedURLKey);
    metadata.publicEDKey = text(root.get(), publicEDKeyKey);
    metadata.automaticChecks = flag(root.get(), automaticChecksKey);
    return metadata;
}

UpdateMetadata UpdateMetadata::read(const std::filesystem::path& file) {
    UpdateMetadata metadata = readEntries(file);
    if (metadata.bundleVersion.empty()) {
        throw UpdateMetadataError(std::string("Den Update-Angaben fehlt ") + bundleVersionKey + ".");
    }
    // With a bundle version of 1.4 and no short version, the user is shown 1.4.
    if (metadata.shortVersion.empty()) metadata.shortVersion = metadata.bundleVersion;
    return metadata;
}

}  // namespace pelmora
