// The crash-recovery journal of one crawl: checkpoints of the URL store, the page findings and
// a manifest (counters and the URLs still to do) in one folder, alternating between two slots
// so the previous complete checkpoint survives while the next is written. Generation g lives in
// slot g mod 2: "g<s>-store.tessel", "g<s>-findings.bin", "g<s>-manifest.json"; the manifest is
// written last and replaces the old one atomically, after the data files and the folder are
// synced, so a manifest on disk always names data that reached the disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <TesselCore/NormalizedURL.h>

namespace tessel::store {
class URLStore;
class PageFindings;
}  // namespace tessel::store

namespace tessel::engine {

class CrawlJournal {
public:
    static constexpr int formatVersion = 1;

    // One URL still to be done, kept as the five parts of its normalised form.
    struct PendingURL {
        std::string scheme;
        std::string host;
        std::optional<std::int64_t> port;
        std::string path;
        std::optional<std::string> query;
        std::uint8_t depth = 0;
        bool fromSitemap = false;

        PendingURL() = default;
        PendingURL(const core::NormalizedURL& url, std::uint8_t depth, bool fromSitemap);
        // The URL rebuilt from the stored parts as they are (not normalised again).
        core::NormalizedURL url() const;

        friend bool operator==(const PendingURL&, const PendingURL&) = default;
    };

    struct Manifest {
        std::int64_t formatVersion = CrawlJournal::formatVersion;
        std::int64_t generation = 0;
        std::string fingerprint;
        std::int64_t fetched = 0;
        std::int64_t errors = 0;
        std::int64_t bytesReceived = 0;
        std::vector<PendingURL> pending;
        std::int64_t storeRows = 0;

        friend bool operator==(const Manifest&, const Manifest&) = default;

        // Compact JSON; "port" and "query" are left out when absent.
        std::string toJSON() const;
        // Nothing for text that is not JSON of the manifest's shape (a required key missing or
        // of the wrong type, a depth outside 0...255).
        static std::optional<Manifest> fromJSON(const std::string& text);
    };

    struct Recovered {
        Manifest manifest;
        std::string storePath;
        std::string findingsPath;
        friend bool operator==(const Recovered&, const Recovered&) = default;
    };

    // A handle on the folder; touches no file. The text is used as given.
    explicit CrawlJournal(std::string directory) : directory_(std::move(directory)) {}

    const std::string& directory() const noexcept { return directory_; }

    // Writes one checkpoint of generation manifest.generation: creates the folder, writes the
    // store and findings snapshots, syncs them and the folder, then replaces the slot's
    // manifest atomically. Snapshot failures pass through unchanged; folder and manifest
    // failures throw std::system_error. Nothing after a failed step is done, and the slot's
    // files are removed before the failure is passed on (the other slot keeps its checkpoint).
    void write(const store::URLStore& store, const store::PageFindings& findings, const Manifest& manifest) const;

    // The newest complete checkpoint, or nothing; unreadable or incomplete slots are skipped.
    std::optional<Recovered> latest() const;

    // Deletes the folder with everything in it; failures are ignored.
    void remove() const noexcept;

    std::string storePath(std::int64_t generation) const;
    std::string findingsPath(std::int64_t generation) const;
    std::string manifestPath(std::int64_t generation) const;

    // The crawl identity: scope text, mode text and the seeds' absolute strings sorted
    // ascending, joined with "|".
    static std::string fingerprint(const std::vector<core::NormalizedURL>& seeds, const std::string& scope,
                                   const std::string& mode);

private:
    std::string slotPrefix(std::int64_t generation) const;
    // Deletes the manifest and data files of the slot of `generation`; failures are ignored.
    void removeSlot(std::int64_t generation) const noexcept;

    std::string directory_;
};

}  // namespace tessel::engine
