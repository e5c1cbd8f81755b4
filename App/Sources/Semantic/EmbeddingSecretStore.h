// The OpenAI key of the semantic analysis lives only in the user's secret store, one item with
// the service "org.pelmora.embedding" and the account "openai-api-key"; the settings never
// hold it. The controller reads it at creation, after each save and for every pass and search;
// the key field of the semantic pane removes it directly.
//
// Synchronous, called on the GUI thread. Failures are never reported: a key that cannot be read
// is simply absent. Saving is one replacing store, so a save that fails keeps the earlier key.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <CrawlSettings/SecretBackend.h>

namespace pelmora {

class EmbeddingSecretStore {
public:
    EmbeddingSecretStore() = delete;

    static constexpr std::string_view service = "org.pelmora.embedding";
    static constexpr std::string_view account = "openai-api-key";

    // The stored key (ill-formed UTF-8 read as U+FFFD), or absent.
    static std::optional<std::string> load();
    // Replaces the stored key in one step; an empty key removes the item.
    static void save(const std::string& key);
    // Removes the item ("delete" in the wording of the callers).
    static void remove();

    // The backend all three operations use; the Secret Service unless a test replaced it.
    static std::shared_ptr<SecretBackend> backend();
    static void setBackend(std::shared_ptr<SecretBackend> backend);
};

}  // namespace pelmora
