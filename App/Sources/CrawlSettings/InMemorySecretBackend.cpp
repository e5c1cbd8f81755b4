/*
 * Keeps secrets in a map keyed by service and account; each operation holds the mutex for its
 * whole duration and counts itself, so a lookup that finds nothing still raises the count.
 */
#include <CrawlSettings/SecretBackend.h>

namespace pelmora {

std::optional<std::string> InMemorySecretBackend::lookup(const std::string& service, const std::string& account) {
    const std::lock_guard lock(mutex_);
    ++calls_;
    const auto found = items_.find({service, account});
    if (found == items_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void InMemorySecretBackend::store(const std::string& service, const std::string& account, std::string_view secret) {
    const std::lock_guard lock(mutex_);
    ++calls_;
    items_[{service, account}] = std::string(secret);
}

void InMemorySecretBackend::clear(const std::string& service, const std::string& account) {
    const std::lock_guard lock(mutex_);
    ++calls_;
    items_.erase({service, account});
}

// Returns a copy made under the lock, so the caller can walk it while other threads keep storing.
std::map<InMemorySecretBackend::Key, std::string> InMemorySecretBackend::items() const {
    const std::lock_guard lock(mutex_);
    return items_;
}

int InMemorySecretBackend::calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace pelmora
