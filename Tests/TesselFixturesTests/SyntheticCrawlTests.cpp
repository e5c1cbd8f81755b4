// Synthetic crawl data: reproducibility, the texts, the draw order and the invariants of the rows.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "TesselCore/SipHash13.h"
#include "TesselFixtures/SyntheticCrawl.h"
#include "TesselStore/Snapshot.h"
#include "TesselStore/URLStore.h"

namespace tessel::fixtures {
namespace {

using store::URLFlags;
using store::URLID;
using store::URLStore;

// Builds synthetic crawl stores from small profiles and checks them in two ways: by replaying the
// random draws and by testing rules that hold whatever was drawn. The replay runs its own
// generator from the same seed and takes numbers in the builder's order, so one draw too many or
// too few shifts the expectations that follow. Reproducibility is judged on the bytes of snapshots
// written to a temporary directory. The title suffix set here has 15 characters, and later tests
// repeat it or strip it by length.
SyntheticCrawl::Profile profile(std::int64_t records, std::int64_t hosts = 3) {
    return SyntheticCrawl::Profile{records, hosts, " | Vezurodevura"};
}

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessel-fixtures-XXXXXX").string();
        // mkdtemp replaces the six X characters in the string's own buffer, so the path may be
        // taken from pattern only after the call has succeeded.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

std::vector<char> snapshotBytes(const URLStore& s, const ScratchDir& dir, const std::string& name) {
    const std::string path = dir.file(name);
    store::Snapshot::write(s, path);
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The path argument is replaced on each call, not appended to. The noun is lowercased in kinds 3
// and 4; kinds 1 and 2 leave the number out, so different records can share a path.
TEST(SyntheticCrawlTest, RecordPathsOfTheFourShapes) {
    std::string path;
    SyntheticCrawl::recordPath(path, 3, "shop", "schuhe", "rote", "Sneaker", 7);
    EXPECT_EQ(path, "/shop/schuhe/rote-sneaker-7");
    SyntheticCrawl::recordPath(path, 4, "shop", "schuhe", "rote", "Sneaker", 7);
    EXPECT_EQ(path, "/shop/schuhe/rote-sneaker/artikel-7.html");
    SyntheticCrawl::recordPath(path, 2, "shop", "schuhe", "rote", "Sneaker", 7);
    EXPECT_EQ(path, "/shop/schuhe");
    SyntheticCrawl::recordPath(path, 1, "shop", "schuhe", "rote", "Sneaker", 1234567);
    EXPECT_EQ(path, "/shop");
    EXPECT_EQ(SyntheticCrawl::hostName(0), "www.example.com");
    EXPECT_EQ(SyntheticCrawl::hostName(2), "shop2.example.com");
}

TEST(SyntheticCrawlTest, GeneratorIsXorshift64WithSeedOrOne) {
    // The seed is combined with 1 by OR, since an xorshift state of zero would only ever produce
    // zeros. Seed 0 therefore starts at 1.
    SyntheticCrawl::Generator g(0);
    // x = 1: 1 ^ (1 << 13) = 0x2001; ^ (>> 7) = 0x2041; ^ (<< 17) = 0x40822041.
    EXPECT_EQ(g.next(), 0x40822041u);
    // 2 | 1 and 3 | 1 are both 3, so these two seeds give one sequence.
    SyntheticCrawl::Generator two(2), three(3);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(two.next(), three.next());
}

TEST(SyntheticCrawlTest, ParameterSets) {
    EXPECT_EQ(SyntheticCrawl::neutralParameters(), (std::set<std::string>{"utm_source", "ref"}));
    EXPECT_EQ(SyntheticCrawl::contentParameters(), (std::set<std::string>{"page", "sort"}));
}

TEST(SyntheticCrawlTest, SameSeedGivesByteIdenticalSnapshots) {
    const ScratchDir dir;
    const auto a = snapshotBytes(SyntheticCrawl::build(profile(2000), 0x5EED5EED), dir, "a.tessel");
    const auto b = snapshotBytes(SyntheticCrawl::build(profile(2000), 0x5EED5EED), dir, "b.tessel");
    // Two unreadable files would both be empty and compare equal, so this check gives the
    // comparison below its meaning.
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == b);
    const auto two = snapshotBytes(SyntheticCrawl::build(profile(300), 2), dir, "2.tessel");
    const auto three = snapshotBytes(SyntheticCrawl::build(profile(300), 3), dir, "3.tessel");
    const auto four = snapshotBytes(SyntheticCrawl::build(profile(300), 4), dir, "4.tessel");
    EXPECT_TRUE(two == three);
    EXPECT_FALSE(two == four);
}

TEST(SyntheticCrawlTest, ProfilesAtTheEdges) {
    // Zero hosts are accepted here because there are zero records; one record without a host to
    // put it on throws, as do negative counts.
    const URLStore empty = SyntheticCrawl::build(profile(0, 0), 1);
    EXPECT_EQ(empty.count(), 0);
    const URLStore oneHost = SyntheticCrawl::build(profile(500, 1), 9);
    EXPECT_GE(oneHost.count(), 500);
    for (std::uint32_t r = 0; r < oneHost.count(); ++r) EXPECT_EQ(oneHost.host(URLID{r}), "www.example.com");
    EXPECT_THROW(SyntheticCrawl::build(profile(1, 0), 1), std::invalid_argument);
    EXPECT_THROW(SyntheticCrawl::build(profile(-1), 1), std::invalid_argument);
    EXPECT_THROW(SyntheticCrawl::build(profile(0, -1), 1), std::invalid_argument);
}

// The rows of the first records replayed from the generator in the documented draw order.
TEST(SyntheticCrawlTest, DrawOrderOfTheFirstRecords) {
    constexpr std::uint64_t seed = 0x5EED5EED;
    constexpr int records = 400;
    const URLStore s = SyntheticCrawl::build(profile(records), seed);
    // This generator must be stepped exactly as the builder steps its own. Draws that depend on an
    // outcome, such as those for status 200, are skipped here under the same conditions.
    SyntheticCrawl::Generator g(seed);
    std::uint32_t row = 0;
    for (int i = 0; i < records; ++i) {
        const auto cat = SyntheticCrawl::categories[g.next() % 12];
        const auto sub = SyntheticCrawl::subcategories[g.next() % 18];
        const auto adj = SyntheticCrawl::adjectives[g.next() % 12];
        const auto noun = SyntheticCrawl::nouns[g.next() % 16];
        const std::uint64_t shape = g.next() % 100;
        const int kind = shape <= 1 ? 1 : shape <= 11 ? 2 : shape <= 39 ? 3 : 4;
        std::string path;
        SyntheticCrawl::recordPath(path, kind, cat, sub, adj, noun, static_cast<std::uint64_t>(i));
        const std::uint64_t st = g.next() % 100;
        const int status = st <= 91 ? 200 : st <= 95 ? 301 : st <= 98 ? 404 : 500;
        const bool noindex = g.next() % 100 < 6;
        std::uint64_t fp = 0;
        std::string title;
        if (status == 200) {
            // Both numbers are drawn even when the fingerprint comes from the small pool. About 3
            // in 100 fingerprints are one of 50 values, which makes repeats across records likely;
            // the others use all 64 bits.
            const std::uint64_t d8 = g.next(), d9 = g.next();
            fp = d8 % 100 < 3 ? d9 % 50 : d9;
            std::string cap(adj);
            cap[0] = static_cast<char>(cap[0] - 32);
            title = cap + " " + std::string(noun) + " " + std::to_string(i) + " | Vezurodevura";
            EXPECT_EQ(s.h1(URLID{row}), cap + " " + std::string(noun));
        }
        const std::string host = SyntheticCrawl::hostName(static_cast<std::int64_t>(g.next() % 3));
        const auto length = static_cast<std::int32_t>(g.next() % 60000 + 15000);
        const auto time = static_cast<std::uint32_t>(g.next() % 400 + 30);
        const std::uint32_t words = status == 200 ? static_cast<std::uint32_t>(g.next() % 1500 + 120) : 0;

        const URLID id{row};
        ASSERT_EQ(s.path(id), path) << i;
        EXPECT_EQ(s.statusCode()[row], status);
        EXPECT_EQ(s.flags()[row].contains(URLFlags::noindex), noindex);
        EXPECT_EQ(s.flags()[row].contains(URLFlags::isHTML), status == 200 || status == 301);
        EXPECT_EQ(s.title(id), title);
        EXPECT_EQ(s.simhash()[row], fp);
        EXPECT_EQ(s.host(id), host);
        EXPECT_EQ(s.contentLength()[row], length);
        EXPECT_EQ(s.responseTimeMS()[row], time);
        EXPECT_EQ(s.wordCount()[row], words);
        EXPECT_EQ(s.depth()[row], kind);
        EXPECT_EQ(s.urlHash()[row], core::SipHash13::hash(path));
        EXPECT_EQ(s.contentType(id), status == 200 ? "text/html; charset=utf-8" : "text/html");
        ++row;

        // The short circuit is part of the draw order: a record whose status isn't 200 uses no
        // number here. For the others 0 to 21 pass, so 22 in 100 get variants.
        if (status != 200 || g.next() % 100 > 21) continue;
        const std::uint64_t vk = g.next() & 3;
        static const std::vector<std::vector<std::string>> values = {
            {"?utm_source=newsletter", "?utm_source=google", "?utm_source=partner"},
            {"?ref=7", "?ref=42"},
            {"?page=2", "?page=3", "?page=4"},
            {"?sort=preis", "?sort=neu"}};
        for (const std::string& v : values[vk]) {
            const URLID vid{row};
            EXPECT_EQ(s.path(vid), path + v);
            EXPECT_EQ(s.host(vid), "www.example.com");
            EXPECT_EQ(s.title(vid), title);
            EXPECT_EQ(s.depth()[row], kind);
            EXPECT_EQ(s.flags()[row], URLFlags::isHTML);
            EXPECT_EQ(s.contentLength()[row], 20000);
            EXPECT_EQ(s.wordCount()[row], 400u);
            // The response time is drawn before the fingerprint, so these two checks can't be
            // swapped.
            EXPECT_EQ(s.responseTimeMS()[row], g.next() % 200 + 30);
            // page and sort variants each draw a fresh fingerprint, while utm_source and ref
            // variants keep the record's own and draw nothing.
            EXPECT_EQ(s.simhash()[row], vk >= 2 ? g.next() : fp);
            EXPECT_EQ(s.urlHash()[row], core::SipHash13::hash(path + v));
            ++row;
        }
    }
    // Link counts are drawn only after all rows exist. A wrong row total would misalign the rest
    // of the replay and could index past the columns, so the test stops here.
    ASSERT_EQ(row, s.count());
    // The link-count pass continues the same generator.
    for (std::uint32_t r = 0; r < row; ++r) {
        const std::uint64_t p = g.next() % 100;
        std::uint32_t in = 0;
        // Values 94 to 99 match no branch: in stays 0 and no second number is drawn. For p = 0 the
        // count lies between 500 and 4499.
        if (p == 0) in = static_cast<std::uint32_t>(g.next() % 4000 + 500);
        else if (p <= 7) in = static_cast<std::uint32_t>(g.next() % 200 + 40);
        else if (p <= 93) in = static_cast<std::uint32_t>(g.next() % 12 + 1);
        EXPECT_EQ(s.inlinks()[r], in) << r;
        EXPECT_EQ(s.outlinks()[r], g.next() % 120 + 20) << r;
    }
}

TEST(SyntheticCrawlTest, InvariantsOverTenThousandRecords) {
    const URLStore s = SyntheticCrawl::build(profile(10'000), SyntheticCrawl::standardSeed);
    const auto rows = static_cast<std::uint32_t>(s.count());
    ASSERT_GE(rows, 10'000u);
    int redirects = 0, variants = 0, noInlinks = 0;
    for (std::uint32_t r = 0; r < rows; ++r) {
        const URLID id{r};
        const std::int16_t status = s.statusCode()[r];
        EXPECT_GE(s.outlinks()[r], 20u);
        EXPECT_LE(s.outlinks()[r], 139u);
        EXPECT_GE(s.depth()[r], 1);
        EXPECT_LE(s.depth()[r], 4);
        noInlinks += s.inlinks()[r] == 0;
        if (status == 301) {
            ++redirects;
            const URLID target = s.redirectsTo()[r];
            EXPECT_LT(target.rawValue, rows);
            // The target follows from the row number and the row total alone. With 15,000 rows,
            // row 2 points to (15838 + 13) % 15000 = 851.
            EXPECT_EQ(target.rawValue, (7919ULL * r + 13) % rows);
        } else {
            EXPECT_EQ(s.redirectsTo()[r], URLID::none);
        }
        EXPECT_EQ(s.canonical()[r], URLID::none);
        if (status == 404 || status == 500) {
            EXPECT_EQ(s.title(id), "");
            EXPECT_EQ(s.h1(id), "");
            EXPECT_EQ(s.simhash()[r], 0u);
            EXPECT_EQ(s.wordCount()[r], 0u);
            EXPECT_EQ(s.contentType(id), "text/html");
            EXPECT_FALSE(s.flags()[r].contains(URLFlags::isHTML));
        }
        const std::string path = s.path(id);
        if (path.find('?') != std::string::npos) {
            ++variants;
            EXPECT_EQ(status, 200);
            EXPECT_EQ(s.host(id), "www.example.com");
            EXPECT_NE(s.urlHash()[r], core::SipHash13::hash(path.substr(0, path.find('?'))));
        } else {
            // The record number in a kind-3 or kind-4 path is also the title's.
            if (status == 200 && s.depth()[r] >= 3) {
                const std::string title = s.title(id);
                // The suffix has 15 characters, so the search for the last space starts just
                // before it. "Rote Sneaker 7" plus suffix is 29 long: rfind starts at 13, finds
                // the space at 12, and the number is read from 13.
                const std::string number = title.substr(0, title.size() - 15).substr(title.rfind(' ', title.size() - 16) + 1);
                EXPECT_NE(path.find("-" + number), std::string::npos) << path << " / " << title;
            }
        }
    }
    EXPECT_GT(redirects, 0);
    EXPECT_GT(variants, 0);
    EXPECT_GT(noInlinks, 0);
    // About half as many variant rows as records.
    EXPECT_NEAR(static_cast<double>(rows) / 10'000.0, 1.5, 0.1);
}

}  // namespace
}  // namespace tessel::fixtures
