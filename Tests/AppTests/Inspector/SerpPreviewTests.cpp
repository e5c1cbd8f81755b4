// Snippet truncation against the crawl's width table, and the window's store of snippet drafts
// over a real URL store.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <TesselParse/SerpPixelWidth.h>
#include <TesselStore/URLStore.h>

#include <Inspector/SerpEditStore.h>
#include <Inspector/SerpPreview.h>

namespace pelmora {
namespace {

namespace store = tessel::store;
using store::URLID;

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

struct TruncationCase {
    const char* name;
    std::string text;
    double fontSize;
    double limit;
    std::string visible;
    bool truncated;
    double fullWidth;
};

TEST(SerpTruncation, CutsAtTheClusterThatPassesTheBudgetAndAddsTheEllipsis) {
    const std::string ell = "\u2026";
    const TruncationCase cases[] = {
        {"empty", "", 20, 600, "", false, 0},
        {"short title", "Kurz", 20, 600, "Kurz", false, 41.12},
        {"54 a over the desktop limit", repeat("a", 54), 20, 600, repeat("a", 52) + ell, true, 600.48},
        {"53 a fit", repeat("a", 53), 20, 600, repeat("a", 53), false, 589.36},
        {"60 W on desktop", repeat("W", 60), 20, 600, repeat("W", 31) + ell, true, 1132.8},
        {"60 W on mobile", repeat("W", 60), 20, 900, repeat("W", 47) + ell, true, 1132.8},
        {"limit below the ellipsis", "Titel", 20, 5, ell, true, 20 * (611 + 222 + 278 + 556 + 222) / 1000.0},
        {"characters outside the table", "\u20AC\u20AC", 14, 920, "\u20AC\u20AC", false, 2 * 0.556 * 14},
        // At 1000 px per em the limit 1112 leaves exactly one "a" (556) beside the ellipsis.
        {"sum exactly at the budget stays", "aaa", 1000, 1112, "a" + ell, true, 1668},
        {"no space trimming", "ab  cd efghijklmnopqrstuvwxyz", 20, 60, "ab  " + ell, true,
         tessel::parse::SerpPixelWidth::pixelWidth("ab  cd efghijklmnopqrstuvwxyz", 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = SerpTruncation::compute(c.text, c.fontSize, c.limit);
        EXPECT_EQ(r.visibleText, c.visible);
        EXPECT_EQ(r.wasTruncated, c.truncated);
        EXPECT_NEAR(r.fullWidthPixels, c.fullWidth, 1e-9);
        EXPECT_EQ(r.maxPixels, c.limit);
    }
}

TEST(SerpTruncation, DeviceLimits) {
    EXPECT_EQ(serp::titleLimit(SerpDevice::desktop), 600);
    EXPECT_EQ(serp::titleLimit(SerpDevice::mobile), 900);
    EXPECT_EQ(serp::descriptionLimit(SerpDevice::desktop), 920);
    EXPECT_EQ(serp::descriptionLimit(SerpDevice::mobile), 1288);
    EXPECT_EQ(serp::rawValue(allSerpDevices[0]), "desktop");
    EXPECT_EQ(serp::rawValue(allSerpDevices[1]), "mobile");
}

std::shared_ptr<store::URLStore> rows(int n) {
    auto urls = std::make_shared<store::URLStore>();
    for (int i = 0; i < n; ++i) {
        store::URLStore::Incoming incoming;
        incoming.host = "shop.test";
        incoming.path = "/p" + std::to_string(i);
        incoming.title = "Titel " + std::to_string(i);
        incoming.metaDescription = "Beschreibung " + std::to_string(i);
        incoming.statusCode = 200;
        incoming.flags = store::URLFlags::isHTML;
        urls->append(incoming);
    }
    return urls;
}

TEST(SerpEditStore, ANewDraftStartsFromTheRowsStoredTexts) {
    auto urls = rows(3);
    SerpEditStore edits;
    QSignalSpy changed(&edits, &SerpEditStore::editsChanged);
    URLID one{1}, two{2};

    edits.setDescription("Neu", one, urls->title(one));
    EXPECT_EQ(edits.editFor(one), (SerpEdit{"Titel 1", "Neu"}));
    // A title-only draft keeps the crawled description rather than suggesting to delete it.
    edits.setTitle("Neuer Titel", two, urls->title(two), urls->metaDescription(two));
    EXPECT_EQ(edits.editFor(two), (SerpEdit{"Neuer Titel", "Beschreibung 2"}));

    edits.setTitle("T", one, urls->title(one), urls->metaDescription(one));
    EXPECT_EQ(edits.editFor(one), (SerpEdit{"T", "Neu"}));
    edits.setDescription("D", two, urls->title(two));
    EXPECT_EQ(edits.editFor(two), (SerpEdit{"Neuer Titel", "D"}));
    EXPECT_EQ(changed.count(), 4);

    // Typed back to the original, the row stays edited until it is reset.
    edits.setTitle("Titel 1", one, urls->title(one), urls->metaDescription(one));
    edits.setDescription("Beschreibung 1", one, urls->title(one));
    EXPECT_TRUE(edits.isEdited(one));
    edits.setDescription("Beschreibung 1", one, urls->title(one));
    EXPECT_EQ(changed.count(), 6) << "an equal draft changes nothing";

    edits.reset(one);
    EXPECT_FALSE(edits.isEdited(one));
    EXPECT_FALSE(edits.editFor(one));
    edits.reset(one);
    EXPECT_EQ(changed.count(), 7);
    edits.resetAll();
    EXPECT_FALSE(edits.hasDrafts());
    EXPECT_EQ(changed.count(), 8);
}

TEST(SerpEditStore, AllEntriesListsRowsInOrderAndSkipsRowsBeyondTheStore) {
    auto urls = rows(8);
    SerpEditStore edits;
    for (std::uint32_t row : {7u, 2u, 5u, 8u, 40u})
        edits.setDescription("D" + std::to_string(row), URLID{row}, "x");
    auto entries = edits.allEntries(*urls);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].url, "https://shop.test/p2");
    EXPECT_EQ(entries[0].originalTitle, "Titel 2");
    EXPECT_EQ(entries[0].edit, (SerpEdit{"x", "D2"}));
    EXPECT_EQ(entries[1].url, "https://shop.test/p5");
    EXPECT_EQ(entries[2].url, "https://shop.test/p7");
}

}  // namespace
}  // namespace pelmora
