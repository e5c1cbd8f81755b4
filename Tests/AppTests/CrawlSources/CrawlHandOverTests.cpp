// The hand-over files: names, private creation, removal on every path, the round trip of the
// three stores, and the findings copy that always has the URL store's row count.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <TesselStore/LinkGraphSnapshot.h>
#include <TesselStore/PageFindingsSnapshot.h>
#include <TesselStore/Snapshot.h>

#include "AppTestSupport.h"
#include <CrawlSources/CrawlHandOver.h>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using namespace tessel::store;
using File = CrawlHandOver::File;

// Writes URL stores, findings and link graphs through CrawlHandOver, then checks the files on disk
// and the data read back. The fixture points TMPDIR at a fresh folder of its own, so whatever is
// left there was put there by the test and can be counted exactly. Tests therefore create their
// hand-overs after SetUp, and use an inner scope where they need the destructor to have run before
// counting. The free helpers build small stores with known contents and compare findings row by
// row.
class CrawlHandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() replaces the X characters in place, so it needs a writable array rather than a
        // literal.
        char pattern[] = "/tmp/pelmora-handover-XXXXXX";
        folder = ::mkdtemp(pattern);
        // Copied before the override below. The optional keeps "was unset" apart from "was empty",
        // so TearDown can restore either state.
        if (const char* old = std::getenv("TMPDIR")) previous = old;
        ::setenv("TMPDIR", (folder + "/").c_str(), 1);  // a trailing separator, as systems report it
    }
    void TearDown() override {
        if (previous) {
            ::setenv("TMPDIR", previous->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        // The error_code overload reports through its argument instead of throwing, so a failed
        // clean-up does not break the test.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Counts direct entries of any kind, including links and folders, without descending into
    // them.
    std::size_t filesLeft() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    // Has no trailing separator, unlike the TMPDIR value made from it, so paths built from it add
    // their own "/".
    std::string folder;
    std::optional<std::string> previous;
};

// Row i gets the path "/i": smallStore(2) holds "/0" and "/1", which lets a reader of the copy
// recognise each row.
URLStore smallStore(int rows) {
    URLStore store;
    for (int i = 0; i < rows; ++i) {
        URLStore::Incoming in;
        in.host = "beispiel.de";
        in.path = "/" + std::to_string(i);
        in.statusCode = 200;
        store.append(in);
    }
    return store;
}

// One row holding an item of every family, then a row without findings.
PageFindings richFindings() {
    PageFindings findings;
    const std::vector<HreflangInput> hreflang{{"de", "https://beispiel.de/"}};
    const std::vector<HeadIssueInput> head{{HeadIssueKind::headNotFirst, std::string("meta")}};
    const std::vector<UncrawlableLinkInput> uncrawlable{{UncrawlableLinkKind::javascriptHref, std::string("a"),
                                                         std::string("javascript:void(0)")}};
    const std::vector<FormIssueInput> forms{{FormIssueKind::passwordViaGet, std::string("/login")}};
    const std::vector<InsecureResourceInput> insecure{{LinkGraph::Kind::image, "http://beispiel.de/x.png"}};
    const std::vector<ImageFindingInput> images{
        {std::string("/a.png"), ImageFlags::altMissing, std::string("lazy"), std::string("png"), {10, 20, 30, 40}}};
    const std::vector<std::string> pdfs{"/a.pdf"};
    const std::vector<CookieFindingInput> cookies{{"sid", std::string("Lax"), CookieFlags::secure}};
    const std::vector<CustomFindingInput> custom{{"Preis", std::string("9,99"), 2, CustomFindingFlags::fromExtraction}};
    const std::vector<StructuredDataInput> structured{{StructuredDataIssueKind::missingType, "Product", "name", "Produkt"}};
    const std::vector<std::string> types{"Product"};
    const std::vector<AccessibilityInput> a11y{{AccessibilityIssueKind::missingH1, "body"}};
    const std::vector<MisspellingInput> misspelled{{"Fehlr", 3}};
    const std::vector<ContentQualityInput> quality{{ContentQualityIssueKind::soft404}};
    const std::vector<AxeViolationInput> axe{{"color-contrast", AxeImpact::serious}};
    // Designated initializers must follow the order in which the fields are declared. The two
    // plain counters get different values, 4 and 2, so swapping them on the way through a file
    // would be noticed.
    findings.appendRow({
        .hreflang = hreflang,
        .headIssues = head,
        .uncrawlableLinks = uncrawlable,
        .formIssues = forms,
        .insecureResources = insecure,
        .images = images,
        .pdfLinks = pdfs,
        .cookies = cookies,
        .customFindings = custom,
        .structuredData = structured,
        .structuredTypes = types,
        .accessibility = a11y,
        .misspellings = misspelled,
        .grammarIssues = 4,
        .metaKeywordsCount = 2,
        .contentQuality = quality,
        .axeViolations = axe,
    });
    // An empty row after a full one shows whether items of row 0 leak into its neighbour.
    findings.appendRow({});
    return findings;
}

// Compares the item lists only. The grammar and meta keyword counters are not covered, so tests
// that care about them check them separately.
void expectSameRow(const PageFindings& a, const PageFindings& b, URLID row) {
    EXPECT_EQ(a.hreflangAlternates(row), b.hreflangAlternates(row));
    EXPECT_EQ(a.headIssues(row), b.headIssues(row));
    EXPECT_EQ(a.uncrawlableLinks(row), b.uncrawlableLinks(row));
    EXPECT_EQ(a.formIssues(row), b.formIssues(row));
    EXPECT_EQ(a.insecureResources(row), b.insecureResources(row));
    EXPECT_EQ(a.images(row), b.images(row));
    EXPECT_EQ(a.pdfLinks(row), b.pdfLinks(row));
    EXPECT_EQ(a.cookies(row), b.cookies(row));
    EXPECT_EQ(a.customFindings(row), b.customFindings(row));
    EXPECT_EQ(a.structuredDataIssues(row), b.structuredDataIssues(row));
    EXPECT_EQ(a.structuredDataTypes(row), b.structuredDataTypes(row));
    EXPECT_EQ(a.accessibilityIssues(row), b.accessibilityIssues(row));
    EXPECT_EQ(a.misspelledWords(row), b.misspelledWords(row));
    EXPECT_EQ(a.contentQualityIssues(row), b.contentQualityIssues(row));
    EXPECT_EQ(a.axeViolations(row), b.axeViolations(row));
}

// "pelmora-crawl-" or "pelmora-list-", an upper-case version 4 UUID, a snapshot extension.
bool isHandOverName(const std::string& name) {
    std::string rest;
    for (const char* prefix : {"pelmora-crawl-", "pelmora-list-"}) {
        if (name.starts_with(prefix)) rest = name.substr(std::string(prefix).size());
    }
    // 37 is the 36 characters of a UUID plus at least one of extension. A name with neither prefix
    // leaves `rest` empty and fails here too, which also keeps the substr() calls below in range.
    if (rest.size() < 37) return false;
    const std::string uuid = rest.substr(0, 36);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 8+1+4 = 13, 18 and 23.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = uuid[i];
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    const std::string extension = rest.substr(36);
    // Index 14 follows the second dash and is the UUID's version digit.
    return uuid[14] == '4' && (extension == ".tessel" || extension == ".edges" || extension == ".pfindings");
}

TEST_F(CrawlHandOverTest, NamesArePrivateFilesInTheTemporaryFolderEachWithItsOwnUUID) {
    const mode_t oldMask = ::umask(0);  // the mode comes from the create call, not from the mask
    std::set<std::string> names;
    {
        // The inner scope destroys all three hand-overs before the final checks, so the count of
        // zero files there shows that destruction removes what was written.
        CrawlHandOver first("pelmora-crawl-");
        CrawlHandOver second("pelmora-crawl-");
        CrawlHandOver third("pelmora-list-");
        for (const CrawlHandOver* h : {&first, &second, &third}) {
            for (const File f : {File::store, File::edges, File::findings}) {
                const fs::path path(h->path(f));
                EXPECT_EQ(path.parent_path(), fs::path(folder));
                EXPECT_TRUE(isHandOverName(path.filename().string())) << path;
                // stem() drops the extension, leaving prefix and UUID. Three hand-overs with three
                // files each give nine names only if every file has its own UUID; one UUID per
                // hand-over would give three.
                names.insert(path.stem().string());
            }
        }
        EXPECT_EQ(fs::path(first.path(File::store)).extension(), ".tessel");
        EXPECT_EQ(fs::path(first.path(File::edges)).extension(), ".edges");
        EXPECT_EQ(fs::path(first.path(File::findings)).extension(), ".pfindings");

        first.writeStore(smallStore(3));
        first.writeFindings(richFindings());
        first.writeLinkGraph(*testing::makeGraph(3, {{0, 1}, {1, 2}}), 3);
        for (const File f : {File::store, File::edges, File::findings}) {
            struct stat status {};
            // lstat() does not follow links, so the regular-file check is about the entry itself
            // and not about a target.
            ASSERT_EQ(::lstat(first.path(f).c_str(), &status), 0);
            EXPECT_TRUE(S_ISREG(status.st_mode));
            // The mask 07777 strips the file type and keeps the permission, setuid, setgid and
            // sticky bits, so none of the special bits may be set either.
            EXPECT_EQ(status.st_mode & 07777, 0600u) << first.path(f);
        }
        // Nine paths were asked for but only `first` wrote anything: asking for a path does not
        // create its file.
        EXPECT_EQ(filesLeft(), 3u);
    }
    ::umask(oldMask);
    EXPECT_EQ(names.size(), 9u);  // no name shared by two files or two hand-overs
    EXPECT_EQ(filesLeft(), 0u);
}

TEST_F(CrawlHandOverTest, StoresComeBackAsIndependentCopies) {
    CrawlHandOver handOver("pelmora-crawl-");
    const URLStore store = smallStore(2);
    handOver.writeStore(store);
    const PageFindings findings = richFindings();
    handOver.writeFindings(findings);
    // The pair {0, 0} links a row to itself; the edge count of 3 below shows that it survives the
    // round trip.
    const auto graph = testing::makeGraph(2, {{0, 1}, {1, 0}, {0, 0}});
    handOver.writeLinkGraph(*graph, graph->rowCount());

    const URLStore back = handOver.readStore();
    ASSERT_EQ(back.count(), 2);
    EXPECT_EQ(back.path(URLID{1}), "/1");
    // The row count comes from the store that was read back, so findings and URL rows line up by
    // index.
    const PageFindings copied = CrawlHandOver::copyFindings(handOver.readFindings(), back.count());
    ASSERT_EQ(copied.rowCount(), 2);
    expectSameRow(copied, findings, URLID{0});
    expectSameRow(copied, findings, URLID{1});
    // The counters need their own checks because expectSameRow() leaves them out.
    EXPECT_EQ(copied.grammarIssueCount()[0], 4);
    EXPECT_EQ(copied.metaKeywordsCount()[0], 2);
    const LinkGraph edges = handOver.readLinkGraph();
    EXPECT_EQ(edges.edgeCount(), 3);
    EXPECT_EQ(edges.rowCount(), 2);
}

TEST_F(CrawlHandOverTest, FindingsCopyHasExactlyTheRequestedRows) {
    const PageFindings findings = richFindings();  // two rows
    // Against two source rows, 0 drops everything, 1 cuts off the second row, 2 copies exactly,
    // and 5 adds three empty rows.
    for (const std::int64_t rows : {0, 1, 2, 5}) {
        SCOPED_TRACE(rows);
        const PageFindings copied = CrawlHandOver::copyFindings(findings, rows);
        ASSERT_EQ(copied.rowCount(), rows);
        // With 5 rows the source is also asked for rows 2 to 4, which it does not have. The
        // comparison relies on its accessors answering such ids with empty results, equal to the
        // padding in the copy.
        for (std::int64_t r = 0; r < rows; ++r) expectSameRow(copied, findings, URLID{static_cast<std::uint32_t>(r)});
        if (rows == 5) {
            EXPECT_TRUE(copied.images(URLID{4}).empty());
            EXPECT_EQ(copied.grammarIssueCount()[4], 0);
        }
        // Cutting and padding must both leave a structure that passes its own consistency check.
        EXPECT_TRUE(copied.consistencyProblems().empty());
    }
}

TEST_F(CrawlHandOverTest, AdoptedFindingsAlwaysHaveTheStoresRowCount) {
    for (const std::int64_t rows : {1, 2, 4}) {
        SCOPED_TRACE(rows);
        const PageFindings adopted = CrawlHandOver::adoptFindings(richFindings(), rows);
        // Built a second time because the findings handed to adoptFindings() were a temporary that
        // the test no longer holds.
        const PageFindings original = richFindings();
        ASSERT_EQ(adopted.rowCount(), rows);
        // Stops at the two rows the original has: for 4 rows it compares rows 0 and 1, and the
        // added row 3 is checked for emptiness below.
        for (std::int64_t r = 0; r < std::min<std::int64_t>(rows, 2); ++r) {
            expectSameRow(adopted, original, URLID{static_cast<std::uint32_t>(r)});
        }
        if (rows == 4) {
            EXPECT_TRUE(adopted.axeViolations(URLID{3}).empty());
        }
    }
}

TEST_F(CrawlHandOverTest, AFileThatCannotBeCreatedFailsWithItsFormatsErrorAndLeavesNothing) {
    ::setenv("TMPDIR", (folder + "/missing").c_str(), 1);
    {
        // Construction is expected to succeed even though the folder does not exist; only the
        // writes may fail.
        CrawlHandOver handOver("pelmora-crawl-");
        EXPECT_THROW(handOver.writeStore(smallStore(1)), Snapshot::Failure);
        EXPECT_THROW(handOver.writeFindings(PageFindings()), PageFindingsSnapshot::Failure);
        EXPECT_THROW(handOver.writeLinkGraph(LinkGraph(LinkGraph::Mode::full), 0), LinkGraphSnapshot::Failure);
    }
    // The missing folder would lie inside `folder`, so creating it on the way would also count as
    // something left behind.
    EXPECT_EQ(filesLeft(), 0u);
}

TEST_F(CrawlHandOverTest, AnExistingNameIsNeverWrittenThrough) {
    CrawlHandOver handOver("pelmora-crawl-");
    const std::string planted = folder + "/elsewhere";
    // The link dangles: its target does not exist. A create call that followed it would make the
    // file at `planted`, which is what the check after the failed write looks for.
    ASSERT_EQ(::symlink(planted.c_str(), handOver.path(File::store).c_str()), 0);
    EXPECT_THROW(handOver.writeStore(smallStore(1)), Snapshot::Failure);
    EXPECT_FALSE(fs::exists(planted));
    // The planted link is not the hand-over's to remove.
    EXPECT_TRUE(fs::is_symlink(handOver.path(File::store)));
}

}  // namespace
}  // namespace pelmora
