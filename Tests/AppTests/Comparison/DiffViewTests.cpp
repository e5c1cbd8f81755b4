// The comparison pane on the offscreen platform: real widgets over a real coordinator whose
// comparison ran on small crawls, every list model under QAbstractItemModelTester.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <memory>
#include <string>
#include <vector>

#include <TesselNet/Clock.h>
#include <TesselStore/Snapshot.h>
#include <TesselStore/URLStore.h>

#include "AppTestSupport.h"
#include "Comparison/ComparisonTestSupport.h"
#include "ExportTestSupport.h"
#include "SettingsTestSupport.h"
#include <Comparison/DiffCoordinator.h>
#include <Comparison/DiffListModel.h>
#include <Common/UnavailableContent.h>
#include <Comparison/DiffView.h>
#include <Common/Tone.h>

namespace pelmora {
namespace {

using tessel::diff::MetaRegression;
using tessel::diff::RedirectFinding;
using tessel::store::URLID;
using tessel::store::URLStore;

using testing::ComparedPage;

// Lets the tests write crawls as brace lists. The position of a page in the list is its URLID,
// counted from 0, so a redirect target such as URLID{3} means the fourth page and shifts if pages
// are inserted before it.
std::shared_ptr<URLStore> crawl(const std::vector<ComparedPage>& pages) { return testing::crawlOf(pages); }

// Each test builds a pane with show(), feeds the coordinator through loadPrevious() and a
// comparison, then reads the widgets and the list model. Pane and coordinator are separate
// members, so a state or result can arrive after the pane is on screen and must still reach it.
// Tests that need other crawls replace previous or current before these are used.
class DiffViewTest : public ::testing::Test {
protected:
    // Without a valid temporary folder loadPrevious() has nowhere to write, so the test stops
    // before its body runs.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Loads `previous` as the comparison state and shows a pane of `category` over `current`.
    void show(DiffCategory category) {
        // The callbacks capture the fixture rather than a store, so they read current at the time
        // of the call. A test may therefore swap current after show(), and a null store counts as
        // 0 rows.
        DiffPaneWindow window;
        window.store = [this] { return std::shared_ptr<const URLStore>(current); };
        window.total = [this] { return current ? current->count() : 0; };
        // Runs the comparison to its end before returning, so a test can check the result right
        // after clicking the button.
        window.compare = [this] {
            ++compares;
            testing::compareAndWait(coordinator, current);
        };
        view = std::make_unique<DiffView>(coordinator, category, std::move(window));
        // In Fatal mode a broken model contract aborts the test program instead of adding a test
        // failure. The tester is attached before any later load or comparison, so it watches those
        // model changes too.
        tester = std::make_unique<QAbstractItemModelTester>(view->listModel(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        view->resize(900, 500);
        view->show();
        // isVisible() is true only once the window itself is shown, so the visibility checks in
        // the tests depend on this. A failing ASSERT leaves only this helper; the calling test
        // goes on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // Writes previous to disk and loads it back, so the state takes the same snapshot format as a
    // real file. A test that wants another previous must assign it before this call.
    void loadPrevious() {
        const QString path = folder.filePath(QStringLiteral("alt.tessel"));
        tessel::store::Snapshot::write(*previous, path.toStdString());
        coordinator.load(path, QStringLiteral("alt.tessel"));
    }
    // The texts of the list's rows under `parent`, in order.
    std::vector<QString> paths(const QModelIndex& parent = {}) const {
        // Needs a view, so show() has to come first. With the default invalid parent it reads the
        // top level: the entries themselves in a flat category, the section headings in a
        // sectioned one.
        std::vector<QString> out;
        const DiffListModel& model = *view->listModel();
        for (int row = 0; row < model.rowCount(parent); ++row) out.push_back(model.index(row, 0, parent).data().toString());
        return out;
    }
    // Keep n in range: by Qt's convention an index outside the model is invalid, and paths() would
    // take that as the top level.
    QModelIndex section(int n) const { return view->listModel()->index(n, 0); }

    // Members are destroyed in reverse order, so the tester and the view go before the coordinator
    // they work on, and the coordinator before the dialogs it was given. Keep that order when
    // adding members.
    QTemporaryDir folder;
    testing::ScriptedDialogs dialogs;
    DiffCoordinator coordinator{dialogs, std::make_shared<tessel::net::ManualClock>()};
    // The default pair yields one status change (/a from 200 to 404), two lost titles (/t1 and
    // /t2), one new page (/neu) and two missing ones (/a and /weg).
    std::shared_ptr<URLStore> previous = crawl({{"/"}, {"/a"}, {"/t1"}, {"/t2"}, {"/weg", 200, "Weg"}});
    std::shared_ptr<URLStore> current = crawl({{"/"}, {"/a", 404}, {"/t1", 200, ""}, {"/t2", 200, ""}, {"/neu"}});
    // Counts only comparisons started through the pane; tests that call compareAndWait()
    // themselves leave it at 0.
    int compares = 0;
    std::unique_ptr<DiffView> view;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(DiffViewTest, WithoutAResultEveryCategoryShowsThePlaceholder) {
    for (const DiffCategory category : allDiffCategories) {
        // Names the category in a failure message, since the same checks run for each one.
        SCOPED_TRACE(std::string(rawValue(category)));
        show(category);
        EXPECT_TRUE(view->showsPlaceholder());
        EXPECT_TRUE(view->placeholder()->isVisible());
        EXPECT_FALSE(view->hitCountLabel()->isVisible());
        EXPECT_EQ(view->titleLabel()->text(), DiffView::title(category));
        EXPECT_FALSE(view->redirectMapButton()->isEnabled());
        EXPECT_FALSE(view->compareButton()->isEnabled());
        EXPECT_FALSE(view->removeButton()->isVisible());
        EXPECT_FALSE(view->statusLabel()->isVisible());
        const auto* placeholder = qobject_cast<const UnavailableContent*>(view->placeholder());
        ASSERT_NE(placeholder, nullptr);
        EXPECT_EQ(placeholder->title(), QStringLiteral("Noch kein Vergleich"));
        EXPECT_EQ(placeholder->symbol(), "arrow.left.arrow.right");
        EXPECT_EQ(view->comparisonLabel()->text(),
                  QStringLiteral("Kein Vergleichsstand geladen. \u201EVergleichsstand\u2026\" öffnet einen früheren "
                                 "Crawl als .tessel-Datei."));
    }
}

TEST_F(DiffViewTest, CompareNeedsAStateRowsAndNoRunningComparison) {
    // An empty store, not a null one: a loaded state alone must not enable the button while there
    // are no rows to compare with.
    current = std::make_shared<URLStore>();
    show(DiffCategory::missing);
    loadPrevious();
    EXPECT_FALSE(view->compareButton()->isEnabled()) << "the open crawl is empty";
    EXPECT_TRUE(view->removeButton()->isVisible());
    EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("alt.tessel: 5 Zeilen geladen."));
    current = crawl({{"/"}});
    // Assigning current notifies nobody, so the pane has to be told to read its callbacks again.
    view->refresh();
    EXPECT_TRUE(view->compareButton()->isEnabled());
    EXPECT_EQ(view->comparisonLabel()->text(),
              QStringLiteral("vorher: alt.tessel (5 Zeilen)  \u00B7  nachher: der offene Crawl (1 Zeilen)"));
    view->compareButton()->click();
    EXPECT_EQ(compares, 1);
    ASSERT_NE(coordinator.result(), nullptr);
    EXPECT_TRUE(view->redirectMapButton()->isEnabled());
    EXPECT_FALSE(view->showsPlaceholder());
    EXPECT_TRUE(view->hitCountLabel()->isVisible());
    // The new crawl has only the start page, so /a, /t1, /t2 and /weg are missing: 4 hits.
    EXPECT_EQ(view->hitCountLabel()->text(), QStringLiteral("4 Treffer"));
}

TEST_F(DiffViewTest, ChangedCountsStatusChangesAndRegressionsInTwoSections) {
    show(DiffCategory::changed);
    loadPrevious();
    testing::compareAndWait(coordinator, current);
    ASSERT_NE(coordinator.result(), nullptr);
    ASSERT_EQ(coordinator.result()->statusChanges.size(), 1u);
    ASSERT_EQ(coordinator.result()->metaRegressions.size(), 2u);
    // The count sums both sections, 1 status change plus 2 regressions; the headings are not hits.
    EXPECT_EQ(view->hitCountLabel()->text(), QStringLiteral("3 Treffer"));
    EXPECT_TRUE(view->list()->isVisible());

    const DiffListModel& model = *view->listModel();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(section(0).data().toString(), QStringLiteral("Statuswechsel"));
    EXPECT_EQ(section(1).data().toString(), QStringLiteral("Meta-Regressionen"));
    EXPECT_EQ(paths(section(0)), (std::vector<QString>{QStringLiteral("/a")}));
    EXPECT_EQ(paths(section(1)), (std::vector<QString>{QStringLiteral("/t1"), QStringLiteral("/t2")}));
    const QModelIndex regression = model.index(0, 0, section(1));
    EXPECT_EQ(regression.data(DiffListModel::DetailRole).toString(), QStringLiteral("Titel weg"));
    EXPECT_EQ(regression.data(DiffListModel::DetailToneRole).toInt(), static_cast<int>(Tone::red));
    EXPECT_EQ(regression.data(DiffListModel::NoteRole).toString(), QStringLiteral("vorher: /t1"));
    // Both sections are open and their rows are drawn.
    auto* tree = qobject_cast<QTreeView*>(view->list());
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->isExpanded(section(0)));
    EXPECT_TRUE(tree->isExpanded(section(1)));
    // Grabbing renders the pane into a pixmap, which also runs the painting code for the rows.
    EXPECT_FALSE(view->grab().isNull());

    // Another category of the same result: its own count and list.
    show(DiffCategory::missing);
    // The page that answers 404 now counts as missing too.
    EXPECT_EQ(view->hitCountLabel()->text(), QStringLiteral("2 Treffer"));
    EXPECT_EQ(paths(), (std::vector<QString>{QStringLiteral("/a"), QStringLiteral("/weg")}));
    // The trailing text is the status from the earlier crawl: /a was 200 there, although it
    // answers 404 now.
    EXPECT_EQ(view->listModel()->index(0, 0).data(DiffListModel::TrailingRole).toString(), QStringLiteral("200"));
    EXPECT_EQ(view->listModel()->index(0, 0).data(DiffListModel::InlinksRole).toString(), QStringLiteral("0 Inlinks"));
    // The coordinator keeps its result when the pane is rebuilt, so no new comparison is needed
    // here.
    show(DiffCategory::added);
    EXPECT_EQ(paths(), (std::vector<QString>{QStringLiteral("/neu")}));
}

TEST_F(DiffViewTest, AChangeToAnErrorIsRedAndARedirectIsNot) {
    previous = crawl({{"/"}, {"/kaputt"}, {"/umgezogen"}, {"/ziel"}});
    // URLID{3} is /ziel, the redirect's target in this list.
    current = crawl({{"/"}, {"/kaputt", 404}, {"/umgezogen", 301, std::nullopt, 0, URLID{3}}, {"/ziel"}});
    show(DiffCategory::changed);
    loadPrevious();
    testing::compareAndWait(coordinator, current);
    const DiffListModel& model = *view->listModel();
    ASSERT_EQ(paths(section(0)), (std::vector<QString>{QStringLiteral("/kaputt"), QStringLiteral("/umgezogen")}));
    const QModelIndex error = model.index(0, 0, section(0));
    const QModelIndex moved = model.index(1, 0, section(0));
    EXPECT_EQ(error.data(DiffListModel::TrailingRole).toString(), QStringLiteral("200 \u2192 404"));
    EXPECT_EQ(error.data(DiffListModel::TrailingToneRole).toInt(), static_cast<int>(Tone::red));
    EXPECT_EQ(moved.data(DiffListModel::TrailingRole).toString(), QStringLiteral("200 \u2192 301"));
    // Both rows are status changes; the tone depends on the new status, so 404 is red and 301
    // stays muted.
    EXPECT_EQ(moved.data(DiffListModel::TrailingToneRole).toInt(), static_cast<int>(Tone::secondary));
    // No regressions: the section is there, empty.
    EXPECT_EQ(model.rowCount(section(1)), 0);
}

TEST_F(DiffViewTest, RedirectRowsShowTheirKindAndAHopLineOnlyForTwoHopsOrMore) {
    previous = crawl({{"/"}});
    // /eins leads to /zwei (id 2) and that to /drei (id 3), a chain of two hops. /lose answers 301
    // with no target.
    current = crawl({{"/"}, {"/eins", 301, std::nullopt, 0, URLID{2}}, {"/zwei", 301, std::nullopt, 0, URLID{3}}, {"/drei"},
                     {"/lose", 301}});
    show(DiffCategory::redirects);
    loadPrevious();
    testing::compareAndWait(coordinator, current);
    const DiffListModel& model = *view->listModel();
    ASSERT_GE(model.rowCount(), 1);
    // The loop does not pin the order or number of findings, so these flags make sure both
    // expected rows really came up and their checks ran.
    bool sawChain = false;
    bool sawDangling = false;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        EXPECT_EQ(index.data(DiffListModel::DetailToneRole).toInt(), static_cast<int>(Tone::red));
        if (index.data().toString() == QStringLiteral("/eins")) {
            sawChain = true;
            EXPECT_EQ(index.data(DiffListModel::DetailRole).toString(), QStringLiteral("Kette über 2 Hops"));
            EXPECT_EQ(index.data(DiffListModel::NoteRole).toString(),
                      QStringLiteral("/eins \u2192 /zwei \u2192 /drei"));
        }
        if (index.data().toString() == QStringLiteral("/lose")) {
            sawDangling = true;
            EXPECT_EQ(index.data(DiffListModel::DetailRole).toString(), QStringLiteral("3xx ohne verfolgbares Ziel"));
            // Without a hop line the role returns an invalid QVariant, not an empty string.
            EXPECT_FALSE(index.data(DiffListModel::NoteRole).isValid());
        }
    }
    EXPECT_TRUE(sawChain);
    EXPECT_TRUE(sawDangling);
    EXPECT_FALSE(view->grab().isNull());
}

TEST_F(DiffViewTest, RemovingTheStateBringsBackThePlaceholderAndTheLabel) {
    show(DiffCategory::changed);
    loadPrevious();
    testing::compareAndWait(coordinator, current);
    // Makes sure there was a result on show, otherwise the placeholder check after the click would
    // prove nothing.
    ASSERT_FALSE(view->showsPlaceholder());
    ASSERT_TRUE(view->removeButton()->isVisible());
    EXPECT_EQ(view->removeButton()->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_FALSE(view->removeButton()->icon().isNull());
    view->removeButton()->click();
    EXPECT_TRUE(view->showsPlaceholder());
    EXPECT_FALSE(view->removeButton()->isVisible());
    EXPECT_FALSE(view->statusLabel()->isVisible());
    EXPECT_FALSE(view->hitCountLabel()->isVisible());
    EXPECT_EQ(view->comparisonLabel()->text(),
              QStringLiteral("Kein Vergleichsstand geladen. \u201EVergleichsstand\u2026\" öffnet einen früheren Crawl "
                             "als .tessel-Datei."));
}

TEST_F(DiffViewTest, PathsAndStatusAreShownAsPlainText) {
    show(DiffCategory::missing);
    loadPrevious();
    // The file does not exist, so the load fails and the status line repeats the given name. The
    // name carries markup because QLabel's default format would detect it and render it as rich
    // text.
    coordinator.load(folder.filePath(QStringLiteral("fehlt.tessel")), QStringLiteral("<b>fehlt</b>.tessel"));
    for (QLabel* label : {view->statusLabel(), view->comparisonLabel(), view->titleLabel()}) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_TRUE(view->statusLabel()->text().startsWith(QStringLiteral("Konnte <b>fehlt</b>.tessel nicht lesen: ")));
}

TEST(DiffListModelTexts, DescriptionsOfLostFieldsAndRedirectKinds) {
    using F = MetaRegression::Fields;
    // The texts come in a fixed order, title, H1, canonical or noindex, whatever order the bits
    // are combined in: the third entry names noindex first but prints it last. No bits at all
    // gives a text of its own.
    const std::vector<std::pair<std::uint8_t, QString>> fields = {
        {0, QStringLiteral("unverändert")},
        {F::titleLost, QStringLiteral("Titel weg")},
        {static_cast<std::uint8_t>(F::becameNoindex | F::titleChanged | F::h1Lost),
         QStringLiteral("Titel geändert, H1 weg, jetzt noindex")},
        {static_cast<std::uint8_t>(F::h1Changed | F::canonicalLost), QStringLiteral("H1 geändert, Canonical weg")},
    };
    for (const auto& [bits, text] : fields) EXPECT_EQ(DiffListModel::beschreibe(F{bits}), text);
    using K = RedirectFinding::Kind;
    EXPECT_EQ(DiffListModel::beschreibe(K::chain(12)), QStringLiteral("Kette über 12 Hops"));
    EXPECT_EQ(DiffListModel::beschreibe(K::toError(404)), QStringLiteral("endet auf 404"));
    EXPECT_EQ(DiffListModel::beschreibe(K::loop()), QStringLiteral("Schleife"));
    EXPECT_EQ(DiffListModel::beschreibe(K::dangling()), QStringLiteral("3xx ohne verfolgbares Ziel"));
    EXPECT_EQ(DiffListModel::beschreibe(K::toSoftNotFound()),
              QStringLiteral("endet auf 200 mit dem Inhalt der Startseite (Soft-404)"));
}

TEST(DiffListModelTexts, AnIdOutsideItsStoreIsNeverResolved) {
    const auto store = crawl({{"/a"}});
    EXPECT_EQ(DiffListModel::pathOf(store.get(), URLID{0}), QStringLiteral("/a"));
    // The store holds one row, so id 1 is the first one past the end. Like the none id and a null
    // store it gives an en dash instead of a lookup.
    EXPECT_EQ(DiffListModel::pathOf(store.get(), URLID{1}), QStringLiteral("\u2013"));
    EXPECT_EQ(DiffListModel::pathOf(store.get(), URLID::none), QStringLiteral("\u2013"));
    EXPECT_EQ(DiffListModel::pathOf(nullptr, URLID{0}), QStringLiteral("\u2013"));
}

TEST(DiffListModelTexts, LabelGroupsBothCountsInTheUsersLocale) {
    // The expected dots are German digit grouping: 12345 becomes 12.345 and 1234567 becomes
    // 1.234.567. The two sizes differ so that swapped arguments would show.
    EXPECT_EQ(DiffView::vergleichsBeschriftung(QStringLiteral("alt.tessel"), 12345, 1234567),
              QStringLiteral("vorher: alt.tessel (12.345 Zeilen)  \u00B7  nachher: der offene Crawl (1.234.567 Zeilen)"));
}

}  // namespace
}  // namespace pelmora
