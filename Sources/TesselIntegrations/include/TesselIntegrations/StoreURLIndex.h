// Joining rows of outside services to the crawled rows of a URLStore: StoreURLIndex indexes
// every row once by its normalised full URL and by its stored path, and StoreAttachment maps
// a list of keyed values onto row ids, reporting what matched and what did not.
//
// Both maps keep the first (lowest) row of a key. The full-URL map holds only the 64-bit
// SipHash-1-3 of each normalised address (two addresses of equal hash share the first row's
// entry), which keeps it small for large crawls. Paths are compared as they are: case, query,
// percent-escapes and repeated slashes all count; only a policy that removes trailing slashes
// makes one final "/" drop from a path longer than one character.
//
// Layout: both maps are open-addressing tables in flat arrays sized once for the store's row
// count, and the path keys are copied into one byte buffer, so an index of a million rows
// makes a handful of allocations and no node per row.
//
// Threads: a built index is a value and may be read from any thread; the store is read only
// while the index is built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselStore/URLStore.h>

namespace tessel::integrations {

class StoreURLIndex {
public:
    StoreURLIndex(const store::URLStore& store, core::NormalizationPolicy policy);

    // The row of a full URL, normalised under the index's policy; none when it does not
    // normalise or no row has it.
    std::optional<store::URLID> urlIdFor(std::string_view url) const;
    // The row whose stored path text (with its query) has the same path key.
    std::optional<store::URLID> urlIdForPath(std::string_view path) const;

    const core::NormalizationPolicy& policy() const noexcept { return policy_; }

    // The key a path is indexed and looked up by: without one final "/" under a policy that
    // removes trailing slashes when the path is longer than one character, else unchanged.
    static std::string_view pathKey(std::string_view path, const core::NormalizationPolicy& policy) noexcept;

    // Entries per map, and the bytes both maps hold (tables and key bytes, reserved capacity).
    std::size_t fullURLCount() const noexcept { return fullURLCount_; }
    std::size_t pathCount() const noexcept { return pathCount_; }
    std::size_t memoryBytes() const noexcept;

private:
    struct URLSlot {
        std::uint64_t hash = 0;
        std::uint32_t row = store::URLID::none.rawValue;  // none: empty slot
    };
    struct PathSlot {
        std::uint64_t hash = 0;
        std::uint64_t offset = 0;  // of the key in pathBytes_
        std::uint32_t length = 0;
        std::uint32_t row = store::URLID::none.rawValue;  // none: empty slot
    };

    // Room for `rows` keys at most half full, a power of two.
    static std::size_t tableSize(std::int64_t rows) noexcept;
    void addURL(std::uint64_t hash, std::uint32_t row);
    void addPath(std::string_view key, std::uint64_t hash, std::uint32_t row);

    std::vector<URLSlot> byFullURL_;
    std::vector<PathSlot> byPath_;
    std::string pathBytes_;
    std::size_t fullURLCount_ = 0;
    std::size_t pathCount_ = 0;
    core::NormalizationPolicy policy_;
};

struct StoreAttachment {
    StoreAttachment() = delete;

    // One outside value and the key it came with: a full URL or a path.
    template <class Value>
    struct Keyed {
        std::string key;
        Value value;

        friend bool operator==(const Keyed&, const Keyed&) = default;
    };

    template <class Value>
    struct Result {
        // The value of each matched row; a later input for the same row replaces an earlier one.
        std::unordered_map<store::URLID, Value> matched;
        // Inputs that matched no row, in input order, their keys as given.
        std::vector<Keyed<Value>> unmatched;
    };

    // Each input by its full URL (urlIdFor), over a fresh index of the store.
    template <class Value>
    static Result<Value> attachUrls(const std::vector<Keyed<Value>>& inputs, const store::URLStore& store,
                                    const core::NormalizationPolicy& policy) {
        const StoreURLIndex index(store, policy);
        return attach(inputs, [&index](std::string_view key) { return index.urlIdFor(key); });
    }

    // Each input by its path (urlIdForPath), over a fresh index of the store.
    template <class Value>
    static Result<Value> attachPaths(const std::vector<Keyed<Value>>& inputs, const store::URLStore& store,
                                     const core::NormalizationPolicy& policy) {
        const StoreURLIndex index(store, policy);
        return attach(inputs, [&index](std::string_view key) { return index.urlIdForPath(key); });
    }

private:
    template <class Value, class Lookup>
    static Result<Value> attach(const std::vector<Keyed<Value>>& inputs, Lookup lookup) {
        Result<Value> result;
        result.matched.reserve(inputs.size());
        for (const Keyed<Value>& input : inputs) {
            if (const std::optional<store::URLID> row = lookup(input.key)) {
                result.matched.insert_or_assign(*row, input.value);
            } else {
                result.unmatched.push_back(input);
            }
        }
        return result;
    }
};

}  // namespace tessel::integrations
