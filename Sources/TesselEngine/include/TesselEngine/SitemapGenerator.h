// SitemapGenerator: XML sitemaps (protocol 0.9) for the indexable HTML pages of a finished
// crawl. Picks the rows that answered 200 with HTML and are neither noindex nor external, cuts
// them into files of at most `maxURLsPerFile` entries and `maxBytesPerFile` bytes, and adds a
// sitemap index when more than one file results. Returns names and texts; writing them to disk
// is the caller's business. Pure; reads the store on the calling thread without locking, so
// nothing may append to the store meanwhile.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <TesselStore/URLStore.h>
#include <TesselStore/URLTypes.h>

namespace tessel::engine {

class SitemapGeneratorTestAccess;

class SitemapGenerator {
public:
    static constexpr std::int64_t defaultMaxURLsPerFile = 50'000;
    static constexpr std::int64_t defaultMaxBytesPerFile = 50'000'000;
    // The fixed head (100 bytes) and tail (10 bytes) of every URL set file.
    static const std::int64_t urlSetOverheadBytes;

    using Date = std::chrono::system_clock::time_point;
    // The lastmod date of a selected row; called once per selected row, in row order.
    using LastModFunction = std::function<std::optional<Date>(store::URLID)>;

    struct GeneratedFile {
        std::string name;
        std::string xml;
        friend bool operator==(const GeneratedFile&, const GeneratedFile&) = default;
    };

    struct Output {
        std::vector<GeneratedFile> files;    // in order
        std::optional<GeneratedFile> index;  // present exactly when there are two or more files
        friend bool operator==(const Output&, const Output&) = default;
    };

    // One file: "<base>.xml". More: "<base>-1.xml", "<base>-2.xml", ... and "<base>-index.xml",
    // whose entries are `indexBaseURL` (used as text, one "/" added unless present) + file name.
    // A limit below 1 is treated as 1, so every file holds at least one entry.
    static Output generate(const store::URLStore& store, std::string_view baseFileName, std::string_view indexBaseURL,
                           std::int64_t maxURLsPerFile = defaultMaxURLsPerFile,
                           std::int64_t maxBytesPerFile = defaultMaxBytesPerFile,
                           const LastModFunction& lastmod = {});

    // "2024-03-01T09:30:00Z": UTC, whole seconds, independent of the process locale.
    static std::string formatDate(Date date);

    // The location escaping of the files: "&", "<", ">", the double quote and "'" as entities;
    // controls, U+FFFE, U+FFFF and ill-formed UTF-8 percent-encoded byte by byte.
    static std::string escape(std::string_view text);

private:
    friend class SitemapGeneratorTestAccess;

    struct Page {
        std::string loc;
        std::optional<Date> lastmod;
        friend bool operator==(const Page&, const Page&) = default;
    };

    static std::vector<std::vector<Page>> partition(std::vector<Page> pages, std::int64_t maxURLsPerFile,
                                                    std::int64_t maxBytesPerFile);
    static std::string renderURLEntry(std::string_view loc, const std::optional<Date>& lastmod);
    static std::string renderURLSet(const std::vector<Page>& pages);
    static std::string renderIndex(const std::vector<GeneratedFile>& files, std::string_view baseURL);

    static void appendURLEntry(std::string& out, std::string_view loc, const std::optional<Date>& lastmod);
    static std::int64_t urlEntryBytes(std::string_view loc, const std::optional<Date>& lastmod);
};

}  // namespace tessel::engine
