#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>
#include "reports/URLTexts.h"

namespace tessel::exporting {
namespace {

using store::RowIndex;
using store::URLFlags;
using store::URLID;
using store::URLStore;

URLStore::Incoming row(std::string host, std::string path, std::uint16_t port = 0, bool plain = false) {
    URLStore::Incoming r;
    r.host = std::move(host);
    r.path = std::move(path);
    r.port = port;
    r.statusCode = 200;
    r.flags = plain ? URLFlags::isHTML | URLFlags::plainHTTP : URLFlags::isHTML;
    return r;
}

// Rows told apart only by scheme, port, case, encoding or a trailing byte; one URL twice (the
// later row wins) and many plain pages, so the look-ahead windows fill and wrap.
URLStore storeOfLookalikes() {
    URLStore store;
    store.append(row("example.org", "/a"));                  // 0
    store.append(row("example.org", "/a", 0, true));         // 1: http
    store.append(row("example.org", "/a", 8443));            // 2: a port
    store.append(row("example.org", "/caf\xC3\xA9"));        // 3: UTF-8
    store.append(row("example.org", "/bad\xFF\xFE"));        // 4: ill-formed bytes
    store.append(row("EXAMPLE.org", "/a"));                  // 5: case differs
    store.append(row("example.org", "/a"));                  // 6: the URL of 0 again
    store.append(row("example.org", "/a/"));                 // 7
    for (int i = 0; i < 120; ++i) store.append(row("example.org", "/p/" + std::to_string(i)));
    return store;
}

// The texts named: every row's URL, near misses of them, the empty text, and repeats; whether
// each is a target alternates, so a text is a target through any of its queueings.
std::vector<std::string> namedTexts(const URLStore& store) {
    std::vector<std::string> texts;
    for (std::uint32_t r = 0; r < store.count(); r += 3) texts.push_back(store.absoluteString(URLID{r}));
    for (std::uint32_t r = 0; r < 8; ++r) texts.push_back(store.absoluteString(URLID{r}));
    texts.insert(texts.end(), {"", "https://example.org/A", "https://example.org:443/a", "http://example.org:8443/a",
                               "https://example.org/caf\xC3\xA9 ", "https://example.org/bad", "https://example.org/a",
                               "https://example.org/p/1", "https://example.org/p/1", "https://example.org/p/119"});
    return texts;
}

// The last position of `index` whose row's URL is `text`, as the rows' own URLs say.
URLID lastRowWithURL(const URLStore& store, const RowIndex& index, std::string_view text) {
    URLID found = URLID::none;
    for (const std::uint32_t r : index) {
        if (store.absoluteString(URLID{r}) == text) found = URLID{r};
    }
    return found;
}

struct HashCase {
    const char* name;
    URLTexts::Hash hash;
};
void PrintTo(const HashCase& hashCase, std::ostream* out) { *out << hashCase.name; }

class URLTextsWithHash : public ::testing::TestWithParam<HashCase> {};

// Ids, texts and rows agree with plain byte comparison whatever the hash: with every text on one
// hash, or on the hash of its length, each look-up meets texts it must not match.
TEST_P(URLTextsWithHash, MatchesByBytesAlone) {
    const URLStore store = storeOfLookalikes();
    const std::vector<std::string> named = namedTexts(store);
    // Index order is not row order: the later position of a repeated URL wins.
    std::vector<std::uint32_t> order;
    for (std::uint32_t r = static_cast<std::uint32_t>(store.count()); r-- > 0;) order.push_back(r);
    std::swap(order[order.size() - 1], order[order.size() - 7]);  // row 6 before row 0
    const RowIndex index(order);

    URLTexts texts(GetParam().hash);
    // Two batches: the second grows the table over the first's texts.
    std::vector<std::int32_t> ids;
    const std::size_t half = named.size() / 2;
    for (std::size_t k = 0; k < named.size(); ++k) {
        texts.queue(named[k], k % 2 == 0);
        if (k + 1 == half || k + 1 == named.size()) {
            const std::vector<std::int32_t> batch = texts.addQueued();
            ids.insert(ids.end(), batch.begin(), batch.end());
        }
    }
    ASSERT_EQ(ids.size(), named.size());
    texts.resolve(store, index);

    for (std::size_t a = 0; a < named.size(); ++a) {
        EXPECT_EQ(texts.text(ids[a]), named[a]) << a;
        for (std::size_t b = 0; b < named.size(); ++b) {
            EXPECT_EQ(ids[a] == ids[b], named[a] == named[b]) << "'" << named[a] << "' and '" << named[b] << "'";
        }
        bool target = false;
        for (std::size_t k = 0; k < named.size(); k += 2) target = target || named[k] == named[a];
        const URLID expected = target ? lastRowWithURL(store, index, named[a]) : URLID::none;
        EXPECT_EQ(texts.row(ids[a]), expected) << "'" << named[a] << "'";
    }

    // Looked up without being added: the id of the equal text, -1 for none.
    std::vector<std::string> probes = named;
    probes.insert(probes.end(), {"https://example.org/p/120", "http://example.org/a/", "https://example.org/bad\xFF"});
    const std::vector<std::int32_t> found =
        texts.idsOf(probes.size(), [&](std::size_t k) { return std::string_view(probes[k]); });
    for (std::size_t k = 0; k < probes.size(); ++k) {
        const auto same = std::find(named.begin(), named.end(), probes[k]);
        EXPECT_EQ(found[k], same == named.end() ? -1 : ids[static_cast<std::size_t>(same - named.begin())])
            << "'" << probes[k] << "'";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hashes, URLTextsWithHash,
    ::testing::Values(HashCase{"standard", &URLTexts::standardHash},
                      HashCase{"allOne", [](std::string_view) noexcept -> std::uint64_t { return 42; }},
                      HashCase{"byLength",
                               [](std::string_view text) noexcept -> std::uint64_t { return text.size() * 7919; }}),
    [](const ::testing::TestParamInfo<HashCase>& info) { return std::string(info.param.name); });

TEST(URLTexts, NothingAddedFindsNothing) {
    const URLStore store = storeOfLookalikes();
    URLTexts texts;
    EXPECT_TRUE(texts.addQueued().empty());
    texts.resolve(store, RowIndex::identityUpTo(store.count()));
    EXPECT_EQ(texts.size(), 0U);
    const std::string url = store.absoluteString(URLID{0});
    EXPECT_EQ(texts.idsOf(1, [&](std::size_t) { return std::string_view(url); }), std::vector<std::int32_t>{-1});

    // Resolved and asked without any texts queued at all, over hosts of so many lengths that
    // every row's URL is made and looked up.
    URLStore manyHosts;
    for (std::size_t length = 1; length <= 80; ++length) manyHosts.append(row(std::string(length, 'h'), "/"));
    URLTexts untouched;
    untouched.resolve(manyHosts, RowIndex::identityUpTo(manyHosts.count()));
    EXPECT_EQ(untouched.size(), 0U);
    EXPECT_EQ(untouched.idsOf(1, [&](std::size_t) { return std::string_view(url); }), std::vector<std::int32_t>{-1});
}

}  // namespace
}  // namespace tessel::exporting
