// The inspector column over a real window model: the empty state, the header of a row (under
// the C and the German process locale alike), the tab picker and the stored tab, the findings
// tab with its groups, lines and menus, the finding sheet, the per-row loads, and its look
// (grabbed and saved as PNG beside the test binary's output). Desktop hand-overs are recorded.
#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <TesselParse/SerpPixelWidth.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>
#include <TesselExport/ExportColumn.h>
#include <TesselStore/URLStore.h>

#include "AppTestSupport.h"
#include "SettingsTestSupport.h"
#include <Common/ElidedLabel.h>
#include <Common/RecordingDesktop.h>
#include <Common/ToneColor.h>
#include <DataGrid/PaginationCache.h>
#include <DataGrid/URLTableController.h>
#include <Inspector/InspectorFindingSheetView.h>
#include <Inspector/InspectorFindingsSection.h>
#include <Inspector/InspectorHeader.h>
#include <Inspector/InspectorStatusBadge.h>
#include <Inspector/InspectorFindingRow.h>
#include <Inspector/InspectorRow.h>
#include <Inspector/InspectorScreenshot.h>
#include <Inspector/InspectorMetrics.h>
#include <Inspector/InspectorTabContents.h>
#include <Inspector/InspectorTabPicker.h>
#include <Inspector/SerpPreviewSection.h>
#include <Inspector/InspectorView.h>
#include <LinkMap/LinkScoreCache.h>
#include <ProblemRules/ProblemRule.h>
#include <ProblemRules/ProblemRuleStore.h>
#include <Window/MainWindowModel.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

namespace store = tessel::store;
using namespace std::chrono_literals;
using store::ImageFlags;
using store::URLID;

// The tests read and write this key directly through QSettings, beside the binding from
// storedTab(), so they check the text that is really stored and not just what a view reports about
// itself.
const QString tabKey = QStringLiteral("org.pelmora.Inspector.tab");

// One row of a crawl as a test describes it. adopt() splits it over the URL store and the findings
// store, and its position in the vector becomes its row id: the second page passed to adopt() is
// the one that select(1) and URLID{1} mean.
struct Page {
    store::URLStore::Incoming incoming;
    std::vector<store::ImageFindingInput> images;
    std::vector<store::MisspellingInput> misspellings;
    // Plain link figures, written to the store without any edges behind them. A page can therefore
    // show 12345 inlinks while the crawl's link graph is empty.
    std::uint32_t inlinks = 0, outlinks = 0;
};

// An HTML page on shop.test that answers 200 unless told otherwise. Title and keywords contain the
// path, so pages with different paths in one crawl share neither text. Tests that assign
// incoming.flags afterwards replace isHTML as well and have to name it again if the row is to stay
// HTML.
Page page(const std::string& path, std::int16_t status = 200) {
    Page p;
    p.incoming.host = "shop.test";
    p.incoming.path = path;
    p.incoming.title = "Titel " + path;
    p.incoming.metaKeywords = "eigene " + path;
    p.incoming.statusCode = status;
    p.incoming.flags = store::URLFlags::isHTML;
    return p;
}

// The default flag makes the image a finding, so a page built from these entries has something to
// list in its images group. Both optional values stay empty and the size is zero.
store::ImageFindingInput image(const std::string& src, ImageFlags flags = ImageFlags::widthMissing) {
    return {src, flags, std::nullopt, std::nullopt, store::ImageSize::zero};
}

// Adds distinct times repeats entries; the repeats of one address follow each other directly.
// withImages("/gleich", 1, 20) gives twenty entries for 0.png, which the findings tab folds into
// one line, whereas withImages("/neun", 9) gives nine different lines.
Page withImages(const std::string& path, int distinct, int repeats = 1) {
    Page p = page(path);
    for (int i = 0; i < distinct; ++i) {
        for (int r = 0; r < repeats; ++r) p.images.push_back(image("https://shop.test/bilder/" + std::to_string(i) + ".png"));
    }
    return p;
}

// A folder for pictures a person looks at after the run.
QString outputFolder() {
    // The folder lies below the working directory of the run. mkpath creates missing parents and
    // also succeeds when the folder is already there, so pictures of an earlier run are
    // overwritten by name. A folder that could not be made shows up in the callers' checks on
    // save().
    const QString folder = QDir::current().filePath(QStringLiteral("test-output"));
    QDir().mkpath(folder);
    return folder;
}

// Holds a real window model whose timer, dialogs and desktop are replaced by objects the test
// controls. The usual order in a test is adopt(), makeView(), select(), then checks; select() may
// also come before makeView(), because the selection lives in the model and not in the view.
class InspectorViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the model is built, so that neither the model nor a view starts from
        // preferences an earlier test wrote. TearDown clears them again for whatever runs next.
        testing::clearPreferences();
        MainWindowModel::Environment environment;
        environment.timer = timer;
        // The model's environment gets plain pointers to members of this fixture. They have to
        // outlive the model, which the order of the members below ensures.
        environment.dialogs = &dialogs;
        environment.desktop = &desktop;
        model = std::make_unique<MainWindowModel>(environment);
    }
    void TearDown() override {
        // The views hold a reference to the model, so they have to be gone before it is destroyed.
        views.clear();
        model.reset();
        testing::clearPreferences();
    }

    // Fills both stores in step, one URL and one findings row per page, so that the same index
    // finds a page in either of them. It may be called again within a test: the new crawl then
    // takes the place of the old one under views that already exist, and the test selects its row
    // anew.
    void adopt(const std::vector<Page>& pages, std::shared_ptr<store::LinkGraph> graph = nullptr) {
        auto urls = std::make_shared<store::URLStore>();
        auto findings = std::make_shared<store::PageFindings>();
        for (const Page& p : pages) {
            const store::URLID id = urls->append(p.incoming);
            if (p.inlinks != 0 || p.outlinks != 0) urls->setLinkCounts(id, p.inlinks, p.outlinks);
            findings->appendRow({.images = p.images, .misspellings = p.misspellings});
        }
        // Without a graph from the caller the crawl gets one that has no edges but is finalised
        // for as many rows as there are pages. Tests that need link scores or pagination to load
        // pass their own graph.
        if (!graph) {
            graph = std::make_shared<store::LinkGraph>(store::LinkGraph::Mode::full);
            graph->finalizeIndex(static_cast<std::int64_t>(pages.size()));
        }
        model->adoptCrawl(urls, findings, graph, {}, {}, QStringLiteral("Start"));
        testing::pumpEvents(5);
    }

    // Opens QSettings anew on each read and write instead of keeping a value, so several views,
    // and the tests themselves, see each other's changes. The text is passed on unchecked, even if
    // it names no tab; falling back to a known tab is left to the view.
    static Binding<QString> storedTab() {
        return {[] { return QSettings().value(tabKey, QStringLiteral("uebersicht")).toString(); },
                [](QString value) { QSettings().setValue(tabKey, value); }};
    }

    // The fixture owns the view, and the returned reference stays good until views.clear(), even
    // if more views are added, because the vector moves the pointers and not the widgets. The wait
    // is an EXPECT since a function that returns a value cannot use ASSERT, which returns without
    // one.
    InspectorView& makeView(int width = InspectorView::columnIdealWidth, int height = 600) {
        views.push_back(std::make_unique<InspectorView>(*model, storedTab()));
        InspectorView& view = *views.back();
        view.resize(width, height);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        return view;
    }

    // Selects a row and lets the view redraw and lay its new parts out.
    void select(std::optional<std::uint32_t> row) {
        // Row numbers are handed on unchecked, so a test can select a row that the store does not
        // have. An empty optional clears the selection.
        model->setSelectedID(row ? std::optional<URLID>(URLID{*row}) : std::nullopt);
        settle();
    }
    // Laying out a parent can post new layout requests for its children, so a single pass may
    // leave nested widgets at old sizes. Three rounds deliver the pending requests and then the
    // events that follow from them. Checks of geometry, pixels or freshly opened groups need this.
    static void settle() {
        testing::pumpEvents(5);
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
    }

    // Shared with the model. Time stands still until a test calls advance(), so the tests decide
    // when the pauses of the row loads end.
    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    testing::ScriptedDialogs dialogs;
    RecordingDesktop desktop;
    std::unique_ptr<MainWindowModel> model;
    // Declared after the model so that the views would be destroyed before it even without the
    // explicit clearing in TearDown.
    std::vector<std::unique_ptr<InspectorView>> views;
};

TEST_F(InspectorViewTest, WithoutASelectedRowOfTheStoreOnlyTheEmptyStateShows) {
    adopt({page("/"), page("/a")});
    InspectorView& view = makeView();
    // The store has rows 0 and 1. The cases are no selection at all, the first id past the end (2)
    // and one far beyond it (99); the last two must look exactly like the first and must not start
    // a row task.
    for (const std::optional<std::uint32_t> row : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{2},
                                                   std::optional<std::uint32_t>{99}}) {
        SCOPED_TRACE(row ? std::to_string(*row) : "none");
        select(row);
        EXPECT_TRUE(view.emptyState()->isVisible());
        EXPECT_EQ(view.emptyState()->findChild<QLabel*>(QStringLiteral("emptyTitle"))->text(),
                  QStringLiteral("Keine Zeile ausgewählt"));
        EXPECT_EQ(view.emptyState()->findChild<QLabel*>(QStringLiteral("emptyDescription"))->text(),
                  QStringLiteral("Eine Zeile im Grid auswählen."));
        EXPECT_EQ(view.header(), nullptr);
        EXPECT_EQ(view.picker(), nullptr);
        EXPECT_FALSE(view.rowPage()->isVisible());
        EXPECT_FALSE(view.statusEdge()->isVisible());
        EXPECT_EQ(view.rowTask(), nullptr);
    }
    // The same view has to swap the empty state for the row's parts as soon as the selection names
    // a row of the store.
    select(1);
    EXPECT_FALSE(view.emptyState()->isVisible());
    EXPECT_NE(view.header(), nullptr);
    EXPECT_GE(view.minimumWidth(), InspectorView::columnMinimumWidth);
    EXPECT_LE(view.maximumWidth(), InspectorView::columnMaximumWidth);
    EXPECT_EQ(view.sizeHint().width(), InspectorView::columnIdealWidth);
}

// One view is kept while the default locale changes underneath it, and each select() builds the
// header texts again under the locale then in force. Any text formatted through the process locale
// would differ between the two rounds.
TEST_F(InspectorViewTest, HeaderTextsAreTheSameUnderTheCAndTheGermanLocale) {
    Page plain = page("/");
    plain.incoming.responseTimeMS = 120;
    plain.incoming.depth = 2;
    Page sized = page("/gross");
    sized.incoming.contentLength = 2048;
    sized.incoming.responseTimeMS = 1234;
    sized.incoming.depth = 11;
    Page redirect = page("/alt", 301);
    // Redirect targets are row ids. 3 is the position of "/neu?x=1" in the list adopted below,
    // while 77, used further down, lies beyond its six rows and so leads to no redirect line.
    redirect.incoming.redirectsTo = URLID{3};
    Page target = page("/neu?x=1");
    Page markup = page("/<i>p</i>");
    // Host and path that look like markup show whether the labels treat stored text as plain text.
    markup.incoming.host = "<b>x</b>";
    Page outside = page("/weg", 302);
    outside.incoming.redirectsTo = URLID{77};
    adopt({plain, sized, redirect, target, markup, outside});
    // Without link edges every row would be an orphan; here row 0 is to have no problem.
    model->problemRuleStore().setEnabled(false, *ProblemRule::rule("orphan"));
    InspectorView& view = makeView();

    // A default-constructed QLocale is a copy of the current default, which is put back at the end
    // of the test.
    const QLocale saved;
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        // Figures by place: plain key figures, German grouped counts in the findings line and picker.
        EXPECT_EQ(InspectorHeader::findingsText(0, 5), QStringLiteral("5 Befunde"));
        EXPECT_EQ(InspectorHeader::findingsText(2, 7), QStringLiteral("2 Regeln \u00B7 7 Befunde"));
        EXPECT_EQ(InspectorHeader::findingsText(0, 1234), QStringLiteral("1.234 Befunde"));
        // A count belongs to the findings tab alone and appears just above zero: the same 12 gives
        // "Befunde 12" but plain "Technik", and 0 findings give plain "Befunde".
        EXPECT_EQ(InspectorTabPicker::segmentLabel(InspectorTab::befunde, 12), QStringLiteral("Befunde 12"));
        EXPECT_EQ(InspectorTabPicker::segmentLabel(InspectorTab::befunde, 0), QStringLiteral("Befunde"));
        EXPECT_EQ(InspectorTabPicker::segmentLabel(InspectorTab::befunde, 1234), QStringLiteral("Befunde 1.234"));
        EXPECT_EQ(InspectorTabPicker::segmentLabel(InspectorTab::technik, 12), QStringLiteral("Technik"));

        select(0);
        ASSERT_NE(view.header(), nullptr);
        EXPECT_EQ(view.header()->keyFiguresLabel()->text(), QStringLiteral("120 ms \u00B7 Tiefe 2"));
        EXPECT_EQ(view.header()->statusBadge()->textLabel()->text(), QStringLiteral("200 OK"));
        EXPECT_EQ(view.header()->redirectLabel(), nullptr);
        EXPECT_EQ(view.header()->findingsLine(), nullptr);  // no problem, no line
        EXPECT_EQ(view.picker()->segment(InspectorTab::befunde)->text(), QStringLiteral("Befunde"));
        EXPECT_EQ(view.header()->pathLabel()->fullText(), QStringLiteral("/"));

        select(1);
        // 2048 bytes are 2 × 1024, shown as 2.00 KB with a point, and 1234 ms stays ungrouped,
        // unlike the counts of findings above. Row 0 has no content length set, so its line starts
        // with the response time instead.
        EXPECT_EQ(view.header()->keyFiguresLabel()->text(), QStringLiteral("2.00 KB \u00B7 1234 ms \u00B7 Tiefe 11"));

        select(2);
        ASSERT_NE(view.header()->redirectLabel(), nullptr);
        EXPECT_EQ(view.header()->redirectLabel()->fullText(), QStringLiteral("Weiterleitung auf /neu?x=1"));
        select(5);  // a target beyond the store
        EXPECT_EQ(view.header()->redirectLabel(), nullptr);

        select(4);
        EXPECT_EQ(view.header()->hostLabel()->fullText(), QStringLiteral("<b>x</b>"));
        // fullText() is the text the label was given, text() what it currently draws. They agree
        // here because the short host needs no shortening.
        EXPECT_EQ(view.header()->hostLabel()->text(), QStringLiteral("<b>x</b>"));
        EXPECT_EQ(view.header()->hostLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(view.header()->pathLabel()->textFormat(), Qt::PlainText);
        // Qt tooltips recognise rich text on their own and have no plain-text setting as a label
        // does. The path is therefore escaped for the tooltip, which turns <i> into &lt;i&gt;.
        EXPECT_TRUE(view.header()->pathLabel()->toolTip().contains(QStringLiteral("&lt;i&gt;")));
        // The recorder survives from one locale round to the next; without clearing, the second
        // round would find two copies instead of one.
        desktop.copied.clear();
        view.header()->copyButton()->click();
        ASSERT_EQ(desktop.copied.size(), 1u);
        EXPECT_EQ(desktop.copied[0], QString::fromStdString(model->store()->absoluteString(URLID{4})));
        EXPECT_EQ(desktop.copied[0], QStringLiteral("https://<b>x</b>/<i>p</i>"));
        EXPECT_EQ(view.header()->copyButton()->toolTip(), QStringLiteral("Vollständige URL kopieren"));
    }
    QLocale::setDefault(saved);
}

// The expected figures come from InspectorFindings for the same row and not from fixed numbers, so
// the test ties header, picker and findings logic together without depending on how many rules
// happen to match.
TEST_F(InspectorViewTest, TheFindingsLineCountsRulesAndProblemsAndLeadsToTheFindingsTab) {
    // Sixteen images without a width, one without an alt text and two missing security headers
    // give the row several kinds of findings at once.
    Page busy = withImages("/voll", 16);
    busy.images.push_back(image("https://shop.test/ohne-alt.png", ImageFlags::altMissing));
    busy.incoming.securityHeaderFlags = {store::SecurityHeaderFlags::missingHSTS, store::SecurityHeaderFlags::missingCSP};
    adopt({page("/"), busy});
    InspectorView& view = makeView();
    select(1);
    const InspectorFindings findings{*model, URLID{1}};
    const auto rules = findings.matchedRules();
    const std::int64_t problems = InspectorFindings::problemCount(rules, findings.detailGroups());
    ASSERT_GE(rules.size(), 1u);
    ASSERT_NE(view.header()->findingsLine(), nullptr);
    EXPECT_EQ(view.header()->findingsLine()->text(),
              InspectorHeader::findingsText(static_cast<std::int64_t>(rules.size()), problems));
    // QString::number does not group digits. It matches the picker's German figure because this
    // row's count stays below 1000.
    EXPECT_EQ(view.picker()->segment(InspectorTab::befunde)->text(),
              QStringLiteral("Befunde ") + QString::number(problems));
    EXPECT_EQ(view.header()->findingsLine()->toolTip(), QStringLiteral("Zum Reiter Befunde"));
    EXPECT_EQ(view.tab(), InspectorTab::uebersicht);
    EXPECT_FALSE(view.findingsSection()->isVisible());

    // A click on the line has to reach the stored setting, and from there the view's tab, the
    // checked segment and the visible section. All of them are checked, since any one could fall
    // behind the others.
    QTest::mouseClick(view.header()->findingsLine(), Qt::LeftButton);
    testing::pumpEvents(5);
    EXPECT_EQ(QSettings().value(tabKey).toString(), QStringLiteral("befunde"));
    EXPECT_EQ(view.tab(), InspectorTab::befunde);
    EXPECT_TRUE(view.picker()->segment(InspectorTab::befunde)->isChecked());
    EXPECT_TRUE(view.findingsSection()->isVisible());

    // A new inspector (another window, or after a restart) opens on the stored tab.
    InspectorView& second = makeView();
    EXPECT_EQ(second.tab(), InspectorTab::befunde);
    EXPECT_TRUE(second.picker()->segment(InspectorTab::befunde)->isChecked());
    EXPECT_TRUE(second.findingsSection()->isVisible());

    // The picker writes through the same key.
    second.picker()->segment(InspectorTab::technik)->click();
    testing::pumpEvents(5);
    EXPECT_EQ(QSettings().value(tabKey).toString(), QStringLiteral("technik"));
    // The picker belongs to the second view, so that view has to leave the findings tab by its own
    // click.
    EXPECT_FALSE(second.findingsSection()->isVisible());
}

// The fallback is for display alone: opening a view must not overwrite the unknown text. It is
// replaced when the user picks a tab, here by a click on the content segment.
TEST_F(InspectorViewTest, AStoredTextThatNamesNoTabShowsUebersichtAndStaysStored) {
    QSettings().setValue(tabKey, QStringLiteral("xyz"));
    adopt({page("/")});
    select(0);
    InspectorView& view = makeView();
    EXPECT_EQ(view.tab(), InspectorTab::uebersicht);
    ASSERT_NE(view.picker(), nullptr);
    EXPECT_TRUE(view.picker()->segment(InspectorTab::uebersicht)->isChecked());
    EXPECT_EQ(QSettings().value(tabKey).toString(), QStringLiteral("xyz"));
    view.picker()->segment(InspectorTab::inhalt)->click();
    EXPECT_EQ(QSettings().value(tabKey).toString(), QStringLiteral("inhalt"));
}

// The same fixture with the findings tab already stored, so views open directly on the section
// under test.
class InspectorFindingsTabTest : public InspectorViewTest {
protected:
    void SetUp() override {
        InspectorViewTest::SetUp();
        // Has to follow the base SetUp, which clears the preferences, and come before a view is
        // made, which opens on the stored tab.
        QSettings().setValue(tabKey, QStringLiteral("befunde"));
    }
    // Finds a group by its object name, such as "group:images", and gives null when the row has no
    // such group. The section owns the widget; tests look it up again after a toggle or redraw
    // instead of keeping the pointer.
    QWidget* group(const InspectorView& view, const char* kind) const {
        return view.findingsSection()->findChild<QWidget*>(QStringLiteral("group:") + QString::fromLatin1(kind));
    }
    // Clicks the group's own heading row, which opens a closed group and closes an open one. The
    // helper settles afterwards, so callers can count lines at once. A failed ASSERT here leaves
    // the helper and marks the test as failed, but the calling test goes on.
    void toggle(QWidget* group) {
        ASSERT_NE(group, nullptr);
        auto* row = group->findChild<QAbstractButton*>(QStringLiteral("groupRow"));
        ASSERT_NE(row, nullptr);
        row->click();
        settle();
    }
    // Counts the line widgets that exist below the group. A closed group has none, so 0 stands for
    // closed and not for hidden lines.
    static int shownLines(QWidget* group) { return static_cast<int>(group->findChildren<QWidget*>(QStringLiteral("line")).size()); }
};

// Up to eight distinct lines are shown in place. From the ninth on the group still shows eight and
// adds a button that leads to the sheet.
TEST_F(InspectorFindingsTabTest, ExpandedGroupsShowEightLinesAndHandLongerListsToTheSheet) {
    struct Case {
        const char* name;
        Page page;
        int lines;
        // An empty optional means the widget must not exist at all, which is a different result
        // from an empty text. The same holds for rowCount.
        std::optional<QString> button;
        std::optional<QString> rowCount;
    };
    // The count in the heading row counts occurrences, not lines: twenty equal entries make one
    // line but the count 20. A single occurrence gets no count. The limit applies to distinct
    // lines, so the twenty equal ones need no button, whereas nine distinct ones show eight lines
    // and "Alle 9 ansehen…".
    const std::vector<Case> cases = {
        {"eight distinct lines", withImages("/acht", 8), 8, std::nullopt, QStringLiteral("8")},
        {"nine distinct lines", withImages("/neun", 9), 8, QStringLiteral("Alle 9 ansehen\u2026"), QStringLiteral("9")},
        {"twenty equal lines", withImages("/gleich", 1, 20), 1, std::nullopt, QStringLiteral("20")},
        {"one line", withImages("/eins", 1), 1, std::nullopt, std::nullopt},
    };
    std::vector<Page> pages;
    // The pages are adopted as one crawl in the order of the cases, so case i is row i.
    for (const Case& c : cases) pages.push_back(c.page);
    adopt(pages);
    InspectorView& view = makeView();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        select(static_cast<std::uint32_t>(i));
        QWidget* images = group(view, "images");
        ASSERT_NE(images, nullptr);
        auto* row = images->findChild<QAbstractButton*>(QStringLiteral("groupRow"));
        QLabel* count = row->findChild<QLabel*>(QStringLiteral("count"));
        EXPECT_EQ(count != nullptr ? std::optional<QString>(count->text()) : std::nullopt, c.rowCount);
        EXPECT_EQ(shownLines(images), 0);
        toggle(images);
        // Looked up again because the section may have replaced its widgets when the group opened.
        images = group(view, "images");
        EXPECT_EQ(shownLines(images), c.lines);
        auto* all = images->findChild<QPushButton*>(QStringLiteral("alleAnsehen"));
        EXPECT_EQ(all != nullptr ? std::optional<QString>(all->text()) : std::nullopt, c.button);
        // Just the case of twenty equal entries has one line and also a count, so it is the one
        // whose line must carry "· 20×".
        if (c.lines == 1 && c.rowCount) {
            auto* times = images->findChild<QLabel*>(QStringLiteral("lineOccurrences"));
            ASSERT_NE(times, nullptr);
            EXPECT_EQ(times->text(), QStringLiteral("\u00B7 20\u00D7"));
        }
        toggle(images);  // closed again for the next row
    }
}

// The open groups are remembered by kind in the section's expanded() set, not in the group
// widgets. That is why they can stay open when the widgets are built again.
TEST_F(InspectorFindingsTabTest, OpeningOneGroupLeavesTheOthersClosedAndSurvivesRedraws) {
    Page p = withImages("/beide", 3);
    p.misspellings = {{"Wort", 1}, {"Satz", 2}};
    adopt({p});
    InspectorView& view = makeView();
    select(0);
    ASSERT_NE(group(view, "spelling"), nullptr);
    toggle(group(view, "images"));
    EXPECT_EQ(shownLines(group(view, "images")), 3);
    EXPECT_EQ(shownLines(group(view, "spelling")), 0);
    EXPECT_EQ(view.findingsSection()->expanded(), (std::set<std::string>{"images"}));
    // Two ways to a redraw, one asked for directly and one caused by a changed rule. The images
    // group has to be open with its three lines after both.
    view.rebuild();
    model->problemRuleStore().setSeverity(ProblemRule::Severity::critical, *ProblemRule::rule("imagesIncorrectlySized"));
    testing::pumpEvents(5);
    EXPECT_EQ(shownLines(group(view, "images")), 3);
    // The observation card sits below the other, the spelling group in it.
    EXPECT_NE(view.findingsSection()->findChild<QWidget*>(QStringLiteral("nurErfasst"))->findChild<QWidget*>(
                  QStringLiteral("group:spelling")),
              nullptr);
}

// Misspellings are recorded as observations and do not count as problems. A row with nothing else
// gets the sentence about no findings, no card of things to fix, and its observations below.
TEST_F(InspectorFindingsTabTest, ARowWithoutRulesAndProblemsSaysSoAboveItsObservations) {
    Page p = page("/text");
    p.misspellings = {{"Wort", 3}};
    adopt({p});
    InspectorView& view = makeView();
    select(0);
    auto* none = view.findingsSection()->findChild<QLabel*>(QStringLiteral("keineBefunde"));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->text(), QStringLiteral("Keine Regel und kein Befund trifft auf diese Zeile zu"));
    EXPECT_EQ(view.findingsSection()->findChild<QWidget*>(QStringLiteral("zuBeheben")), nullptr);
    QWidget* observed = view.findingsSection()->findChild<QWidget*>(QStringLiteral("nurErfasst"));
    ASSERT_NE(observed, nullptr);
    // The two widgets may have different parents, so their own y values cannot be compared.
    // mapTo() brings both into the coordinates of the section.
    EXPECT_LT(none->mapTo(view.findingsSection(), QPoint()).y(), observed->mapTo(view.findingsSection(), QPoint()).y());
}

TEST_F(InspectorFindingsTabTest, RuleRowsComeFirstAndLeadToTheirRowsInTheGrid) {
    Page p = withImages("/regeln", 2);
    p.images.push_back(image("https://shop.test/ohne-alt.png", ImageFlags::altMissing));
    p.incoming.securityHeaderFlags = {store::SecurityHeaderFlags::missingHSTS};
    adopt({p, page("/b")});
    // Raises this rule to critical before the view is made, so that it has to come before the
    // row's other rules.
    model->problemRuleStore().setSeverity(ProblemRule::Severity::critical, *ProblemRule::rule("imagesWithoutAlt"));
    InspectorView& view = makeView();
    select(0);
    QWidget* card = view.findingsSection()->findChild<QWidget*>(QStringLiteral("zuBeheben"));
    ASSERT_NE(card, nullptr);
    std::vector<QString> order;
    // Takes direct children only; a deep search would also return labels and other parts inside
    // the rows. The order is that in which the children were added to the card, and their object
    // names tell rules ("rule:…") from groups ("group:…").
    for (QWidget* child : card->findChild<QWidget*>(QStringLiteral("card"))->findChildren<QWidget*>(
             QString(), Qt::FindDirectChildrenOnly)) {
        order.push_back(child->objectName());
    }
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order.front(), QStringLiteral("rule:imagesWithoutAlt"));  // critical first
    EXPECT_TRUE(order.back().startsWith(QStringLiteral("group:")));

    auto* rule = card->findChild<QAbstractButton*>(QStringLiteral("rule:imagesWithoutAlt"));
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->toolTip(), QStringLiteral("Alle Seiten mit diesem Befund im Grid zeigen"));
    ASSERT_EQ(rule->actions().size(), 2);
    EXPECT_EQ(rule->actions()[0]->text(), QStringLiteral("Alle Seiten mit diesem Befund zeigen"));
    EXPECT_EQ(rule->actions()[1]->text(), QStringLiteral("Titel kopieren"));
    // The second action copies the title to the recorded clipboard. The left click below does what
    // the first action offers: it moves the sidebar selection to this rule, which filters the
    // grid.
    rule->actions()[1]->trigger();
    EXPECT_EQ(desktop.clipboard(), rule->text());
    QTest::mouseClick(rule, Qt::LeftButton);
    EXPECT_EQ(model->selection(), SidebarItem::problem("imagesWithoutAlt"));
}

TEST_F(InspectorFindingsTabTest, LinesCopyTheirTextAndOpenOnlyWebAddressesInTheBrowser) {
    EXPECT_EQ(InspectorFindingsSection::browserAddress(std::string("https://shop.test/a.png")),
              QUrl(QStringLiteral("https://shop.test/a.png")));
    EXPECT_TRUE(InspectorFindingsSection::browserAddress(std::string("http://shop.test/")).has_value());
    for (const char* other : {"HTTPS://shop.test/a.png", "ftp://shop.test/a.png", "ohne src", "javascript:alert(1)",
                              "https:", "data:image/png;base64,AAAA"}) {
        EXPECT_FALSE(InspectorFindingsSection::browserAddress(std::string(other)).has_value()) << other;
    }
    EXPECT_FALSE(InspectorFindingsSection::browserAddress(std::nullopt).has_value());

    Page p = page("/bild");
    p.images = {image("https://shop.test/bilder/logo.png", ImageFlags::altMissing)};
    adopt({p});
    InspectorView& view = makeView();
    select(0);
    toggle(group(view, "images"));
    QWidget* line = group(view, "images")->findChild<QWidget*>(QStringLiteral("line"));
    ASSERT_NE(line, nullptr);
    const auto* text = line->findChild<QLabel*>(QStringLiteral("lineText"));
    // The line shows just the file name of the image, while copying below gives the whole address
    // before the same ": " separator.
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("logo.png: "))) << text->text().toStdString();
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(text->palette().color(QPalette::WindowText), toneColor(Tone::orange, text->palette()));
    ASSERT_EQ(line->actions().size(), 2);
    EXPECT_EQ(line->actions()[1]->text(), QStringLiteral("Im Browser öffnen"));
    line->actions()[0]->trigger();
    EXPECT_TRUE(desktop.clipboard().startsWith(QStringLiteral("https://shop.test/bilder/logo.png: ")));
    // Opening goes to the recorder, never to a real browser. The size is asserted first so that
    // reading element 0 cannot run past the end of the list.
    line->actions()[1]->trigger();
    ASSERT_EQ(desktop.opened.size(), 1u);
    EXPECT_EQ(desktop.opened[0], QUrl(QStringLiteral("https://shop.test/bilder/logo.png")));

    // A line without subject offers copying only.
    Page words = page("/wort");
    words.misspellings = {{"Wort", 1}};
    // A second crawl under the same view. The row is selected again, and its spelling group is a
    // different one from the images group opened before.
    adopt({words});
    select(0);
    toggle(group(view, "spelling"));
    QWidget* plain = group(view, "spelling")->findChild<QWidget*>(QStringLiteral("line"));
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(plain->actions().size(), 1);
    EXPECT_EQ(plain->actions()[0]->text(), QStringLiteral("Kopieren"));
}

// Twelve images are above the limit of eight lines, so the button exists. The sheet's table has to
// hold all twelve and not just those cut off in the tab.
TEST_F(InspectorFindingsTabTest, AllLinesOpenTheSheetWindowModalAndClosingItClearsIt) {
    adopt({withImages("/viele", 12)});
    InspectorView& view = makeView();
    select(0);
    toggle(group(view, "images"));
    auto* all = group(view, "images")->findChild<QPushButton*>(QStringLiteral("alleAnsehen"));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->text(), QStringLiteral("Alle 12 ansehen\u2026"));
    all->click();
    InspectorFindingSheetView* sheet = view.findingSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    // Window modal blocks the window the sheet belongs to and leaves the application's other
    // windows usable.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->table()->model()->rowCount(), 12);
    sheet->doneButton()->click();
    // The view lets go of the sheet while events are processed, so the pointer is checked after a
    // few rounds of the event loop.
    testing::pumpEvents(10);
    EXPECT_EQ(view.findingSheet(), nullptr);
}

// At most one row task belongs to a view. A new selection cancels the old task and starts another,
// hiding the view cancels without a successor, and showing it again starts afresh for the row
// still selected.
TEST_F(InspectorViewTest, EachSelectionRestartsTheRowLoadsAndHidingStopsThem) {
    // The edges form a ring, 0 to 1 to 2 and back to 0, so the link scores have something to
    // compute for all three rows.
    adopt({page("/"), page("/a"), page("/b")}, testing::makeGraph(3, {{0, 1}, {1, 2}, {2, 0}}));
    InspectorView& view = makeView();
    select(0);
    // The handle is kept beyond the change of selection so that the cancelled state of the
    // replaced task can still be read and compared with the new one.
    const WindowTaskHandle first = view.rowTask();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(model->paginationCache().isLoading());
    EXPECT_TRUE(model->linkScoreCache().isLoading());

    select(1);
    EXPECT_TRUE(first->isCancelled());
    const WindowTaskHandle second = view.rowTask();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // The first task's pauses end cancelled; the caches, which dropped the second task's
    // requests while they were loading, load for the second task now.
    timer->advance(0ms);
    testing::pumpEvents(5);
    EXPECT_TRUE(model->paginationCache().isLoading());
    EXPECT_TRUE(model->linkScoreCache().isLoading());

    view.hide();
    EXPECT_TRUE(second->isCancelled());
    EXPECT_EQ(view.rowTask(), nullptr);
    // Lets the pauses of the cancelled task end. Pagination must then be idle, as no visible view
    // asks for it any more.
    timer->advance(0ms);
    testing::pumpEvents(5);
    // (The link scores may still load for the grid, which the adoption asked for.)
    EXPECT_FALSE(model->paginationCache().isLoading());

    // Shown again: the row's loads start over and finish.
    view.show();
    ASSERT_NE(view.rowTask(), nullptr);
    // The manual timer does not move by itself, so the condition advances it by 10 ms on each try
    // until both caches have finished.
    ASSERT_TRUE(testing::waitUntil([&] {
        timer->advance(10ms);
        return !model->paginationCache().isLoading() && !model->linkScoreCache().isLoading();
    }));
    EXPECT_EQ(model->linkScoreCache().rank().size(), 3u);
}

// Reads the drawn pixels of the grabbed view and compares them with the tone colours of its
// palette, so a wrong width or colour of the edge fails even if the widget's properties look
// right.
TEST_F(InspectorViewTest, TheStatusEdgeIsThreePixelsOfTheStatusColourAndTheFindingsLineIsOrange) {
    Page broken = page("/fehlt", 404);
    broken.incoming.securityHeaderFlags = {store::SecurityHeaderFlags::missingHSTS};
    adopt({broken, page("/")});
    InspectorView& view = makeView(360, 600);
    const QString folder = outputFolder();
    struct Case {
        std::uint32_t row;
        Tone edge;
        const char* file;
    };
    for (const Case& c : {Case{0, Tone::red, "inspector-404.png"}, Case{1, Tone::green, "inspector-200.png"}}) {
        SCOPED_TRACE(c.file);
        select(c.row);
        // RGB32 has no transparency, its alpha always reads as opaque, so rgb() values can be
        // compared for equality.
        const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The grab has one image pixel per widget pixel at a device pixel ratio of 1. The pixel
        // positions used below depend on that.
        ASSERT_EQ(shot.size(), QSize(360, 600));
        EXPECT_TRUE(shot.save(QDir(folder).filePath(QString::fromLatin1(c.file)), "PNG"));
        const QColor edge = toneColor(c.edge, view.palette());
        // Every seventh row is sampled, y = 0, 7, … 595, over the full width of the edge. The
        // first wrong pixel ends the test instead of reporting hundreds of them. The pixel just
        // right of the edge must have another colour, which shows that the strip is not wider than
        // stated.
        for (int y = 0; y < shot.height(); y += 7) {
            for (int x = 0; x < InspectorView::statusEdgeWidth; ++x) {
                ASSERT_EQ(shot.pixelColor(x, y).rgb(), edge.rgb()) << x << "," << y;
            }
            EXPECT_NE(shot.pixelColor(InspectorView::statusEdgeWidth, y).rgb(), edge.rgb()) << y;
        }
    }
    // The 404 row's findings line, in orange.
    select(0);
    ASSERT_NE(view.header()->findingsLine(), nullptr);
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The line's position is mapped into the view, since the picture shows the whole view and not
    // the line alone.
    const QRect line(view.header()->findingsLine()->mapTo(&view, QPoint()), view.header()->findingsLine()->size());
    const QColor orange = toneColor(Tone::orange, view.palette());
    // Text and icon are smoothed at their edges: pixels near the orange count.
    const auto nearOrange = [&orange](const QColor& pixel) {
        // Each channel may differ by up to 47: an orange whose red is 200 accepts 153 to 247.
        // Smoothed pixels that are mostly background fall outside this range.
        return std::abs(pixel.red() - orange.red()) < 48 && std::abs(pixel.green() - orange.green()) < 48 &&
               std::abs(pixel.blue() - orange.blue()) < 48;
    };
    int orangePixels = 0;
    // bottom() and right() of a QRect name the last pixel inside it, hence <= and not <.
    for (int y = line.top(); y <= line.bottom(); ++y) {
        for (int x = line.left(); x <= line.right(); ++x) orangePixels += nearOrange(shot.pixelColor(x, y)) ? 1 : 0;
    }
    EXPECT_GT(orangePixels, 20);
    auto* count = view.header()->findingsLine()->findChild<QLabel*>(QStringLiteral("findingsCount"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->palette().color(QPalette::WindowText), orange);

    // The findings tab of the same row, for a person to look at.
    view.header()->findingsLine()->click();
    settle();
    EXPECT_TRUE(view.findingsSection()->isVisible());
    EXPECT_TRUE(view.grab().save(QDir(folder).filePath(QStringLiteral("inspector-404-befunde.png")), "PNG"));
}

// The label/value rows of a tab's sections, by label.
std::map<QString, const InspectorRow*> rowsOf(const QWidget* tab) {
    // Two rows with the same label would share one entry, the later one winning. The pointers
    // belong to the tab's content, so tests collect the map again after a change of row or tab.
    // Reading an absent label with [] gives a null pointer, which is why absence is tested with
    // contains().
    std::map<QString, const InspectorRow*> rows;
    for (const InspectorRow* r : tab->findChildren<const InspectorRow*>()) rows[r->labelLabel()->text()] = r;
    return rows;
}

// Picks the notes by the class name in Qt's meta-object, which includes the namespace. They come
// in the order they were added to the tab, and the exact list comparison in the overview test
// relies on it.
QStringList notesOf(const QWidget* tab) {
    QStringList notes;
    for (const QLabel* n : tab->findChildren<const QLabel*>())
        if (n->inherits("pelmora::InspectorNote")) notes << n->text();
    return notes;
}

// Row 0 is exactly as wide as the limit, row 1 one pixel wider, row 2 is not HTML and has no
// title, and row 3 is HTML without H1, description and canonical.
TEST_F(InspectorViewTest, OverviewTitleRowFollowsTheEffectiveThresholdAndTheMarkupRules) {
    Page narrow = page("/schmal");
    narrow.incoming.titlePixelWidth = 600;
    Page wide = page("/breit");
    wide.incoming.titlePixelWidth = 601;
    Page bare = page("/datei.pdf");
    bare.incoming.title.clear();
    // Assigning the flags drops isHTML, which page() had set. The overview then leaves out the
    // markup rows and notes instead of reporting them as missing.
    bare.incoming.flags = store::URLFlags::noindex | store::URLFlags::nofollow;
    Page html = page("/ohne");
    html.incoming.flags = store::URLFlags::isHTML | store::URLFlags::fromSitemap | store::URLFlags::orphan;
    adopt({narrow, wide, bare, html});
    InspectorView& view = makeView(360, 900);
    const QPalette& pal = view.palette();
    struct Case {
        std::uint32_t row;
        QString value;
        Tone tone;
        QString help;
    };
    // A title at the limit still fits: 600 px stays in the primary tone and 601 px turns orange
    // with the help about being cut off. A missing title is orange too, but keeps the ordinary
    // help because nothing is cut.
    const Case cases[] = {
        {0, QStringLiteral("Titel /schmal (600 px)"), Tone::primary, QStringLiteral("Gerenderte Breite in der SERP-Vorschau")},
        {1, QStringLiteral("Titel /breit (601 px)"), Tone::orange,
         QStringLiteral("Breiter als die Grenze der SERP-Vorschau — wird abgeschnitten")},
        {2, QStringLiteral("Kein Titel"), Tone::orange, QStringLiteral("Gerenderte Breite in der SERP-Vorschau")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        select(c.row);
        ASSERT_NE(view.tabContent(), nullptr);
        auto rows = rowsOf(view.tabContent());
        ASSERT_TRUE(rows.contains(QStringLiteral("Titel")));
        const InspectorRow* title = rows[QStringLiteral("Titel")];
        EXPECT_EQ(title->valueLabel()->text(), c.value);
        EXPECT_EQ(title->valueLabel()->palette().color(QPalette::WindowText), toneColor(c.tone, pal));
        EXPECT_EQ(title->toolTip(), c.help);
    }
    // The non-HTML row without texts: no H1, description or canonical rows, no notes.
    select(2);
    auto rows = rowsOf(view.tabContent());
    for (const char* absent : {"H1", "Meta-Description", "Canonical", "Merkmale"})
        EXPECT_FALSE(rows.contains(QString::fromUtf8(absent))) << absent;
    EXPECT_TRUE(notesOf(view.tabContent()).isEmpty());
    EXPECT_EQ(rows[QStringLiteral("Meta-Robots")]->valueLabel()->text(), QStringLiteral("noindex, nofollow"));
    // An HTML row without H1 and canonical.
    select(3);
    // For an HTML row missing markup is worth telling: H1 and canonical are named in notes, the
    // description in its own row. Without noindex and nofollow the robots row shows the default
    // "index, follow".
    rows = rowsOf(view.tabContent());
    EXPECT_EQ(notesOf(view.tabContent()), (QStringList{QStringLiteral("Kein H1"), QStringLiteral("Kein Canonical")}));
    EXPECT_EQ(rows[QStringLiteral("Meta-Description")]->valueLabel()->text(), QStringLiteral("Keine Meta-Description"));
    EXPECT_EQ(rows[QStringLiteral("Merkmale")]->valueLabel()->text(), QStringLiteral("HTML, aus Sitemap, verwaist"));
    EXPECT_EQ(rows[QStringLiteral("Meta-Robots")]->valueLabel()->text(), QStringLiteral("index, follow"));

    // A lower threshold in the rule settings turns the narrow title orange at once.
    model->problemRuleStore().setThreshold(599, *ProblemRule::rule("titleTooLong"));
    // The limit is now 599, so the 600 px title that fitted in the first case counts as too wide.
    select(0);
    settle();
    EXPECT_EQ(rowsOf(view.tabContent())[QStringLiteral("Titel")]->toolTip(),
              QStringLiteral("Breiter als die Grenze der SERP-Vorschau — wird abgeschnitten"));
    EXPECT_EQ(view.screenshot(), nullptr) << "no screenshot folder, no card";
    ASSERT_NE(view.serpPreview(), nullptr);
    EXPECT_TRUE(view.serpPreview()->isVisible());
}

// The snippet card in the inspector: as wide as the column lets it be, up to one result line of
// the device; a title the gauge lets fit is drawn whole at any column width, and no line of the
// card lies under another.
TEST_F(InspectorViewTest, TheSnippetCardFollowsTheColumnAndShowsWhatTheGaugeLetsFit) {
    using tessel::parse::SerpPixelWidth;
    const std::string fitting = "Sommerschuhe für Damen und Herren – jetzt im Shop";
    const std::string twoLines =
        "Sommerschuhe, Sandalen und Sneaker für Damen, Herren und Kinder im Shop bestellen";
    const std::string description =
        "Leichte Schuhe für warme Tage: Sandalen, Sneaker und Espadrilles in allen Grössen, mit kostenlosem "
        "Rückversand und Lieferung in zwei Tagen.";
    // The sample texts have to meet these conditions for the cases below to mean anything: one
    // title fits a desktop result, the other is too wide for desktop but fits on mobile. Should
    // the gauge or the limits change, the test stops here and not at a confusing layout check.
    ASSERT_LT(SerpPixelWidth::titlePixelWidth(fitting), serp::titleLimit(SerpDevice::desktop));
    ASSERT_GT(SerpPixelWidth::titlePixelWidth(twoLines), serp::titleLimit(SerpDevice::desktop));
    ASSERT_LT(SerpPixelWidth::titlePixelWidth(twoLines), serp::titleLimit(SerpDevice::mobile));
    ASSERT_LT(SerpPixelWidth::descriptionPixelWidth(description), serp::descriptionLimit(SerpDevice::desktop));
    Page first = page("/sommer");
    first.incoming.title = fitting;
    first.incoming.metaDescription = description;
    Page second = page("/sommer-alle");
    second.incoming.title = twoLines;
    second.incoming.metaDescription = description;
    adopt({first, second});

    struct Case {
        const char* name;
        int column;
        SerpDevice device;
        std::uint32_t row;
        // Refers to the strings above, which outlive the array of cases.
        const std::string& title;
    };
    const Case cases[] = {
        {"desktop, narrowest column", InspectorView::columnMinimumWidth, SerpDevice::desktop, 0, fitting},
        {"desktop, ideal column", InspectorView::columnIdealWidth, SerpDevice::desktop, 0, fitting},
        {"desktop, widest column", InspectorView::columnMaximumWidth, SerpDevice::desktop, 0, fitting},
        {"mobile, short title", InspectorView::columnIdealWidth, SerpDevice::mobile, 0, fitting},
        {"mobile, title over two lines", InspectorView::columnIdealWidth, SerpDevice::mobile, 1, twoLines},
        {"mobile, title over two lines, widest column", InspectorView::columnMaximumWidth, SerpDevice::mobile, 1,
         twoLines},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a new view at its own width. The reference and the section pointer
        // of the previous case are no longer valid after this.
        views.clear();
        InspectorView& view = makeView(c.column, 900);
        select(c.row);
        SerpPreviewSection* serp = view.serpPreview();
        ASSERT_NE(serp, nullptr);
        // The section is part of the selected row's overview, so the device can be set just after
        // the selection has built it.
        serp->setDevice(c.device);
        settle();
        ASSERT_TRUE(serp->isVisible());
        EXPECT_EQ(view.width(), c.column);

        // The card fills its section until it reaches the device's result width plus 20 pixels and
        // grows no further. The widest column must reach that cap for a desktop result.
        const int resultCard = static_cast<int>(serp::resultWidth(c.device)) + 20;
        EXPECT_EQ(serp->card()->width(), std::min(serp->width(), resultCard)) << "section " << serp->width();
        if (c.column == InspectorView::columnMaximumWidth && c.device == SerpDevice::desktop) {
            EXPECT_EQ(serp->card()->width(), resultCard) << "the widest column holds a whole desktop result";
        }

        const SerpSnippetLine* title = serp->titleLine();
        // Asks for the lines as broken at the label's actual width and joins them without a
        // separator. The result equals the title just when no character is lost and no ellipsis is
        // added, so a cut title fails here.
        const QStringList titleLines = title->lines(title->width());
        EXPECT_EQ(titleLines.join(QString()).toStdString(), c.title) << "the title is cut";
        EXPECT_LE(titleLines.size(), serp::titleLines(c.device));
        const SerpSnippetLine* text = serp->descriptionLine();
        EXPECT_EQ(text->lines(text->width()).join(QString()).toStdString(), description);

        // Each line gets the height its lines need, and none lies over another.
        EXPECT_GE(title->height(), title->heightForWidth(title->width()));
        EXPECT_GE(text->height(), text->heightForWidth(text->width()));
        // geometry() is relative to the parent and rect() to the card itself, so the containment
        // check below works because the text line lies directly in the card.
        EXPECT_FALSE(title->geometry().intersects(text->geometry()));
        EXPECT_FALSE(serp->hostLabel()->geometry().intersects(title->geometry()));
        EXPECT_TRUE(serp->card()->rect().contains(text->geometry()));
    }
}

TEST_F(InspectorViewTest, TitleThresholdIsClampedIntoTheSixteenBitRange) {
    struct Case {
        std::int64_t threshold;
        std::uint16_t width;
        bool attention;
    };
    // The threshold is limited to 0…65535 before the comparison, and a title needs attention when
    // it is strictly wider. -5 becomes 0, so width 1 is flagged and width 0 is not; 70000 becomes
    // 65535, which no width can exceed. A plain cast to sixteen bits would wrap instead: -5 to
    // 65531 and 70000 to 4464, reversing the first and third results.
    for (const Case& c : {Case{-5, 1, true}, Case{-5, 0, false}, Case{70'000, 65'535, false}, Case{600, 600, false}}) {
        SCOPED_TRACE(c.threshold);
        EXPECT_EQ(InspectorTabContents::titleRow("T", c.width, c.threshold).attention, c.attention);
    }
}

TEST_F(InspectorViewTest, ContentAndTechnicalTabsShowTheStoredColumns) {
    const QLocale before;
    // Figures are German under every process locale, beside the German "1.234 Befunde".
    for (const char* localeName : {"C", "en_US", "de_DE"}) {
        SCOPED_TRACE(localeName);
        QLocale::setDefault(QLocale(QString::fromLatin1(localeName)));
        Page p = page("/technik");
        // Stored as a number and shown as sixteen hex digits with leading zeros: 255 is ff after
        // fourteen zeros.
        p.incoming.simhash = 255;
        // Port 0 stands for the scheme's usual port and is shown as "Standard".
        p.incoming.port = 0;
        p.incoming.wordCount = 1234;
        p.inlinks = 12345;
        p.outlinks = 2000;
        p.incoming.depth = 3;
        p.incoming.ogTitle = "OG";
        p.incoming.twitterImage = "https://shop.test/bild.png";
        p.incoming.flags = store::URLFlags::isHTML | store::URLFlags::plainHTTP;
        // The crawl is adopted and the view made after the locale is set, so all texts of a round
        // are formed under that locale.
        adopt({p});
        InspectorView& view = makeView(360, 900);
        select(0);
        // Set explicitly so that each round begins on the overview, whatever tab the round before
        // left stored.
        view.setTab(InspectorTab::uebersicht);
        settle();
        const auto* metrics = view.tabContent()->findChild<InspectorMetrics*>();
        ASSERT_NE(metrics, nullptr);
        ASSERT_EQ(metrics->valueLabels().size(), 4u);
        // The four figures stand in the order of the labels checked below: size, response,
        // inlinks, outlinks. The link figures are grouped with a point even under the C and the
        // English locale.
        EXPECT_EQ(metrics->valueLabels()[2]->text(), QStringLiteral("12.345"));
        EXPECT_EQ(metrics->valueLabels()[3]->text(), QStringLiteral("2.000"));
        // The outlink figure is named as the grid's and the export's column with the same count,
        // so it is not taken for the distinct targets or the links to other sites.
        QStringList labels;
        for (const QLabel* label : metrics->findChildren<QLabel*>(QStringLiteral("metricLabel"))) labels << label->text();
        const QString outlinks = URLTableController::title(URLTableController::Column::outlinks);
        EXPECT_EQ(labels, (QStringList{QStringLiteral("Grösse"), QStringLiteral("Antwort"), QStringLiteral("Inlinks"), outlinks}));
        EXPECT_EQ(outlinks, QStringLiteral("Outlinks (Kanten)"));
        EXPECT_EQ(QString::fromUtf8(tessel::exporting::ExportColumns::title(tessel::exporting::ExportColumn::outlinks)),
                  outlinks);
        view.setTab(InspectorTab::inhalt);
        settle();
        auto rows = rowsOf(view.tabContent());
        EXPECT_EQ(rows[QStringLiteral("Fingerprint")]->valueLabel()->text(), QStringLiteral("00000000000000ff"));
        EXPECT_EQ(rows[QStringLiteral("Wörter")]->valueLabel()->text(), QStringLiteral("1.234"));
        EXPECT_EQ(rows[QStringLiteral("OG-Titel")]->valueLabel()->text(), QStringLiteral("OG"));
        // A row appears for a column that has a value. The Twitter image was set and the OG image
        // was not, so one row exists and the other is missing.
        EXPECT_TRUE(rows.contains(QStringLiteral("Twitter-Bild")));
        EXPECT_FALSE(rows.contains(QStringLiteral("OG-Bild")));
        view.setTab(InspectorTab::technik);
        settle();
        rows = rowsOf(view.tabContent());
        EXPECT_EQ(rows[QStringLiteral("Port")]->valueLabel()->text(), QStringLiteral("Standard"));
        EXPECT_EQ(rows[QStringLiteral("Schema")]->valueLabel()->text(), QStringLiteral("http"));
        EXPECT_EQ(rows[QStringLiteral("Schema")]->valueLabel()->palette().color(QPalette::WindowText),
                  toneColor(Tone::orange, view.palette()));
        EXPECT_EQ(view.tabContent()->findChild<QWidget*>(QStringLiteral("linkRankCard")), nullptr)
            << "no link edges, no rank card";
        // Scores have three decimals and a comma: 0.0414 is rounded to 0,041, and 0.5 is filled up
        // to 0,500.
        EXPECT_EQ(InspectorTabContents::scoreText(0.5), QStringLiteral("0,500"));
        EXPECT_EQ(InspectorTabContents::scoreText(0.0414), QStringLiteral("0,041"));
        EXPECT_EQ(InspectorTabContents::rankText(3, 1250), QStringLiteral("3 von 1.250"));
        EXPECT_EQ(InspectorTabContents::rankText(1, 2530), QStringLiteral("1 von 2.530"));
        views.clear();
    }
    // Later tests read figures in the locale every app test starts with.
    QLocale::setDefault(before);
}

// A summary card lists just the kinds of findings that belong to its tab, so image findings give a
// card on the content tab and none on the technical one.
TEST_F(InspectorViewTest, SummaryCardsListTheGroupsOfTheirTabAndLeadToTheFindings) {
    adopt({withImages("/bilder", 2)});
    InspectorView& view = makeView(360, 900);
    select(0);
    view.setTab(InspectorTab::inhalt);
    settle();
    auto* card = view.tabContent()->findChild<QWidget*>(QStringLiteral("summaryCard"));
    ASSERT_NE(card, nullptr);
    auto findingRows = card->findChildren<InspectorFindingRow*>();
    ASSERT_FALSE(findingRows.isEmpty());
    view.setTab(InspectorTab::technik);
    settle();
    EXPECT_EQ(view.tabContent()->findChild<QWidget*>(QStringLiteral("summaryCard")), nullptr)
        << "image findings belong to the content tab";
    view.setTab(InspectorTab::inhalt);
    settle();
    // The card is looked up again because the tab's content was changed twice since the first
    // search. A click on one of its rows leads to the findings tab.
    view.tabContent()->findChild<QWidget*>(QStringLiteral("summaryCard"))->findChildren<InspectorFindingRow*>()[0]->click();
    settle();
    EXPECT_EQ(view.tab(), InspectorTab::befunde);
    // The kinds are assigned to tabs by summaryTab(): cookies go to the technical tab and PDF
    // links to the content tab, while custom findings map to the findings tab itself.
    EXPECT_EQ(summaryTab(InspectorFindingKind::custom), InspectorTab::befunde);
    EXPECT_EQ(summaryTab(InspectorFindingKind::cookies), InspectorTab::technik);
    EXPECT_EQ(summaryTab(InspectorFindingKind::pdfLinks), InspectorTab::inhalt);
}

}  // namespace
}  // namespace pelmora
