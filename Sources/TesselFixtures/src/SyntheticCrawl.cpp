/*
 * Fills a URL store with invented shop pages in three passes: main records with their query
 * variants, then redirect targets, then link counts. A single generator feeds the first and last
 * passes, so adding, dropping or reordering one draw changes the values that come after it. The
 * redirect pass uses plain arithmetic on row numbers and takes no draws. It has to wait until the
 * rows are all appended, because a target may be any row.
 */
#include "TesselFixtures/SyntheticCrawl.h"

#include <charconv>
#include <stdexcept>
#include <string>

#include <TesselCore/ProductConstants.h>
#include <TesselCore/SipHash13.h>

namespace tessel::fixtures {
namespace {

using store::URLFlags;
using store::URLID;
using store::URLStore;

struct VariantKind {
    std::string_view parameter;
    std::array<std::string_view, 3> values;
    // How many of the three slots are in use. The rest is padding that the variant loop does not
    // reach.
    std::size_t valueCount;
    bool ownFingerprint;  // neutral parameters keep the page's fingerprint
};

// build picks an entry with & 3, which fits exactly four; a fifth would never be chosen. The names
// must agree with neutralParameters and contentParameters.
constexpr std::array<VariantKind, 4> kVariants{{
    {"?utm_source=", {"newsletter", "google", "partner"}, 3, true},
    {"?ref=", {"7", "42", ""}, 2, true},
    {"?page=", {"2", "3", "4"}, 3, false},
    {"?sort=", {"preis", "neu", ""}, 2, false},
}};

constexpr std::string_view kContentTypeOK = "text/html; charset=utf-8";
constexpr std::string_view kContentTypePlain = "text/html";

void appendNumber(std::string& out, std::uint64_t value) {
    // The largest 64-bit number has 20 digits, so the conversion cannot run out of room and its
    // error code is not read. No terminator is written; result.ptr marks the end.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

}  // namespace

const std::set<std::string>& SyntheticCrawl::neutralParameters() {
    static const std::set<std::string> names{"utm_source", "ref"};
    return names;
}

const std::set<std::string>& SyntheticCrawl::contentParameters() {
    static const std::set<std::string> names{"page", "sort"};
    return names;
}

std::string SyntheticCrawl::hostName(std::int64_t i) {
    std::string host = i == 0 ? std::string("www") : "shop" + std::to_string(i);
    host += '.';
    host += core::product::exampleDomain;
    return host;
}

// For record 7 the four kinds give "/shop", "/shop/schuhe", "/shop/schuhe/rote-sneaker-7" and
// "/shop/schuhe/rote-sneaker/artikel-7.html". Kinds 1 and 2 carry no record number, so their paths
// can repeat between records.
void SyntheticCrawl::recordPath(std::string& out, int kind, std::string_view category, std::string_view subcategory,
                                std::string_view adjective, std::string_view noun, std::uint64_t record) {
    out.clear();
    out += '/';
    out += category;
    if (kind == 1) return;
    out += '/';
    out += subcategory;
    if (kind == 2) return;
    out += '/';
    out += adjective;
    out += '-';
    for (const char c : noun) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    if (kind == 3) {
        out += '-';
        appendNumber(out, record);
    } else {
        out += "/artikel-";
        appendNumber(out, record);
        out += ".html";
    }
}

URLStore SyntheticCrawl::build(const Profile& profile, std::uint64_t seed) {
    if (profile.recordCount < 0 || profile.hostCount < 0) {
        throw std::invalid_argument("SyntheticCrawl::build: negative record or host count");
    }
    if (profile.recordCount > 0 && profile.hostCount == 0) {
        throw std::invalid_argument("SyntheticCrawl::build: records need at least one host");
    }

    URLStore store;
    store.reserve(profile.recordCount, 120);

    std::vector<std::string> hosts;
    hosts.reserve(static_cast<std::size_t>(profile.hostCount));
    for (std::int64_t h = 0; h < profile.hostCount; ++h) hosts.push_back(hostName(h));

    Generator rng(seed);
    // One record and one variant record reused for every row: their strings keep their
    // capacity, so the loop allocates nothing per row.
    URLStore::Incoming page;
    URLStore::Incoming variant;
    std::string adjectiveCapitalised;
    const auto hostCount = static_cast<std::uint64_t>(profile.hostCount);

    for (std::int64_t i = 0; i < profile.recordCount; ++i) {
        const auto record = static_cast<std::uint64_t>(i);
        // All four words are drawn even if the kind uses only the first, so the number of draws
        // here does not depend on the kind. Separate statements fix their order, which function
        // arguments would not.
        const std::string_view category = categories[rng.next() % categories.size()];
        const std::string_view subcategory = subcategories[rng.next() % subcategories.size()];
        const std::string_view adjective = adjectives[rng.next() % adjectives.size()];
        const std::string_view noun = nouns[rng.next() % nouns.size()];

        const std::uint64_t shape = rng.next() % 100;
        // Out of 100 draws: 0 to 1 give kind 1, 2 to 11 kind 2, 12 to 39 kind 3 and 40 to 99 kind
        // 4, so 2, 10, 28 and 60 percent.
        const int kind = shape < 2 ? 1 : shape < 12 ? 2 : shape < 40 ? 3 : 4;
        recordPath(page.path, kind, category, subcategory, adjective, noun, record);

        const std::uint64_t statusDraw = rng.next() % 100;
        // 92 percent are 200, 4 percent 301, 3 percent 404 and 1 percent 500.
        const std::int16_t status = statusDraw < 92 ? 200 : statusDraw < 96 ? 301 : statusDraw < 99 ? 404 : 500;
        URLFlags flags = (status == 200 || status == 301) ? URLFlags::isHTML : URLFlags();
        if (rng.next() % 100 < 6) flags.insert(URLFlags::noindex);

        std::uint64_t fingerprint = 0;
        if (status == 200) {
            adjectiveCapitalised.assign(adjective);
            if (!adjectiveCapitalised.empty() && adjectiveCapitalised[0] >= 'a' && adjectiveCapitalised[0] <= 'z') {
                adjectiveCapitalised[0] = static_cast<char>(adjectiveCapitalised[0] - 32);
            }
            // Record 7 with "rote" and "Sneaker" gets the h1 "Rote Sneaker" and the title "Rote
            // Sneaker 7" plus the brand suffix. The number makes titles differ where headings
            // repeat.
            page.h1 = adjectiveCapitalised;
            page.h1 += ' ';
            page.h1 += noun;
            page.title = page.h1;
            page.title += ' ';
            appendNumber(page.title, record);
            page.title += profile.brandSuffix;
            const std::uint64_t nearDuplicate = rng.next() % 100;
            const std::uint64_t value = rng.next();
            // Three percent of the pages are folded onto the values 0 to 49, so that fingerprints
            // collide once there are enough records. Both draws are made either way.
            fingerprint = nearDuplicate < 3 ? value % 50 : value;
        } else {
            // The page object is reused, so without this a redirect or error row would carry the
            // texts of an earlier page.
            page.title.clear();
            page.h1.clear();
        }

        page.host = hosts[rng.next() % hostCount];
        // Gives 15,000 to 74,999; the response time below runs from 30 to 429.
        page.contentLength = static_cast<std::int32_t>(rng.next() % 60'000 + 15'000);
        page.responseTimeMS = static_cast<std::uint32_t>(rng.next() % 400 + 30);
        if (status == 200) {
            page.wordCount = static_cast<std::uint32_t>(rng.next() % 1'500 + 120);
            page.contentType = kContentTypeOK;
        } else {
            page.wordCount = 0;
            page.contentType = kContentTypePlain;
        }
        page.urlHash = core::SipHash13::hash(page.path);
        page.statusCode = status;
        page.depth = static_cast<std::uint8_t>(kind);
        page.flags = flags;
        page.simhash = fingerprint;
        store.append(page);

        if (status != 200) continue;
        // Draws 0 to 21 go on, so 22 percent of the pages with status 200 get variants.
        if (rng.next() % 100 > 21) continue;
        const VariantKind& vk = kVariants[rng.next() & 3];
        variant.host = hosts[0];
        variant.title = page.title;
        variant.h1 = page.h1;
        variant.contentType = kContentTypeOK;
        variant.statusCode = 200;
        variant.contentLength = 20'000;
        variant.wordCount = 400;
        variant.depth = static_cast<std::uint8_t>(kind);
        variant.flags = URLFlags::isHTML;
        // One row per value: "/shop" with the sort entry yields "/shop?sort=preis" and
        // "/shop?sort=neu". The path is rebuilt from the page each time, because appending to the
        // last one would pile up parameters.
        for (std::size_t v = 0; v < vk.valueCount; ++v) {
            variant.path = page.path;
            variant.path += vk.parameter;
            variant.path += vk.values[v];
            variant.urlHash = core::SipHash13::hash(variant.path);
            variant.responseTimeMS = static_cast<std::uint32_t>(rng.next() % 200 + 30);
            // Only content parameters take a draw here, so the kind of variant also shifts the
            // numbers of later records.
            variant.simhash = vk.ownFingerprint ? fingerprint : rng.next();
            store.append(variant);
        }
    }

    // Redirect targets: a fixed spread over all rows, variants included; a target may be the
    // row itself (a one-row redirect cycle).
    const auto rows = static_cast<std::uint64_t>(store.count());
    {
        const store::Column<std::int16_t> statuses = store.statusCode();
        for (std::uint64_t r = 0; r < rows; ++r) {
            if (statuses[r] != 301) continue;
            store.setRedirectTarget(URLID{static_cast<std::uint32_t>(r)},
                                    URLID{static_cast<std::uint32_t>((7'919 * r + 13) % rows)});
        }
    }

    // Link counts continue the same generator.
    for (std::uint64_t r = 0; r < rows; ++r) {
        const std::uint64_t p = rng.next() % 100;
        std::uint32_t inlinks = 0;
        // One percent of the rows get 500 to 4,499 inlinks, 7 percent 40 to 239 and 86 percent 1
        // to 12. The last 6 percent, draws 94 to 99, stay at 0 and take no second draw for
        // inlinks.
        if (p == 0) {
            inlinks = static_cast<std::uint32_t>(rng.next() % 4'000 + 500);
        } else if (p <= 7) {
            inlinks = static_cast<std::uint32_t>(rng.next() % 200 + 40);
        } else if (p <= 93) {
            inlinks = static_cast<std::uint32_t>(rng.next() % 12 + 1);
        }
        const auto outlinks = static_cast<std::uint32_t>(rng.next() % 120 + 20);
        store.setLinkCounts(URLID{static_cast<std::uint32_t>(r)}, inlinks, outlinks);
    }
    return store;
}

}  // namespace tessel::fixtures
