/*
 * Turns the indexable rows of a crawl's store into sitemap XML: one file when they fit, otherwise
 * numbered files plus an index that names them. The pages are collected in row order, split by URL
 * count and byte size, and each part is then rendered to text. The split relies on sizes computed
 * before anything is rendered, so the code that measures an entry and the code that writes it must
 * agree byte for byte. Both get the escaped address from the same walk over the text, and both get
 * the date from the same formatter.
 */
#include "TesselEngine/SitemapGenerator.h"
#include <TesselStore/ContentPages.h>

#include <TesselCore/Text.h>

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

// These pin the exact byte counts of the fixed pieces, so an edit to the markup stops the build
// until the numbers are revisited. A dated entry adds 13 + 20 + 11 = 44 bytes, where 20 is the
// length of a date such as 2024-01-31T08:00:00Z.
static_assert(kURLSetHead.size() == 100 && kURLSetTail.size() == 10);
static_assert(kEntryStart.size() == 17 && kLocationEnd.size() == 7 && kEntryEnd.size() == 9);
static_assert(kDateStart.size() + 20 + kDateEnd.size() == 44);
static_assert(kIndexHead.size() == 106 && kIndexEntryStart.size() == 21 && kIndexEntryEnd.size() == 20 &&
              kIndexTail.size() == 16);

// An empty result means the character has no entity; escapePieces tests for that before it asks
// unsafeRun.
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

// Bytes a <loc> cannot carry as they are: characters XML 1.0 forbids (controls, U+FFFE,
// U+FFFF) and ill-formed UTF-8 (encoded surrogates included). They are percent-encoded byte by
// byte, which is the address a browser requests for them, so the document stays well-formed and
// every entry still names the crawled address exactly.
std::size_t unsafeRun(std::string_view text, std::size_t i) noexcept {
    const auto c = static_cast<unsigned char>(text[i]);
    // Tab, line feed and carriage return fall in this range too, so they become %09, %0A and %0D.
    if (c < 0x20) return 1;
    if (c < 0x80) return 0;
    const core::text::DecodedScalar decoded = core::text::decodeScalar(text, i);
    // The decoder's replacement character can stand for ill-formed input or for a real U+FFFD in
    // the text. Only the latter has the bytes EF BF BD at this place, and it is copied as it is.
    const bool wellFormed = decoded.value != core::text::replacementCharacter ||
                            text.substr(i, decoded.length) == "\xEF\xBF\xBD";
    if (!wellFormed || decoded.value == U'\uFFFE' || decoded.value == U'\uFFFF') return decoded.length;
    return 0;
}

// Walks `text` once, handing `sink` either a run of bytes to copy or a replacement, so the
// escaped text and its size (which splits the files) can never disagree.
template <class Sink>
void escapePieces(std::string_view text, Sink&& sink) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // Start of the bytes not yet handed on; everything in [run, i) can be copied unchanged.
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::string_view r = replacement(text[i]);
        const std::size_t unsafe = r.empty() ? unsafeRun(text, i) : 0;
        if (r.empty() && unsafe == 0) {
            const auto c = static_cast<unsigned char>(text[i]);
            // Steps over a whole scalar, because a continuation byte looked at on its own would
            // count as ill-formed and be percent-encoded.
            i += c < 0x80 ? 1 : core::text::decodeScalar(text, i).length;
            continue;
        }
        // Flushes the clean run before its replacement to keep the order: "a&b" arrives as "a",
        // "&amp;", "b". The piece is empty when two replaced characters are adjacent.
        sink(text.substr(run, i - run));
        if (!r.empty()) {
            sink(r);
            ++i;
        } else {
            // One triplet per byte of the run: U+FFFE, stored as EF BF BE, becomes %EF%BF%BE.
            for (std::size_t end = i + unsafe; i < end; ++i) {
                const auto b = static_cast<unsigned char>(text[i]);
                const char encoded[3] = {'%', hex[b >> 4], hex[b & 0x0F]};
                sink(std::string_view(encoded, 3));
            }
        }
        run = i;
    }
    sink(text.substr(run));
}

void appendEscaped(std::string& out, std::string_view text) {
    escapePieces(text, [&out](std::string_view piece) { out.append(piece); });
}

std::size_t escapedSize(std::string_view text) {
    std::size_t size = 0;
    escapePieces(text, [&size](std::string_view piece) { size += piece.size(); });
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
    // A null result (the year does not fit in tm) and a zero length from strftime both leave n at
    // 0 and so share the fallback below.
    if (gmtime_r(&t, &tm) != nullptr) n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    if (n == 0) {
        // Beyond what the C library can represent: the latest representable date instead.
        out.append("9999-12-31T23:59:59Z");
        return;
    }
    out.append(buffer, n);
}

}  // namespace

// 100 + 10 = 110 bytes, the size of a file without entries and the starting point of every size
// sum.
const std::int64_t SitemapGenerator::urlSetOverheadBytes =
    static_cast<std::int64_t>(kURLSetHead.size() + kURLSetTail.size());

std::string SitemapGenerator::formatDate(Date date) {
    std::string out;
    appendDate(out, date);
    return out;
}

// Walks the text twice, first to measure and then to write, so the string is allocated at its
// final size.
std::string SitemapGenerator::escape(std::string_view text) {
    std::string out;
    out.reserve(escapedSize(text));
    appendEscaped(out, text);
    return out;
}

// Takes the raw address: one already escaped would be escaped again, "&amp;" turning into
// "&amp;amp;". A piece added here must also be counted in urlEntryBytes.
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
    // Formats the date to measure it instead of assuming 20 bytes, since a year past 9999 takes
    // more digits.
    if (lastmod) size += kDateStart.size() + formatDate(*lastmod).size() + kDateEnd.size();
    return static_cast<std::int64_t>(size);
}

std::string SitemapGenerator::renderURLEntry(std::string_view loc, const std::optional<Date>& lastmod) {
    std::string out;
    appendURLEntry(out, loc, lastmod);
    return out;
}

// Applies no limits itself; partition has to have split the pages before. No pages give just the
// head and tail.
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
        // Measured before the page is moved into the current part, which takes its address along.
        const std::int64_t entry = urlEntryBytes(page.loc, page.lastmod);
        const bool full = static_cast<std::int64_t>(current.size()) >= maxURLsPerFile;
        // A file may reach the byte limit exactly. With 53-byte entries and a limit of 220, two
        // fit (110 + 106 = 216) and the third opens a new file. Because an empty part is never
        // closed, an entry too large for the limit still gets a file of its own, which then
        // exceeds it.
        if (!current.empty() && (full || size + entry > maxBytesPerFile)) {
            files.push_back(std::move(current));
            // A moved-from vector has unspecified contents, so it is cleared before being filled
            // again.
            current.clear();
            size = urlSetOverheadBytes;
        }
        current.push_back(std::move(page));
        size += entry;
    }
    // Without pages this still adds one empty part, so the result has at least one element and
    // generate can call front() on it.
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
        // Rows are read from both columns by the same index, so the shortest of the three lengths
        // bounds the loop.
        const std::int64_t count =
            std::min({store.count(), static_cast<std::int64_t>(status.size()), static_cast<std::int64_t>(flags.size())});
        // Most rows of a crawl qualify; one reservation spares the moves of repeated growth.
        pages.reserve(static_cast<std::size_t>(count));
        for (std::int64_t row = 0; row < count; ++row) {
            const auto i = static_cast<std::size_t>(row);
            const store::URLFlags f = flags[i];
            if (!store::isIndexablePage(f, status[i])) continue;
            const store::URLID id{static_cast<std::uint32_t>(row)};
            Page page{store.absoluteString(id), std::nullopt};
            // The callback is optional; without it, or when it gives no date, the entry has no
            // lastmod element.
            if (lastmod) page.lastmod = lastmod(id);
            pages.push_back(std::move(page));
        }
    }

    std::vector<std::vector<Page>> parts = partition(std::move(pages), maxURLsPerFile, maxBytesPerFile);
    Output output;
    const std::string base(baseFileName);
    // A single part is named "sitemap.xml" for the base "sitemap" and leaves the index unset; two
    // parts become "sitemap-1.xml" and "sitemap-2.xml", listed in "sitemap-index.xml".
    if (parts.size() == 1) {
        output.files.push_back({base + ".xml", renderURLSet(parts.front())});
        return output;
    }
    output.files.reserve(parts.size());
    for (std::size_t k = 0; k < parts.size(); ++k) {
        output.files.push_back({base + "-" + std::to_string(k + 1) + ".xml", renderURLSet(parts[k])});
        parts[k] = {};  // the entries now live in the file text
    }
    // Comes after the loop because the index is rendered from the names of the finished files.
    output.index = GeneratedFile{base + "-index.xml", renderIndex(output.files, indexBaseURL)};
    return output;
}

}  // namespace tessel::engine
