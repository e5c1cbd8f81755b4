// The sitemap panel on the offscreen platform under a German locale: its states (nothing to
// compare, comparing, results, read failures alone), the sections with badges and "Keine", the
// details of listed addresses, the click that leads to a grid row, data adopted while shown,
// Ctrl+C, the page model under QAbstractItemModelTester, and the badge colours grabbed as PNG.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <TesselCore/NormalizedURL.h>

#include "AppTestSupport.h"
#include "ExportTestSupport.h"
#include <Common/UnavailableContent.h>
#include <Reports/SitemapController.h>
#include <Reports/SitemapPageModel.h>
#include <Reports/SitemapRowDelegate.h>
#include <Reports/SitemapView.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

using tessel::core::NormalizedURL;
using tessel::store::URLFlags;
using tessel::store::URLID;
using tessel::store::URLStore;
using RowKind = SitemapPageModel::RowKind;

NormalizedURL address(const std::string& path) {
    return NormalizedURL{"https", "example.test", std::nullopt, path, std::nullopt};
}

URLStore::Incoming row(const std::string& path, std::int16_t status, URLFlags flags = URLFlags::isHTML) {
    URLStore::Incoming page = testing::exportPage(path);
    // The same key as a listed address of this path, so the comparison can match the two.
    page.urlHash = address(path).key();
    page.statusCode = status;
    page.flags = flags;
    return page;
}

class SitemapViewTest : public ::testing::Test {
protected:
    SitemapViewTest() {
        // Ids follow the append order, and the click test expects a particular id. Add rows at the
        // end.
        store->append(row("/ok", 200));                                       // 0
        store->append(row("/stumm", 0));                                      // 1
        store->append(row("/ungelistet", 404));                               // 2
        store->append(row("/noindex", 200, URLFlags::isHTML | URLFlags::noindex));  // 3
        SitemapPaneSource source;
        // Asks the fixture on every call, so the view gets whatever store the member holds at that
        // moment.
        source.store = [this]() -> std::shared_ptr<const URLStore> { return store; };
        source.focus = [this](URLID id) { focused.push_back(id); };
        view = std::make_unique<SitemapView>(controller, std::move(source));
        // Attached before any data arrives, so it watches every change a test causes. In Fatal
        // mode a breach of the model contract aborts the test program instead of failing one
        // expectation.
        tester = std::make_unique<QAbstractItemModelTester>(view->pageModel(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        // A fixed size gives the list rows a predictable geometry for the clicks and the grabbed
        // images.
        view->resize(700, 500);
    }

    // Returns void because ASSERT_TRUE leaves its function with a plain return.
    void show() {
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // The pause passes and the queued follow-ups run.
    void settle() {
        // The timer goes first, since the end of the pause is what queues the follow-ups. One call
        // completes one pause: a comparison requested by those follow-ups needs another call.
        timer->advance(SitemapController::pause);
        QCoreApplication::processEvents();
    }

    // Titles contain umlauts, so they are decoded as UTF-8 before the lookup.
    int titleRow(const char* title) const { return view->pageModel()->titleRow(QString::fromUtf8(title)); }
    QModelIndex at(int row) const { return view->pageModel()->index(row, 0); }
    RowKind kindAt(int row) const { return static_cast<RowKind>(at(row).data(SitemapPageModel::KindRole).toInt()); }

    // Orange-ish pixels in the badge of the section titled `title`.
    int orangePixels(const QImage& shot, const char* title) const {
        // visualRect gives viewport coordinates, so the image must be a grab of the list's
        // viewport and the section title must lie in its visible part.
        const QModelIndex index = at(titleRow(title));
        const QRect badge = view->delegate()->badgeRect(view->list()->visualRect(index), index);
        int orange = 0;
        // The bounds are inclusive because QRect::bottom() and right() name the last pixel inside:
        // a badge with top 10 and height 16 ends at 25.
        for (int y = badge.top(); y <= badge.bottom(); ++y) {
            for (int x = badge.left(); x <= badge.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // The conditional binds last, so each pixel adds 1 or 0. (255, 149, 0) counts,
                // with 255 over blue and red above green; a grey (128, 128, 128) does not, as its
                // difference is 0. The margin of 40 keeps faintly tinted edge pixels out.
                orange += c.red() - c.blue() > 40 && c.red() > c.green() ? 1 : 0;
            }
        }
        return orange;
    }

    // Members are destroyed from the bottom up: the tester goes before the view whose model it
    // watches, and the view before the controller and the store it was given.
    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    SitemapController controller{timer};
    std::shared_ptr<URLStore> store = std::make_shared<URLStore>();
    std::vector<URLID> focused;
    std::unique_ptr<SitemapView> view;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(SitemapViewTest, NoSitemapDataShowsTheEmptyState) {
    show();
    EXPECT_EQ(view->state(), SitemapView::State::empty);
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("Kein Sitemap-Abgleich"));
    // Without sitemap data, showing the panel must not even start a pause.
    EXPECT_EQ(timer->pendingCount(), 0u);
}

TEST_F(SitemapViewTest, ReadFailuresAloneShowTheirSectionAndNoSpinner) {
    controller.adopt({}, {{7, "https://example.test/kaputt.xml", "HTTP 500"}});
    show();
    // No pause is waiting here; the call shows that neither time nor queued events bring on a
    // comparison.
    settle();
    EXPECT_EQ(view->state(), SitemapView::State::results);
    EXPECT_EQ(timer->pendingCount(), 0u);
    const int failures = titleRow("Sitemaps, die sich nicht lesen liessen");
    // The failures come first when there are any. This section is absent without failures, so the
    // rows of the other sections can't be taken as fixed numbers.
    ASSERT_EQ(failures, 0);
    EXPECT_EQ(at(failures + 1).data().toString(), QStringLiteral("https://example.test/kaputt.xml"));
    EXPECT_EQ(at(failures + 1).data(SitemapPageModel::DetailRole).toString(), QStringLiteral("HTTP 500"));
    // Without a comparison the other sections still appear, with zero entries. That includes the
    // last one, although the store holds four rows that no sitemap lists.
    for (const char* empty : {"In der Sitemap, aber nicht erreicht", "Gelistet, aber kein 200",
                              "Gelistet, trägt aber noindex", "Gecrawlt, aber in keiner Sitemap"}) {
        SCOPED_TRACE(empty);
        const int title = titleRow(empty);
        ASSERT_GT(title, 0);
        EXPECT_EQ(at(title).data(SitemapPageModel::CountRole).toLongLong(), 0);
        // "Keine" is a row of its own kind, so an empty section takes two rows: title and
        // placeholder.
        EXPECT_EQ(kindAt(title + 1), RowKind::none);
        EXPECT_EQ(at(title + 1).data().toString(), QStringLiteral("Keine"));
    }
    EXPECT_EQ(view->headerCount()->text(), QStringLiteral("0 URLs in der Sitemap"));
}

TEST_F(SitemapViewTest, ShowingComparesOnceThenListsEverySection) {
    // One address per outcome: "/ok" is fine, "/stumm" has status 0, "/fehlt" has no row and
    // "/noindex" carries the flag. "/ungelistet" stays unlisted.
    controller.adopt({address("/ok"), address("/stumm"), address("/fehlt"), address("/noindex")}, {});
    show();
    EXPECT_EQ(view->state(), SitemapView::State::comparing);
    settle();
    ASSERT_EQ(view->state(), SitemapView::State::results);
    EXPECT_EQ(view->headerCount()->text(), QStringLiteral("4 URLs in der Sitemap"));
    // The measured time differs from run to run, so just the unit is checked.
    EXPECT_TRUE(view->headerTime()->text().endsWith(QStringLiteral(" ms")));

    const int unreached = titleRow("In der Sitemap, aber nicht erreicht");
    EXPECT_EQ(at(unreached + 1).data().toString(), QStringLiteral("https://example.test/fehlt"));
    const int not200 = titleRow("Gelistet, aber kein 200");
    EXPECT_EQ(at(not200 + 1).data().toString(), QStringLiteral("https://example.test/stumm"));
    // Status 0 is put into words, since no response code exists to show; a real code such as 404
    // appears as a number.
    EXPECT_EQ(at(not200 + 1).data(SitemapPageModel::DetailRole).toString(), QStringLiteral("nicht abgerufen"));
    const int missing = titleRow("Gecrawlt, aber in keiner Sitemap");
    EXPECT_EQ(at(missing).data(SitemapPageModel::AlarmingRole).toBool(), false);
    EXPECT_EQ(kindAt(missing + 1), RowKind::storeRow);
    // A store row shows its path alone, while the listed addresses above show the full URL.
    EXPECT_EQ(at(missing + 1).data().toString(), QStringLiteral("/ungelistet"));
    EXPECT_EQ(at(missing + 1).data(SitemapPageModel::DetailRole).toString(), QStringLiteral("404"));

    // Hidden and shown again: the result is there at once.
    view->hide();
    view->show();
    EXPECT_EQ(view->state(), SitemapView::State::results);
    // Still the one pause from the first showing, so the second reused the result.
    EXPECT_EQ(timer->requested().size(), 1u);
}

TEST_F(SitemapViewTest, CountsAreGroupedTheGermanWay) {
    std::vector<NormalizedURL> many;
    // None of these has a row, so all 1234 land in one section, in listed order.
    for (int i = 0; i < 1234; ++i) many.push_back(address("/fehlt/" + std::to_string(i)));
    controller.adopt(many, {});
    show();
    settle();
    EXPECT_EQ(view->headerCount()->text(), QStringLiteral("1.234 URLs in der Sitemap"));
    const int unreached = titleRow("In der Sitemap, aber nicht erreicht");
    EXPECT_EQ(at(unreached).data(SitemapPageModel::CountRole).toLongLong(), 1234);
    // Entries start one below the title: entry 0 is at title + 1, so "/fehlt/1233" is at title +
    // 1234 and the spacer follows at title + 1235.
    EXPECT_EQ(at(unreached + 1234).data().toString(), QStringLiteral("https://example.test/fehlt/1233"));
    EXPECT_EQ(kindAt(unreached + 1235), RowKind::spacer);
}

TEST_F(SitemapViewTest, OnlyARowOfTheMissingSectionLeadsToTheGrid) {
    controller.adopt({address("/ok"), address("/fehlt")}, {});
    show();
    settle();
    const auto click = [&](int row) {
        // Scrolling comes before visualRect, because the rectangle depends on the scroll position
        // and a row out of view can't be hit.
        view->list()->scrollTo(at(row));
        QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, view->list()->visualRect(at(row)).center());
        QCoreApplication::processEvents();
    };
    // An address without a store row has nothing to lead to, and a section title is no entry; both
    // clicks must leave the list of focused ids empty.
    click(titleRow("In der Sitemap, aber nicht erreicht") + 1);
    click(titleRow("Gelistet, aber kein 200"));
    EXPECT_TRUE(focused.empty());
    const int missing = titleRow("Gecrawlt, aber in keiner Sitemap");
    click(missing + 2);  // rows 1, 2, 3 are unlisted: the second of them is row 2
    EXPECT_EQ(focused, std::vector<URLID>{URLID{2}});
}

TEST_F(SitemapViewTest, DataAdoptedWhileShownIsCompared) {
    show();
    EXPECT_EQ(view->state(), SitemapView::State::empty);
    controller.adopt({address("/ok")}, {});
    // The visible panel requests the comparison by itself as soon as data is adopted, without
    // being shown again.
    EXPECT_EQ(view->state(), SitemapView::State::comparing);
    settle();
    EXPECT_EQ(view->state(), SitemapView::State::results);

    // New data during a comparison: the old one is dropped and the panel asks again.
    controller.adopt({address("/fehlt")}, {});
    EXPECT_EQ(view->state(), SitemapView::State::comparing);
    controller.adopt({address("/stumm")}, {});
    settle();  // the comparison for "/fehlt" is dropped; the panel asks for "/stumm"
    // The first settle ended the outdated pause, and its follow-up started a new one, so the panel
    // is back to comparing until the second settle.
    EXPECT_EQ(view->state(), SitemapView::State::comparing);
    settle();
    ASSERT_EQ(view->state(), SitemapView::State::results);
    // "/stumm" has a row with status 0 and gives one entry here; the dropped "/fehlt" has no row
    // and would have given none.
    EXPECT_EQ(controller.result()->weiterleitungOderFehler.size(), 1u);
}

TEST_F(SitemapViewTest, CtrlCCopiesTheSelectedAddresses) {
    controller.adopt({address("/a"), address("/b")}, {});
    show();
    settle();
    // Neither address has a row, so both stand under the first title in listed order.
    const int first = titleRow("In der Sitemap, aber nicht erreicht") + 1;
    view->list()->setFocus();
    view->list()->selectionModel()->select(QItemSelection(at(first), at(first + 1)),
                                           QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(view->list(), Qt::Key_C, Qt::ControlModifier);
    // One address per line, with no line break after the last.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("https://example.test/a\nhttps://example.test/b"));
}

TEST_F(SitemapViewTest, LookABadgeIsOrangeOnlyForAnAlarmingSectionWithEntries) {
    controller.adopt({address("/fehlt")}, {});
    show();
    settle();
    // The image is a copy, so it keeps this state. After the next adopt a fresh grab is needed.
    QImage shot = view->list()->viewport()->grab().toImage();
    ASSERT_TRUE(shot.save(testing::lookFile(QStringLiteral("sitemap-unreached.png"))));
    EXPECT_GT(orangePixels(shot, "In der Sitemap, aber nicht erreicht"), 0);
    EXPECT_EQ(orangePixels(shot, "Gelistet, trägt aber noindex"), 0);        // alarming, empty
    EXPECT_EQ(orangePixels(shot, "Gecrawlt, aber in keiner Sitemap"), 0);     // entries, not alarming

    controller.adopt({address("/ok")}, {});
    settle();
    shot = view->list()->viewport()->grab().toImage();
    ASSERT_TRUE(shot.save(testing::lookFile(QStringLiteral("sitemap-all-reached.png"))));
    // The section is still an alarming kind, but "/ok" was reached and its count is now 0.
    // Together with the two checks above this shows that the kind and the entries are both needed
    // for the colour.
    EXPECT_EQ(orangePixels(shot, "In der Sitemap, aber nicht erreicht"), 0);
}

TEST(SitemapPageModelRows, AMillionMissingRowsAreOneModelWithoutAWidgetEach) {
    tessel::engine::SitemapReconciliation::Result result;
    // The same id a million times is enough, as the test looks at row numbers and kinds and not at
    // what the rows say.
    result.fehltInSitemap.resize(1'000'000, URLID{0});
    SitemapPageModel model;
    // The null pointer is fine for this test because it asks for the row count and a kind and
    // reads no text of a store row.
    model.setContent(result, {}, nullptr);
    // Four titles with "Keine" or entries, three spacers: 3 × 2 + 3 + (1 + 1,000,000).
    EXPECT_EQ(model.rowCount(), 3 * 2 + 3 + 1 + 1'000'000);
    // The last row is an entry: spacers stand between sections, and none follows the final one.
    EXPECT_EQ(static_cast<RowKind>(model.index(model.rowCount() - 1, 0).data(SitemapPageModel::KindRole).toInt()),
              RowKind::storeRow);
}

}  // namespace
}  // namespace pelmora
