/*
 * Checks a crawl document as one file: up to four parts (store, findings, link graph, sitemap
 * data) placed on page boundaries, then an 80-byte trailer that gives each part's offset and
 * length. Most tests build a crawl with makeCrawl, write it with save, and then either read the
 * raw bytes back or load the file and compare it through expectSameCrawl. Damaged, missing and
 * half-written files are told apart by failureText, which turns the thrown failure into text that
 * names the layer it came from. TemporaryFolder redirects $TMPDIR, which the whole process shares,
 * so it must be alive before save runs if leftover temporary files are to be seen.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TesselStore/CrawlSnapshot.h"
#include "TesselStore/LinkGraphSnapshot.h"
#include "TesselStore/PageFindingsSnapshot.h"
#include "TesselStore/Snapshot.h"
#include "TestSupport.h"

namespace tessel::store {
namespace {

using testing::inChildWithFileSizeLimit;
using testing::makeRow;
using testing::readFile;
using testing::readLE;
using testing::ScratchDir;
using testing::writeFile;
using testing::writeLE;
using Failure = CrawlSnapshot::Failure;
using Part = CrawlSnapshot::Part;
using Bytes = std::vector<std::uint8_t>;

// The enumerator's value doubles as the part's index in directory.parts, so the enum's order must
// match the order of the parts in the document.
constexpr std::size_t idx(Part p) { return static_cast<std::size_t>(p); }

// Points $TMPDIR at a fresh folder for one test, so that what the writer leaves there can be
// seen; the previous value comes back afterwards.
class TemporaryFolder {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be valid once the environment changes.
    explicit TemporaryFolder(const ScratchDir& dir) : path_(dir.file("tmp")) {
        std::filesystem::create_directory(path_);
        if (const char* old = std::getenv("TMPDIR")) previous_ = old;
        ::setenv("TMPDIR", path_.c_str(), 1);
    }
    // An unset variable and one set to the empty string are different states: previous_ stays
    // empty only for the first, and then the variable is removed again. In the tests this object
    // is declared after the ScratchDir, so it is destroyed first.
    ~TemporaryFolder() {
        if (previous_) {
            ::setenv("TMPDIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    const std::string& path() const { return path_; }
    // Lists names only, without descending into subfolders. The order of a directory iterator is
    // unspecified, so a caller that expects more than one name would have to sort.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
        return names;
    }

private:
    std::string path_;
    std::optional<std::string> previous_;
};

// The four inputs of one document. The graph starts in full mode because a counted graph has no
// edges to store, which would leave the document without a graph part.
struct Crawl {
    URLStore store;
    PageFindings findings;
    LinkGraph graph{LinkGraph::Mode::full};
    std::optional<Bytes> sitemap;
};

// Builds the same crawl for the same arguments, so a loaded copy can be compared with the original
// value by value. Without findings the findings table has no rows at all, rather than one empty
// row per URL, and without edges the graph is never indexed.
Crawl makeCrawl(std::uint32_t rows, bool withFindings, bool withEdges, std::optional<Bytes> sitemap) {
    Crawl c;
    for (std::uint32_t i = 0; i < rows; ++i) c.store.append(makeRow(i));
    if (withFindings) {
        for (std::uint32_t i = 0; i < rows; ++i) {
            const std::vector<std::string> pdfs = {"https://example.com/a" + std::to_string(i) + ".pdf"};
            // Only three different words occur, so from the fourth row on the words repeat: rows
            // 0, 3 and 6 all hold "Wort0".
            const std::vector<MisspellingInput> words = {{"Wort" + std::to_string(i % 3), 2}};
            c.findings.appendRow({
                .pdfLinks = pdfs,
                .misspellings = words,
                .grammarIssues = i,
                .metaKeywordsCount = 1,
            });
        }
    }
    if (withEdges) {
        for (std::uint32_t s = 0; s < rows; ++s) {
            for (std::uint32_t k = 1; k <= 3; ++k) {
                // Each row gets three outlinks, wrapped into the valid rows. With 30 rows, row 5
                // links to 36, 37 and 38 modulo 30, which are rows 6, 7 and 8. With no rows the
                // loop body never runs, so the modulo never sees zero.
                c.graph.addEdge(URLID{s}, URLID{(s * 7 + k) % rows}, "Link " + std::to_string(k), LinkGraph::Kind::anchor,
                                LinkGraph::RelFlags());
            }
        }
        // Indexing comes after the last edge and takes the store's row count, which
        // expectSameCrawl later expects to find in the loaded graph.
        c.graph.finalizeIndex(rows);
    }
    c.sitemap = std::move(sitemap);
    return c;
}

void save(const Crawl& c, const std::string& path) { CrawlSnapshot::write(c.store, c.findings, c.graph, c.sitemap, path); }

// Compares counts before contents, since the loops index both sides by the original's counts. A
// failed ASSERT leaves only this function, and the calling test goes on.
void expectSameCrawl(const Crawl& c, const CrawlSnapshot::Contents& loaded) {
    ASSERT_EQ(loaded.store.count(), c.store.count());
    for (std::uint32_t r = 0; r < c.store.count(); ++r) {
        const URLID row{r};
        EXPECT_TRUE(loaded.store.absoluteString(row) == c.store.absoluteString(row)) << r;
        EXPECT_TRUE(loaded.store.title(row) == c.store.title(row)) << r;
    }
    ASSERT_EQ(loaded.findings.rowCount(), c.findings.rowCount());
    for (std::uint32_t r = 0; r < c.findings.rowCount(); ++r) {
        EXPECT_EQ(loaded.findings.pdfLinks(URLID{r}), c.findings.pdfLinks(URLID{r})) << r;
        EXPECT_EQ(loaded.findings.misspelledWords(URLID{r}), c.findings.misspelledWords(URLID{r})) << r;
    }
    EXPECT_EQ(loaded.linkGraph.mode(), LinkGraph::Mode::full);
    ASSERT_EQ(loaded.linkGraph.edgeCount(), c.graph.edgeCount());
    // makeCrawl does not index a graph without edges, so the index and its row count are checked
    // only where edges exist.
    if (c.graph.edgeCount() > 0) {
        EXPECT_TRUE(loaded.linkGraph.indexed());
        EXPECT_EQ(loaded.linkGraph.rowCount(), c.store.count());
    }
    for (std::uint32_t r = 0; r < c.store.count(); ++r) {
        EXPECT_TRUE(std::ranges::equal(loaded.linkGraph.outlinks(URLID{r}), c.graph.outlinks(URLID{r}))) << r;
        EXPECT_TRUE(std::ranges::equal(loaded.linkGraph.inlinks(URLID{r}), c.graph.inlinks(URLID{r}))) << r;
    }
    for (std::uint32_t e = 0; e < c.graph.edgeCount(); ++e) {
        EXPECT_EQ(loaded.linkGraph.anchorText(EdgeID{e}), c.graph.anchorText(EdgeID{e})) << e;
    }
    // An empty sitemap is written like a missing one, so it is expected back as no value and not
    // as an empty list.
    const bool sitemapPresent = c.sitemap && !c.sitemap->empty();
    EXPECT_EQ(loaded.sitemapData.has_value(), sitemapPresent);
    // EXPECT does not stop the function, so the loaded value is tested again before it is
    // dereferenced.
    if (sitemapPresent && loaded.sitemapData) {
        EXPECT_EQ(*loaded.sitemapData, *c.sitemap);
    }
}

// The failure a call throws, as its description, or "none".
std::string failureText(const std::function<void()>& body) {
    // The prefix shows which layer refused: the document itself or one of its three snapshot
    // formats. Exceptions of other types pass through, which is why the test of a refused graph
    // uses EXPECT_THROW for std::invalid_argument instead.
    try {
        body();
    } catch (const Failure& f) {
        return std::string("document ") + f.what();
    } catch (const Snapshot::Failure& f) {
        return std::string("store ") + f.what();
    } catch (const PageFindingsSnapshot::Failure& f) {
        return std::string("findings ") + f.what();
    } catch (const LinkGraphSnapshot::Failure& f) {
        return std::string("graph ") + f.what();
    }
    return "none";
}

// Reads the eight 64-bit numbers that end the file. Part i has its offset at index 2 * i and its
// length at 2 * i + 1, so index 5 is the graph's length. The file must hold at least 64 bytes, as
// the subtraction is unsigned and would wrap.
std::vector<std::uint64_t> trailerValues(const Bytes& file) {
    std::vector<std::uint64_t> values;
    for (std::size_t i = 0; i < 8; ++i) values.push_back(readLE<std::uint64_t>(file, file.size() - 64 + 8 * i));
    return values;
}

TEST(CrawlSnapshot, PartsLieOnPageBoundaries) {
    struct Case {
        std::array<std::uint64_t, 4> sizes;
        std::uint64_t page;
        std::array<std::uint64_t, 4> offsets;
        std::uint64_t trailer;
    };
    // In the first case the store ends at 5,000, so the findings start at 8,192 and end at 8,292,
    // the graph starts at 12,288, and the trailer follows at 12,588 without padding. An empty part
    // gets offset 0 and takes no page. In the fourth case the store ends exactly on a boundary, so
    // the findings follow at 4,096 with no gap.
    const std::vector<Case> cases = {
        {{5'000, 100, 300, 0}, 4'096, {0, 8'192, 12'288, 0}, 12'588},
        {{5'000, 0, 300, 0}, 4'096, {0, 0, 8'192, 0}, 8'492},
        {{5'000, 0, 0, 0}, 4'096, {0, 0, 0, 0}, 5'000},
        {{4'096, 100, 0, 20}, 4'096, {0, 4'096, 0, 8'192}, 8'212},
        {{5'000, 100, 300, 50}, 16'384, {0, 16'384, 32'768, 49'152}, 49'202},
    };
    for (const Case& c : cases) {
        const auto placement = CrawlSnapshot::place(c.sizes[0], c.sizes[1], c.sizes[2], c.sizes[3], c.page);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(placement.directory.parts[i].offset, c.offsets[i]) << c.sizes[0] << " part " << i;
            EXPECT_EQ(placement.directory.parts[i].length, c.sizes[i]) << c.sizes[0] << " part " << i;
        }
        EXPECT_EQ(placement.trailerOffset, c.trailer);
    }

    // Numbers are stored with the low byte first: 5,000 is 0x1388 and appears as 88 13, and 300 is
    // 0x012C and appears as 2C 01. The bytes are written out by hand so that a change of layout
    // fails here even if writer and reader change together.
    const auto trailer = CrawlSnapshot::encodeTrailer(CrawlSnapshot::place(5'000, 100, 300, 0, 4'096).directory);
    const Bytes expected = {
        0x00, 'L', 'R', 'C', 'E', 'T', 0x00, 0x01, 1, 0, 0, 0, 4, 0, 0, 0,  //
        0x00, 0x00, 0, 0, 0, 0, 0, 0, 0x88, 0x13, 0, 0, 0, 0, 0, 0,           // store 0, 5000
        0x00, 0x20, 0, 0, 0, 0, 0, 0, 0x64, 0x00, 0, 0, 0, 0, 0, 0,           // findings 8192, 100
        0x00, 0x30, 0, 0, 0, 0, 0, 0, 0x2C, 0x01, 0, 0, 0, 0, 0, 0,           // graph 12288, 300
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};                      // no sitemap
    EXPECT_EQ(Bytes(trailer.begin(), trailer.end()), expected);
}

// Writes each part a second time with its own writer and expects the same bytes inside the
// document. This ties the document to the separate formats: a reader of one part needs only its
// offset and length.
TEST(CrawlSnapshot, DocumentHoldsEachSnapshotUnchangedOnPageBoundaries) {
    ScratchDir dir;
    TemporaryFolder tmp(dir);
    const Crawl c = makeCrawl(30, true, true, Bytes{'{', '"', 's', '"', ':', '1', '}'});
    const std::string path = dir.file("crawl.tessel");
    save(c, path);

    // The same parts written on their own.
    Snapshot::write(c.store, dir.file("store.part"));
    PageFindingsSnapshot::write(c.findings, dir.file("findings.part"));
    LinkGraphSnapshot::write(c.graph, c.store.count(), dir.file("graph.part"));
    const std::array<Bytes, 4> parts = {readFile(dir.file("store.part")), readFile(dir.file("findings.part")),
                                        readFile(dir.file("graph.part")), *c.sitemap};

    const Bytes file = readFile(path);
    // The iterators at file.end() - 80 below need a file of at least that size, so this check has
    // to stop the test.
    ASSERT_GE(file.size(), 80u);
    const Bytes head = {0x00, 'L', 'R', 'C', 'E', 'T', 0x00, 0x01, 1, 0, 0, 0, 4, 0, 0, 0};
    EXPECT_EQ(Bytes(file.end() - 80, file.end() - 64), head);
    const auto values = trailerValues(file);
    // The page size is asked of the running system, because the expected offsets differ between
    // systems with 4,096-byte and 16,384-byte pages.
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint64_t offset = values[2 * i], length = values[2 * i + 1];
        EXPECT_EQ(length, parts[i].size()) << "part " << i << " length excludes padding";
        EXPECT_EQ(offset % page, 0u) << i;
        // Rounds the previous end up to a page. With an end of 5,000 and pages of 4,096, 9,095 /
        // 4,096 gives 2 and so 8,192; an end that already lies on a boundary stays where it is.
        // This holds because all four parts are present here, so none has the offset 0 of an empty
        // part.
        EXPECT_EQ(offset, (end + page - 1) / page * page) << "part " << i << " on the next page";
        ASSERT_LE(offset + length, file.size()) << i;
        EXPECT_TRUE(std::equal(parts[i].begin(), parts[i].end(), file.begin() + static_cast<std::ptrdiff_t>(offset)))
            << "part " << i;
        EXPECT_TRUE(std::all_of(file.begin() + static_cast<std::ptrdiff_t>(end),
                                file.begin() + static_cast<std::ptrdiff_t>(offset), [](auto b) { return b == 0; }))
            << "zero fill before part " << i;
        end = offset + length;
    }
    EXPECT_EQ(file.size(), end + 80) << "the trailer follows the last part directly";
    EXPECT_TRUE(tmp.entries().empty());
}

TEST(CrawlSnapshot, RoundTripOfAWholeCrawl) {
    ScratchDir dir;
    TemporaryFolder tmp(dir);
    // The 5,000-byte sitemap is longer than a 4,096-byte page, so on such a system that part spans
    // more than one page.
    const Crawl c = makeCrawl(50, true, true, Bytes(5'000, 'x'));
    const std::string path = dir.file("crawl.tessel");
    save(c, path);
    expectSameCrawl(c, CrawlSnapshot::load(path));
    const URLStore store = CrawlSnapshot::loadStore(path);
    EXPECT_EQ(store.count(), 50);
    EXPECT_TRUE(store.absoluteString(URLID{49}) == c.store.absoluteString(URLID{49}));
}

TEST(CrawlSnapshot, RowsOnlyDocument) {
    ScratchDir dir;
    TemporaryFolder tmp(dir);
    // Sitemap data that is present but empty counts as absent.
    for (const auto& sitemap : {std::optional<Bytes>(), std::optional<Bytes>(Bytes{})}) {
        const Crawl c = makeCrawl(4, false, false, sitemap);
        const std::string path = dir.file("rows.tessel");
        save(c, path);
        Snapshot::write(c.store, dir.file("store.part"));
        const Bytes file = readFile(path);
        const Bytes store = readFile(dir.file("store.part"));
        EXPECT_EQ(file.size(), store.size() + 80) << "the trailer follows the store directly";
        // Only the store's length is non-zero: the store sits at offset 0, and the three absent
        // parts are written as offset 0 and length 0.
        EXPECT_EQ(trailerValues(file), (std::vector<std::uint64_t>{0, store.size(), 0, 0, 0, 0, 0, 0}));

        const CrawlSnapshot::Contents loaded = CrawlSnapshot::load(path);
        expectSameCrawl(c, loaded);
        EXPECT_EQ(loaded.findings.rowCount(), 0);
        EXPECT_EQ(loaded.linkGraph.mode(), LinkGraph::Mode::full);
        EXPECT_EQ(loaded.linkGraph.edgeCount(), 0);
        EXPECT_FALSE(loaded.sitemapData.has_value());
    }
    // A counted graph has no edges to keep.
    Crawl counted = makeCrawl(4, true, false, std::nullopt);
    counted.graph = LinkGraph(LinkGraph::Mode::counted);
    // The edge is counted but not kept, so although an edge was added the graph's length at index
    // 5 must be 0.
    counted.graph.addEdge(URLID{0}, URLID{1}, std::nullopt, LinkGraph::Kind::anchor, LinkGraph::RelFlags());
    save(counted, dir.file("counted.tessel"));
    EXPECT_EQ(trailerValues(readFile(dir.file("counted.tessel")))[5], 0u);
}

TEST(CrawlSnapshot, OtherFilesAndDamagedDocuments) {
    ScratchDir dir;
    TemporaryFolder tmp(dir);
    const Crawl c = makeCrawl(6, true, true, Bytes{'[', ']'});
    const std::string good = dir.file("good.tessel");
    save(c, good);
    const Bytes valid = readFile(good);
    // The changes below address fields relative to this point: the version is at 8, the part count
    // at 12, and from 16 on each part has an 8-byte offset and an 8-byte length. So 24 is the
    // store's length, 32 and 40 are the findings' offset and length, 56 is the graph's length and
    // 72 the sitemap's.
    const std::size_t t = valid.size() - 80;  // the trailer

    // A bare store snapshot is a document with only rows.
    const std::string bare = dir.file("bare.tessel");
    Snapshot::write(c.store, bare);
    const auto bareContents = CrawlSnapshot::load(bare);
    EXPECT_EQ(bareContents.store.count(), 6);
    EXPECT_EQ(bareContents.findings.rowCount(), 0);
    EXPECT_EQ(bareContents.linkGraph.edgeCount(), 0);
    EXPECT_EQ(CrawlSnapshot::loadStore(bare).count(), 6);

    struct Damage {
        const char* name;
        std::function<void(Bytes&)> change;
        std::string expected;
    };
    // The expected text pins down which layer notices each damage. Ranges that leave the space
    // before the trailer are refused by the document: the two-byte sitemap ends right at the
    // trailer, so a length of 3 is one byte too many. A range that fits but holds the wrong bytes
    // reaches the part's own reader, as when the findings offset 0 points at the store. Without
    // the magic, the file is read as a bare store, and the bytes behind that store do no harm.
    const std::vector<Damage> damages = {
        {"trailer version 2", [&](Bytes& b) { writeLE<std::uint32_t>(b, t + 8, 2); }, "document unsupportedVersion(2)"},
        {"the part count is not read", [&](Bytes& b) { writeLE<std::uint32_t>(b, t + 12, 9); }, "none"},
        {"under 80 bytes: a bare store", [](Bytes& b) { b.resize(79); }, "store truncated"},
        {"no magic: a bare store", [&](Bytes& b) { b[t + 2] = 'X'; }, "none"},
        {"offset of 2^63", [&](Bytes& b) { writeLE<std::uint64_t>(b, t + 32, std::uint64_t{1} << 63); },
         "document truncated"},
        {"negative length", [&](Bytes& b) { writeLE<std::int64_t>(b, t + 40, -1); }, "document truncated"},
        {"graph past the end", [&](Bytes& b) { writeLE<std::uint64_t>(b, t + 56, b.size()); }, "document truncated"},
        {"sitemap into the trailer", [&](Bytes& b) { writeLE<std::uint64_t>(b, t + 72, 3); }, "document truncated"},
        {"empty store part", [&](Bytes& b) { writeLE<std::uint64_t>(b, t + 24, 0); }, "store truncated"},
        {"findings part of other bytes", [&](Bytes& b) { writeLE<std::uint64_t>(b, t + 32, 0); },
         "findings notASnapshot"},
        {"graph part cut short", [&](Bytes& b) { writeLE<std::uint64_t>(b, t + 56, 100); }, "graph truncated"},
    };
    for (const Damage& d : damages) {
        // Each damage starts from a fresh copy of the valid bytes, so the cases do not add up and
        // their order does not matter.
        Bytes bytes = valid;
        d.change(bytes);
        const std::string path = dir.file("damaged.tessel");
        writeFile(path, bytes);
        EXPECT_EQ(failureText([&] { (void)CrawlSnapshot::load(path); }), d.expected) << d.name;
    }
    // The store alone is read without the other parts.
    Bytes brokenGraph = valid;
    // load refuses the same change with "graph truncated" in the table above, so a success here
    // shows that loadStore does not look into the graph part.
    writeLE<std::uint64_t>(brokenGraph, t + 56, 100);
    writeFile(dir.file("broken-graph.tessel"), brokenGraph);
    EXPECT_EQ(CrawlSnapshot::loadStore(dir.file("broken-graph.tessel")).count(), 6);

    const std::string missing = dir.file("missing.tessel");
    EXPECT_EQ(failureText([&] { (void)CrawlSnapshot::load(missing); }), "document cannotOpen(\"" + missing + "\")");
    EXPECT_STREQ(Failure(Failure::Case::notACrawlSnapshot, {}, 0).what(), "notACrawlSnapshot");
}

// A document written where pages are smaller than here has parts at offsets this system
// cannot map; they are read from a copy instead.
TEST(CrawlSnapshot, PartsOffPageBoundariesAreCopied) {
    ScratchDir dir;
    const Crawl c = makeCrawl(12, true, true, Bytes{'x'});
    Snapshot::write(c.store, dir.file("store.part"));
    PageFindingsSnapshot::write(c.findings, dir.file("findings.part"));
    LinkGraphSnapshot::write(c.graph, c.store.count(), dir.file("graph.part"));
    const std::array<Bytes, 4> parts = {readFile(dir.file("store.part")), readFile(dir.file("findings.part")),
                                        readFile(dir.file("graph.part")), Bytes{'x'}};
    // The document is put together by hand because save uses this system's page size. Placing the
    // parts for pages of 1,024 bytes yields offsets that are multiples of 1,024 but need not be
    // multiples of 4,096.
    const auto placement =
        CrawlSnapshot::place(parts[0].size(), parts[1].size(), parts[2].size(), parts[3].size(), 1'024);
    // The buffer is zeroed and ends exactly at trailerOffset, so the gaps between parts are
    // already filled and the trailer can simply be appended.
    Bytes file(placement.trailerOffset, 0);
    for (std::size_t i = 0; i < 4; ++i) {
        std::copy(parts[i].begin(), parts[i].end(),
                  file.begin() + static_cast<std::ptrdiff_t>(placement.directory.parts[i].offset));
    }
    // If the sizes happened to put the graph on a 4,096-byte boundary, the test would pass without
    // trying the copy. An offset that is no multiple of 4,096 is no multiple of a larger
    // power-of-two page either.
    ASSERT_NE(placement.directory.parts[idx(Part::linkGraph)].offset % 4'096, 0u);
    const auto trailer = CrawlSnapshot::encodeTrailer(placement.directory);
    file.insert(file.end(), trailer.begin(), trailer.end());
    const std::string path = dir.file("small-pages.tessel");
    writeFile(path, file);
    expectSameCrawl(c, CrawlSnapshot::load(path));
}

// 8-4-4-4-12 upper-case hex digits of a random (version 4) UUID.
bool isUpperCaseUUID(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (ch != '-') return false;
        } else if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'))) {
            return false;
        }
    }
    return text[14] == '4' && std::string("89AB").find(text[19]) != std::string::npos;
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

TEST(CrawlSnapshot, TemporaryPartsNeverStay) {
    ScratchDir dir;
    TemporaryFolder tmp(dir);
    const Crawl c = makeCrawl(10, true, true, Bytes{'1'});

    save(c, dir.file("ok.tessel"));
    EXPECT_TRUE(tmp.entries().empty()) << "after a success";

    // The parent folders do not exist, so creating the document fails. The message must name the
    // path that was asked for and not that of a temporary file.
    const std::string unwritable = dir.file("no/such/folder/x.tessel");
    EXPECT_EQ(failureText([&] { save(c, unwritable); }), "document cannotCreate(\"" + unwritable + "\")");
    EXPECT_TRUE(tmp.entries().empty()) << "after a failure to create the document";

    // A graph whose edges name rows the store lacks would give an unreadable document.
    Crawl bad = makeCrawl(10, true, true, std::nullopt);
    // Ten rows are numbered 0 to 9, so target 10 is the first row that does not exist. The edge is
    // added after makeCrawl has indexed the graph.
    bad.graph.addEdge(URLID{3}, URLID{10}, std::nullopt, LinkGraph::Kind::anchor, LinkGraph::RelFlags());
    EXPECT_THROW(save(bad, dir.file("bad.tessel")), std::invalid_argument);
    EXPECT_TRUE(tmp.entries().empty()) << "after a refused graph";
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.tessel")));

    // The parts are named by prefix and an upper-case UUID, in $TMPDIR.
    const std::string missingTmp = dir.file("no-such-tmp");
    ::setenv("TMPDIR", missingTmp.c_str(), 1);
    // The store part is the first file that cannot be created, so its name appears in the message.
    // The document's own folder exists, which leaves the missing temporary folder as the only
    // cause.
    const std::string text = failureText([&] { save(c, dir.file("y.tessel")); });
    const std::string prefix = "document cannotCreate(\"" + missingTmp + "/tessel-crawl-store-";
    // This must stop the test on a mismatch: substr throws if the text is shorter than the prefix.
    // What follows the prefix is 36 characters of UUID and then the closing quote and bracket, so
    // the name has no extension.
    ASSERT_TRUE(text.starts_with(prefix)) << text;
    EXPECT_TRUE(isUpperCaseUUID(text.substr(prefix.size(), 36))) << text;
    EXPECT_EQ(text.substr(prefix.size() + 36), "\")");
}

// Saves over an existing document under a file size limit and expects the old bytes, a loadable
// old crawl and no stray files, neither beside the document nor in the temporary folder.
TEST(CrawlSnapshot, AFailedSaveKeepsThePreviousDocument) {
    ScratchDir dir;
    TemporaryFolder tmp(dir);
    const std::string folder = dir.file("documents");
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/crawl.tessel";
    const Crawl old = makeCrawl(5, true, true, Bytes{'o', 'l', 'd'});
    save(old, path);
    const Bytes before = readFile(path);

    const Crawl bigger = makeCrawl(400, true, true, Bytes(3'000, 's'));
    Snapshot::write(bigger.store, dir.file("store.part"));
    PageFindingsSnapshot::write(bigger.findings, dir.file("findings.part"));
    LinkGraphSnapshot::write(bigger.graph, bigger.store.count(), dir.file("graph.part"));
    // A limit one byte above the largest part lets each part be written in full. The document
    // holds all parts together and so exceeds it, which moves the failure to the assembly step.
    const std::uint64_t largestPart = std::max({std::filesystem::file_size(dir.file("store.part")),
                                                std::filesystem::file_size(dir.file("findings.part")),
                                                std::filesystem::file_size(dir.file("graph.part"))});

    struct Case {
        const char* name;
        rlim_t limit;
        std::string expected;
    };
    // The first fails while the store part is written, the second while the document is
    // assembled from complete parts.
    for (const Case& c : {Case{"part", 1'000, "store cannotCreate(\"Schreibfehler\")"},
                          Case{"document", static_cast<rlim_t>(largestPart + 1), "document cannotCreate(\"Schreibfehler\")"}}) {
        // The comparison of the failure text happens inside the child, and only its result comes
        // back: 0 for the expected text, 1 for any other, including "none".
        const int status = inChildWithFileSizeLimit(c.limit, [&] {
            return failureText([&] { save(bigger, path); }) == c.expected ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << c.name;
        EXPECT_EQ(readFile(path), before) << c.name;
        expectSameCrawl(old, CrawlSnapshot::load(path));
        // The single name also shows that no half-written file was left next to the document.
        EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"crawl.tessel"}) << c.name;
        EXPECT_TRUE(tmp.entries().empty()) << c.name;
    }
    // The same crawl saves without the limit, so the failures above came from the limit and not
    // from the data, and they left nothing behind that blocks a later save.
    save(bigger, path);
    expectSameCrawl(bigger, CrawlSnapshot::load(path));
}

}  // namespace
}  // namespace tessel::store
