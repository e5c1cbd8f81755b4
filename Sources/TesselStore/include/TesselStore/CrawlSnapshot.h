// The project document: one saved crawl in one file. The URL store snapshot at offset 0, then
// the findings snapshot, the link-graph snapshot and the sitemap data, each present part on a
// page boundary (the writer's page size), then an 80-byte trailer at the very end: magic
// 00 "LRCET" 00 01, u32 version 1, u32 part count 4, and the (u64 offset, u64 length) of the
// four parts; an absent part is (0, 0). A file without the trailer is a bare URL store snapshot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "TesselStore/LinkGraph.h"
#include "TesselStore/PageFindings.h"
#include "TesselStore/SnapshotFraming.h"
#include "TesselStore/URLStore.h"

namespace tessel::store {

class CrawlSnapshot {
public:
    CrawlSnapshot() = delete;

    static constexpr std::uint32_t formatVersion = 1;
    static constexpr framing::Magic magic = framing::makeMagic("LRCET");
    static constexpr std::uint64_t trailerBytes = 80;
    static constexpr std::uint64_t copyChunkBytes = 1'048'576;
    // Prefixes of the temporary part files under $TMPDIR, each followed by an upper-case UUID.
    static constexpr const char* storePartPrefix = "tessel-crawl-store-";
    static constexpr const char* findingsPartPrefix = "tessel-crawl-findings-";
    static constexpr const char* edgesPartPrefix = "tessel-crawl-edges-";

    struct Contents {
        URLStore store;
        PageFindings findings;
        LinkGraph linkGraph;
        std::optional<std::vector<std::uint8_t>> sitemapData;
    };

    // The container's own failures. The snapshot writers' and readers' failures
    // (Snapshot::Failure, PageFindingsSnapshot::Failure, LinkGraphSnapshot::Failure) pass
    // through unchanged. notACrawlSnapshot is never reported.
    class Failure : public std::exception {
    public:
        enum class Case { cannotCreate, cannotOpen, unsupportedVersion, notACrawlSnapshot, truncated };

        Failure(Case kind, std::string text, std::uint32_t version);

        Case kind() const noexcept { return kind_; }
        // The path or "Schreibfehler" for cannotCreate, the path for cannotOpen, else empty.
        const std::string& text() const noexcept { return text_; }
        // The version read, for unsupportedVersion; else 0.
        std::uint32_t version() const noexcept { return version_; }
        const char* what() const noexcept override { return description_.c_str(); }

        friend bool operator==(const Failure& a, const Failure& b) noexcept {
            return a.kind_ == b.kind_ && a.text_ == b.text_ && a.version_ == b.version_;
        }

        static Failure cannotCreate(std::string text) { return {Case::cannotCreate, std::move(text), 0}; }
        static Failure cannotOpen(std::string path) { return {Case::cannotOpen, std::move(path), 0}; }
        static Failure unsupportedVersion(std::uint32_t version) { return {Case::unsupportedVersion, {}, version}; }
        static Failure truncated() { return {Case::truncated, {}, 0}; }

    private:
        Case kind_;
        std::string text_;
        std::uint32_t version_;
        std::string description_;
    };

    // Where the four parts lie: store, findings, link graph, sitemap data; (0, 0) when absent.
    struct Directory {
        std::array<framing::SectionEntry, 4> parts{};
        friend bool operator==(const Directory&, const Directory&) = default;
    };
    enum class Part : std::uint8_t { store, findings, linkGraph, sitemapData };

    // The directory of a document whose parts have these byte sizes (0: absent) on pages of
    // `pageSize` bytes; the trailer starts at the returned end.
    struct Placement {
        Directory directory;
        std::uint64_t trailerOffset = 0;
    };
    static Placement place(std::uint64_t storeBytes, std::uint64_t findingsBytes, std::uint64_t graphBytes,
                           std::uint64_t sitemapBytes, std::uint64_t pageSize);

    // The 80 trailer bytes of a directory.
    static std::array<std::uint8_t, trailerBytes> encodeTrailer(const Directory& directory);

    // Writes a complete document to `path`. The findings part is written only when the
    // findings have rows, the graph part only when it has edges (with the store's row count
    // as its row count), the sitemap data only when present and not empty. The parts are
    // written to temporary files under $TMPDIR first (created exclusively, mode 0600) and
    // removed on every path. The document replaces `path` only once it is complete and on the
    // disk: after any failure the previous file is as it was.
    // Throws Failure cannotCreate(path) when the document cannot be created,
    // cannotCreate("Schreibfehler") when a write, sync or close fails, cannotOpen(temporary
    // path) when a part cannot be read back; the snapshot writers' failures pass through.
    static void write(const URLStore& store, const PageFindings& findings, const LinkGraph& linkGraph,
                      const std::optional<std::vector<std::uint8_t>>& sitemapData, const std::string& path);

    // Reads the whole document: the store, the findings (empty when absent), the link graph
    // (an empty full graph when absent, else indexed) and the sitemap data. Nothing partial is
    // returned: any failure ends the load.
    static Contents load(const std::string& path);
    // Reads the store part only.
    static URLStore loadStore(const std::string& path);

    // The directory of a document, checked against its size:
    // - the file cannot be opened or read: cannotOpen(path);
    // - under 80 bytes or without the trailer magic: the bare-store directory (the whole file);
    // - a trailer version other than 1: unsupportedVersion(v);
    // - an offset or length of 2^63 or more, or a part not within the bytes before the
    //   trailer: truncated. The part count is not read.
    static Directory directory(const std::string& path);
};

}  // namespace tessel::store
