#include "TesselEngine/SitemapReconciliation.h"

#include <algorithm>
#include <bit>
#include <memory>

namespace tessel::engine {

namespace {

// Open-addressing table from URL key to a 32-bit value. URL keys are SipHash outputs, so their
// low bits index the slots directly. Value 0 marks an empty slot; callers store value + 1.
class KeyTable {
public:
    explicit KeyTable(std::size_t entries) {
        const std::size_t slots = std::bit_ceil(std::max<std::size_t>(16, entries + entries / 2 + 1));
        mask_ = slots - 1;
        keys_ = std::make_unique<std::uint64_t[]>(slots);
        values_ = std::make_unique<std::uint32_t[]>(slots);  // zeroed: every slot empty
    }

    // Inserts or overwrites.
    void set(std::uint64_t key, std::uint32_t value) {
        std::size_t i = slot(key);
        while (values_[i] != 0 && keys_[i] != key) i = (i + 1) & mask_;
        keys_[i] = key;
        values_[i] = value;
    }

    // 0 when absent.
    std::uint32_t get(std::uint64_t key) const {
        std::size_t i = slot(key);
        while (values_[i] != 0) {
            if (keys_[i] == key) return values_[i];
            i = (i + 1) & mask_;
        }
        return 0;
    }

private:
    std::size_t slot(std::uint64_t key) const {
        // Mixed once more so that crafted stores with clustered keys still spread.
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdULL;
        key ^= key >> 33;
        return static_cast<std::size_t>(key) & mask_;
    }

    std::size_t mask_ = 0;
    std::unique_ptr<std::uint64_t[]> keys_;
    std::unique_ptr<std::uint32_t[]> values_;
};

}  // namespace

SitemapReconciliation::Result SitemapReconciliation::evaluate(const std::vector<core::NormalizedURL>& sitemapURLs,
                                                              const store::URLStore& store) {
    const auto hashes = store.urlHash();
    const auto status = store.statusCode();
    const auto flags = store.flags();
    const std::size_t rows = static_cast<std::size_t>(
        std::min({store.count(), static_cast<std::int64_t>(hashes.size()), static_cast<std::int64_t>(status.size()),
                  static_cast<std::int64_t>(flags.size())}));

    // Row ids stay below 0xFFFFFFFF, so row + 1 fits the table's value.
    KeyTable rowByKey(rows);
    for (std::size_t row = 0; row < rows; ++row) rowByKey.set(hashes[row], static_cast<std::uint32_t>(row) + 1);

    std::vector<std::uint64_t> keys;
    keys.reserve(sitemapURLs.size());
    KeyTable listed(sitemapURLs.size());
    for (const core::NormalizedURL& url : sitemapURLs) {
        const std::uint64_t key = url.key();
        keys.push_back(key);
        listed.set(key, 1);
    }

    Result result;
    for (std::size_t i = 0; i < sitemapURLs.size(); ++i) {
        const std::uint32_t found = rowByKey.get(keys[i]);
        if (found == 0) {
            result.nichtErreicht.push_back(sitemapURLs[i]);
            continue;
        }
        const std::size_t row = found - 1;
        if (status[row] != 200) result.weiterleitungOderFehler.push_back({sitemapURLs[i], status[row]});
        if (flags[row].contains(store::URLFlags::noindex)) result.noindex.push_back(sitemapURLs[i]);
    }
    for (std::size_t row = 0; row < rows; ++row) {
        if (listed.get(hashes[row]) == 0) result.fehltInSitemap.push_back(store::URLID{static_cast<std::uint32_t>(row)});
    }
    return result;
}

}  // namespace tessel::engine
