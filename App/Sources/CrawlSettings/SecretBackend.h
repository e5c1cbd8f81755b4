// The seam between the application's password stores and the user's secret store: generic
// passwords addressed by a service and an account. `SecretServiceBackend` talks to the desktop's
// Secret Service (libsecret); `InMemorySecretBackend` stands in for it in unit tests.
//
// Backends never report failures to their callers: an unreachable or locked store reads as
// "no password" and stores nothing. No backend ever falls back to a file or the preferences.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pelmora {

class SecretBackend {
public:
    virtual ~SecretBackend() = default;

    // The stored bytes of the item, exactly as stored (not necessarily UTF-8); absent when
    // there is no item or the store cannot be asked.
    virtual std::optional<std::string> lookup(const std::string& service, const std::string& account) = 0;
    // Replaces the item's secret in one step: on failure the previous secret stays.
    virtual void store(const std::string& service, const std::string& account, std::string_view secret) = 0;
    // Removes the item; no item is no error.
    virtual void clear(const std::string& service, const std::string& account) = 0;
};

// The Secret Service over D-Bus, items in the default collection with the attributes
// "service" and "account". Calls block until the service answers.
class SecretServiceBackend final : public SecretBackend {
public:
    std::optional<std::string> lookup(const std::string& service, const std::string& account) override;
    void store(const std::string& service, const std::string& account, std::string_view secret) override;
    void clear(const std::string& service, const std::string& account) override;
};

// Items in a map guarded by a mutex; `items()` lets tests look inside.
class InMemorySecretBackend final : public SecretBackend {
public:
    using Key = std::pair<std::string, std::string>;  // service, account

    std::optional<std::string> lookup(const std::string& service, const std::string& account) override;
    void store(const std::string& service, const std::string& account, std::string_view secret) override;
    void clear(const std::string& service, const std::string& account) override;

    std::map<Key, std::string> items() const;
    // Every lookup, store and clear made so far.
    int calls() const;

private:
    mutable std::mutex mutex_;
    std::map<Key, std::string> items_;
    int calls_ = 0;
};

// The backend a password store uses, shared by the whole process: the Secret Service until a
// test installs another. Each store keeps one slot of its own, so a test replaces one store's
// backend without touching the others.
class SecretBackendSlot {
public:
    std::shared_ptr<SecretBackend> get() const {
        const std::lock_guard lock(mutex_);
        return backend_;
    }
    void set(std::shared_ptr<SecretBackend> backend) {
        const std::lock_guard lock(mutex_);
        backend_ = std::move(backend);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<SecretBackend> backend_ = std::make_shared<SecretServiceBackend>();
};

}  // namespace pelmora
