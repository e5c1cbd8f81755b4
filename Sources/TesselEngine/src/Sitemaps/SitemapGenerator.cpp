#include "TesselEngine/SitemapGenerator.h"

#include <algorithm>
#include <ctime>
#include <string>

namespace tessel::engine {

namespace {

constexpr std::string_view kURLSetHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
constexpr std::string_view kURLSetTail = "</urlset>\n";
constexpr std::string_view kEntryStart = "  <url>\n    <loc>";
constexpr std::string_view kLocationEnd = "</loc>\n";
constexpr std::string_view kDateStart = "    <lastmod>";
constexpr std::string_view kDateEnd = "</lastmod>\n";
constexpr std::string_view kEntryEnd = "  </url>\n";
constexpr std::string_view kIndexHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
constexpr std::string_view kIndexEntryStart = "  <sitemap>\n    <loc>";
constexpr std::string_view kIndexEntryEnd = "</loc>\n  </sitemap>\n";
constexpr std::string_view kIndexTail = "</sitemapindex>\n";

static_assert(kURLSetHead.size() == 100 && kURLSetTail.size() == 10);
static_assert(kEntryStart.size() == 17 && kLocationEnd.size() == 7 && kEntryEnd.size() == 9);
static_assert(kDateStart.size() + 20 + kDateEnd.size() == 44);
static_assert(kIndexHead.size() == 106 && kIndexEntryStart.size() == 21 && kIndexEntryEnd.size() == 20 &&
              kIndexTail.size() == 16);

std::string_view replacement(char c) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        case '\'': return "&apos;";
        default: return {};
    }
}

// Each character is replaced at most once, which gives the same text as replacing "&" first
// and the other four afterwards.
void appendEscaped(std::string& out, std::string_view text) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view r = replacement(text[i]);
        if (r.empty()) continue;
        out.append(text.substr(run, i - run));
        out.append(r);
        run = i + 1;
    }
    out.append(text.substr(run));
}

std::size_t escapedSize(std::string_view text) {
    std::size_t size = text.size();
    for (char c : text) {
        std::string_view r = replacement(c);
        if (!r.empty()) size += r.size() - 1;
    }
    return size;
}

void appendDate(std::string& out, SitemapGenerator::Date date) {
    // Whole seconds, rounded towards the past so a date just before a second boundary does not
    // jump ahead.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    char buffer[64];
    std::size_t n = 0;
    if (gmtime_r(&t, &tm) != nullptr) n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    if (n == 0) {
        // Beyond what the C library can represent: the latest representable date instead.
        out.append("9999-12-31T23:59:59Z");
        return;
    }
    out.append(buffer, n);
}

}  // namespace

const std::int64_t SitemapGenerator::urlSetOverheadBytes =
    static_cast<std::int64_t>(kURLSetHead.size() + kURLSetTail.size());

std::string SitemapGenerator::formatDate(Date date) {
    std::string out;
    appendDate(out, date);
    return out;
}

std::string SitemapGenerator::escape(std::string_view text) {
    std::string out;
    out.reserve(escapedSize(text));
    appendEscaped(out, text);
    return out;
}

void SitemapGenerator::appendURLEntry(std::string& out, std::string_view loc, const std::optional<Date>& lastmod) {
    out.append(kEntryStart);
    appendEscaped(out, loc);
    out.append(kLocationEnd);
    if (lastmod) {
        out.append(kDateStart);
        appendDate(out, *lastmod);
        out.append(kDateEnd);
    }
    out.append(kEntryEnd);
}

std::int64_t SitemapGenerator::urlEntryBytes(std::string_view loc, const std::optional<Date>& lastmod) {
    std::size_t size = kEntryStart.size() + escapedSize(loc) + kLocationEnd.size() + kEntryEnd.size();
    if (lastmod) size += kDateStart.size() + formatDate(*lastmod).size() + kDateEnd.size();
    return static_cast<std::int64_t>(size);
}

std::string SitemapGenerator::renderURLEntry(std::string_view loc, const std::optional<Date>& lastmod) {
    std::string out;
    appendURLEntry(out, loc, lastmod);
    return out;
}

std::string SitemapGenerator::renderURLSet(const std::vector<Page>& pages) {
    std::size_t size = static_cast<std::size_t>(urlSetOverheadBytes);
    for (const Page& page : pages) size += static_cast<std::size_t>(urlEntryBytes(page.loc, page.lastmod));
    std::string out;
    out.reserve(size);
    out.append(kURLSetHead);
    for (const Page& page : pages) appendURLEntry(out, page.loc, page.lastmod);
    out.append(kURLSetTail);
    return out;
}

std::string SitemapGenerator::renderIndex(const std::vector<GeneratedFile>& files, std::string_view baseURL) {
    std::string base(baseURL);
    if (base.empty() || base.back() != '/') base.push_back('/');
    std::string out;
    out.append(kIndexHead);
    for (const GeneratedFile& file : files) {
        out.append(kIndexEntryStart);
        appendEscaped(out, base + file.name);
        out.append(kIndexEntryEnd);
    }
    out.append(kIndexTail);
    return out;
}

std::vector<std::vector<SitemapGenerator::Page>> SitemapGenerator::partition(std::vector<Page> pages,
                                                                            std::int64_t maxURLsPerFile,
                                                                            std::int64_t maxBytesPerFile) {
    std::vector<std::vector<Page>> files;
    std::vector<Page> current;
    std::int64_t size = urlSetOverheadBytes;
    for (Page& page : pages) {
        const std::int64_t entry = urlEntryBytes(page.loc, page.lastmod);
        const bool full = static_cast<std::int64_t>(current.size()) >= maxURLsPerFile;
        if (!current.empty() && (full || size + entry > maxBytesPerFile)) {
            files.push_back(std::move(current));
            current.clear();
            size = urlSetOverheadBytes;
        }
        current.push_back(std::move(page));
        size += entry;
    }
    if (!current.empty() || files.empty()) files.push_back(std::move(current));
    return files;
}

SitemapGenerator::Output SitemapGenerator::generate(const store::URLStore& store, std::string_view baseFileName,
                                                    std::string_view indexBaseURL, std::int64_t maxURLsPerFile,
                                                    std::int64_t maxBytesPerFile, const LastModFunction& lastmod) {
    std::vector<Page> pages;
    {
        const auto status = store.statusCode();
        const auto flags = store.flags();
        const std::int64_t count =
            std::min({store.count(), static_cast<std::int64_t>(status.size()), static_cast<std::int64_t>(flags.size())});
        // Most rows of a crawl qualify; one reservation spares the moves of repeated growth.
        pages.reserve(static_cast<std::size_t>(count));
        for (std::int64_t row = 0; row < count; ++row) {
            const auto i = static_cast<std::size_t>(row);
            const store::URLFlags f = flags[i];
            if (status[i] != 200 || !f.contains(store::URLFlags::isHTML) || f.contains(store::URLFlags::noindex) ||
                f.contains(store::URLFlags::external)) {
                continue;
            }
            const store::URLID id{static_cast<std::uint32_t>(row)};
            Page page{store.absoluteString(id), std::nullopt};
            if (lastmod) page.lastmod = lastmod(id);
            pages.push_back(std::move(page));
        }
    }

    std::vector<std::vector<Page>> parts = partition(std::move(pages), maxURLsPerFile, maxBytesPerFile);
    Output output;
    const std::string base(baseFileName);
    if (parts.size() == 1) {
        output.files.push_back({base + ".xml", renderURLSet(parts.front())});
        return output;
    }
    output.files.reserve(parts.size());
    for (std::size_t k = 0; k < parts.size(); ++k) {
        output.files.push_back({base + "-" + std::to_string(k + 1) + ".xml", renderURLSet(parts[k])});
        parts[k] = {};  // the entries now live in the file text
    }
    output.index = GeneratedFile{base + "-index.xml", renderIndex(output.files, indexBaseURL)};
    return output;
}

}  // namespace tessel::engine
