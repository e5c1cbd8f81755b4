// The sidebar: its three sections, the problem rows as the rule settings order
// and filter them, counts not yet known, the comparison badges and footer, and
// the selection going to the window only when the user chooses.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <ProblemRules/ProblemRuleStore.h>
#include <Sidebar/SidebarView.h>
#include "SettingsTestSupport.h"

namespace pelmora {
namespace {

using Severity = ProblemRule::Severity;
using Section = SidebarModel::Section;

// Fixture for tests that drive a real SidebarView over a real rule store. Tests push a
// SidebarState into the view or settings into the store, then read the result back through the
// model's roles. Call build() first: every helper below dereferences view, which is null until
// then.
class SidebarViewTest : public ::testing::Test {
protected:
    // QSettings outlives the fixture object, so values written in one test would still be there in
    // the next.
    void SetUp() override { testing::clearPreferences(); }

    // Builds the view over `catalogue` and puts its model under the tester.
    void build(const std::vector<ProblemRule>& catalogue = ProblemRule::all()) {
        // The default catalogue is the full rule list; a test passes its own to get rules the real
        // list need not contain.
        view = std::make_unique<SidebarView>(rules, nullptr, catalogue);
        // Fatal mode aborts on the first inconsistency. The tester stays attached, so each later
        // setState or setSettings also checks that the model announces its row changes correctly.
        tester = std::make_unique<QAbstractItemModelTester>(&view->sidebarModel(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        view->resize(260, 900);
        view->show();
        // Clicks and grabs need a laid-out, exposed window. A failing ASSERT leaves only build(),
        // not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    SidebarModel& model() { return view->sidebarModel(); }
    // Sections are parents and rows their children. A position past the end gives an invalid
    // index, whose data() is an empty QVariant, so a missing row shows up as a failed comparison
    // instead of a crash.
    QModelIndex row(Section section, int position) { return model().index(position, 0, model().sectionIndex(section)); }
    QStringList titles(Section section) {
        QStringList out;
        for (int i = 0; i < model().rowCount(model().sectionIndex(section)); ++i)
            out << row(section, i).data().toString();
        return out;
    }
    // Rule ids in display order. A row without an item adds a marker instead of being skipped, so
    // the positions in the list stay equal to the row numbers.
    std::vector<std::string> problemIDs() {
        std::vector<std::string> ids;
        for (int i = 0; i < model().rowCount(model().sectionIndex(Section::problems)); ++i) {
            const auto item = model().item(row(Section::problems, i));
            ids.push_back(item ? item->ruleID() : std::string("<unavailable>"));
        }
        return ids;
    }
    void click(const QModelIndex& index) {
        // visualRect is in viewport coordinates and may lie outside the visible part, so the row
        // is scrolled in first and the click goes to the viewport, not to the view.
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }

    testing::ScriptedDialogs dialogs;
    // The store takes the dialogs and the view takes the store, so the declaration order matters:
    // destruction runs backwards, tester and view first, dialogs last.
    ProblemRuleStore rules{dialogs};
    std::unique_ptr<SidebarView> view;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(SidebarViewTest, AreasShowTotalsAndADashUntilStructureAndDuplicatesAreLoaded) {
    build();
    SidebarState state;
    // Only the total is set. The structure and duplicate counts stay unset, which the model must
    // keep apart from zero.
    state.total = 12345;
    view->setState(state);
    EXPECT_EQ(titles(Section::areas), (QStringList{"Übersicht", "Alle URLs", "Struktur", "Duplikate", "Semantik",
                                                   "Sitemap-Abgleich", "Reports"}));
    const char* symbols[] = {"chart.bar.doc.horizontal",
                             "tablecells",
                             "list.bullet.indent",
                             "doc.on.doc",
                             "point.3.connected.trianglepath.dotted",
                             "map",
                             "tablecells.badge.ellipsis"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(row(Section::areas, i).data(SidebarModel::SymbolRole).toString(), QString::fromLatin1(symbols[i]));
        // The role above gives only the symbol's name; this shows that the name also leads to a
        // drawable icon.
        EXPECT_FALSE(row(Section::areas, i).data(Qt::DecorationRole).value<QIcon>().isNull()) << symbols[i];
    }

    // An empty QVariant here means that the role returns nothing at all, which is not the same as
    // an empty string. Rows 4 to 6 must have neither count nor dash, while rows 2 and 3 have a
    // dash and a tooltip explaining it.
    struct Expected {
        int position;
        QVariant count;
        QVariant tooltip;
    };
    const QVariant pending = SidebarModel::pendingCountHelp;
    for (const Expected& e :
         {Expected{0, "12.345", {}}, Expected{1, "12.345", {}}, Expected{2, "–", pending}, Expected{3, "–", pending},
          Expected{4, {}, {}}, Expected{5, {}, {}}, Expected{6, {}, {}}}) {
        SCOPED_TRACE(e.position);
        EXPECT_EQ(row(Section::areas, e.position).data(SidebarModel::CountTextRole), e.count);
        EXPECT_EQ(row(Section::areas, e.position).data(Qt::ToolTipRole), e.tooltip);
    }

    // Loaded, zero included.
    state.structureNodes = 0;
    // Zero counts as loaded, so row 2 turns from "–" to "0" and loses its tooltip; 1500 appears as
    // "1.500".
    state.duplicateClusters = 1500;
    view->setState(state);
    EXPECT_EQ(row(Section::areas, 2).data(SidebarModel::CountTextRole), QVariant("0"));
    EXPECT_EQ(row(Section::areas, 3).data(SidebarModel::CountTextRole), QVariant("1.500"));
    EXPECT_FALSE(row(Section::areas, 2).data(Qt::ToolTipRole).isValid());
}

// The severity groups built group by group, as a second reading of the sort.
std::vector<std::string> expectedOrder(const ProblemRuleSettings& settings) {
    // The outer loop runs over severities and the inner one over the catalogue, so rules of equal
    // severity keep their catalogue order. A rule without a settings entry counts as enabled with
    // its default severity.
    std::vector<std::string> ids;
    for (const Severity severity : ProblemRule::allSeverities) {
        for (const ProblemRule& rule : ProblemRule::all()) {
            const auto found = settings.find(rule.id);
            if (found != settings.end() && !found->second.enabled) continue;
            if ((found != settings.end() ? found->second.severity : rule.defaultSeverity) == severity)
                ids.push_back(rule.id);
        }
    }
    return ids;
}

TEST_F(SidebarViewTest, ProblemRowsFollowTheRuleSettingsAtOnce) {
    build();
    EXPECT_EQ(problemIDs(), expectedOrder({}));
    // The size check catches a rule that both the model and expectedOrder would drop, for instance
    // one whose severity is not in allSeverities.
    EXPECT_EQ(problemIDs().size(), ProblemRule::all().size());

    // Disabled: gone. A notice re-graded to critical: behind the critical rules
    // before it in the catalogue, ahead of those after it.
    ProblemRuleSettings settings{{"4xx", {false, Severity::critical, std::nullopt}},
                                 {"uncrawlableLinks", {true, Severity::critical, std::nullopt}}};
    rules.setSettings(settings);
    const std::vector<std::string> ids = problemIDs();
    EXPECT_EQ(ids, expectedOrder(settings));
    // From here the expectations are spelled out by hand, so a mistake shared with expectedOrder
    // cannot hide.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "4xx"), 0);
    // An id that is not found yields ids.size(), which matches none of the positions expected
    // below.
    const auto position = [&](const char* id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
    EXPECT_EQ(position("5xx"), 0);
    EXPECT_EQ(position("uncrawlableLinks"), 1);
    EXPECT_EQ(position("insecureForms"), 2);
    // The row must report the severity from the settings, not the catalogue default, both as a
    // number and as accessible text.
    EXPECT_EQ(row(Section::problems, 1).data(SidebarModel::SeverityRole).toInt(), static_cast<int>(Severity::critical));
    EXPECT_EQ(row(Section::problems, 1).data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("Kritisch"));

    // Enabled again: back in its group at its catalogue place.
    settings.erase("4xx");
    // Without its entry 4xx falls back to its defaults, while uncrawlableLinks is still critical
    // in the same map.
    rules.setSettings(settings);
    EXPECT_EQ(problemIDs().front(), "4xx");

    // Every rule off: the header stays, with its button and total.
    ProblemRuleSettings allOff;
    // Each rule keeps its default severity, so the switch alone is what empties the section.
    for (const ProblemRule& rule : ProblemRule::all()) allOff[rule.id] = {false, rule.defaultSeverity, std::nullopt};
    rules.setSettings(allOff);
    EXPECT_EQ(model().rowCount(model().sectionIndex(Section::problems)), 0);
    EXPECT_NE(view->headerWidget(Section::problems), nullptr);
    EXPECT_TRUE(view->ruleSettingsButton()->isVisible());
}

TEST_F(SidebarViewTest, ProblemRowsShowThresholdTitlesCountsOrZeroAndTheGroupedTotal) {
    build();
    // The threshold 1200 becomes part of the row title and is written there without a grouping
    // dot, unlike the counts.
    rules.setSettings({{"slow", {true, Severity::notice, 1200}}});
    SidebarState state;
    state.problems = {{"4xx", 4321}};
    // The total is deliberately not the sum of the rows (4321), so the header must take it from
    // problemsTotal and not add it up.
    state.problemsTotal = 98765;
    view->setState(state);
    // Taken after setSettings, because the positions that at() looks up depend on the settings in
    // force.
    const auto ids = problemIDs();
    const auto at = [&](const char* id) {
        return row(Section::problems, static_cast<int>(std::find(ids.begin(), ids.end(), id) - ids.begin()));
    };
    EXPECT_EQ(at("4xx").data(SidebarModel::CountTextRole), QVariant("4.321"));
    EXPECT_EQ(at("5xx").data(SidebarModel::CountTextRole),
              QVariant("0"));  // no entry: 0, not "–"
    EXPECT_FALSE(at("5xx").data(Qt::ToolTipRole).isValid());
    EXPECT_EQ(at("slow").data().toString(), QStringLiteral("Langsame Seiten (> 1200 ms)"));
    EXPECT_EQ(at("3xx").data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("Warnung"));
    EXPECT_EQ(at("slow").data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("Hinweis"));
    EXPECT_FALSE(at("4xx").data(Qt::DecorationRole).isValid());

    // The label is found by its object name, so renaming it breaks this lookup; findChild then
    // returns null.
    auto* total = view->headerWidget(Section::problems)->findChild<QLabel*>(QStringLiteral("sectionCount"));
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->text(), QStringLiteral("98.765"));
}

TEST_F(SidebarViewTest, UnavailableRuleKeepsItsPlaceGreyedWithItsReasonAndCannotBeSelected) {
    std::vector<ProblemRule> catalogue = {*ProblemRule::rule("4xx"), *ProblemRule::rule("3xx"),
                                          *ProblemRule::rule("slow")};
    // Copying an existing rule fills every field; kind is then reset so that nothing of the copied
    // rule's kind remains beside the reason.
    ProblemRule unavailable = *ProblemRule::rule("title");
    unavailable.id = "ohneDaten";
    unavailable.title = "Ohne Daten";
    unavailable.defaultSeverity = Severity::warning;
    unavailable.kind = {};
    unavailable.kind.kind = ProblemRule::Kind::Case::unavailable;
    unavailable.kind.reason = "Braucht gerenderte Seiten.";
    // Index 2 puts the warning behind 3xx and ahead of slow, so sorting by severity leaves the
    // order of this catalogue as it is.
    catalogue.insert(catalogue.begin() + 2, unavailable);
    build(catalogue);

    EXPECT_EQ(problemIDs(), (std::vector<std::string>{"4xx", "3xx", "<unavailable>", "slow"}));
    const QModelIndex greyed = row(Section::problems, 2);
    EXPECT_EQ(greyed.data().toString(), QStringLiteral("Ohne Daten"));
    EXPECT_EQ(greyed.data(Qt::ToolTipRole).toString(), QStringLiteral("Braucht gerenderte Seiten."));
    EXPECT_EQ(greyed.data(SidebarModel::SymbolRole).toString(), QStringLiteral("minus.circle"));
    EXPECT_FALSE(greyed.data(SidebarModel::CountTextRole).isValid());
    EXPECT_FALSE(greyed.data(SidebarModel::SeverityRole).isValid());
    EXPECT_FALSE(model().flags(greyed).testFlag(Qt::ItemIsSelectable));
    EXPECT_FALSE(model().flags(greyed).testFlag(Qt::ItemIsEnabled));

    QSignalSpy requested(view.get(), &SidebarView::selectionRequested);
    click(greyed);
    EXPECT_EQ(requested.count(), 0);
    EXPECT_FALSE(view->shownSelection().has_value());
    // The row exists, yet its id leads to no index, so selecting it from code finds nothing
    // either.
    EXPECT_FALSE(model().indexOf(SidebarItem::problem("ohneDaten")).isValid());
}

TEST_F(SidebarViewTest, ComparisonBadgesAndFooter) {
    build();
    const auto badges = [&] {
        QStringList out;
        // Four categories have badges; the fifth row of the section is the footer text.
        for (int i = 0; i < 4; ++i) out << row(Section::diff, i).data(SidebarModel::CountTextRole).toString();
        return out;
    };
    EXPECT_EQ(titles(Section::diff), (QStringList{"Fehlend", "Neu", "Geändert", "Weiterleitungen",
                                                  "Braucht einen zweiten Crawl — in der Diff-Ansicht laden."}));
    // Without a comparison the badges read "0", not the dash that the areas use for counts still
    // to come.
    EXPECT_EQ(badges(), (QStringList{"0", "0", "0", "0"}));
    EXPECT_FALSE(model().flags(row(Section::diff, 4)).testFlag(Qt::ItemIsSelectable));

    SidebarState state;
    // Qt renders tooltips that look like HTML as rich text. The name must therefore be escaped in
    // the tooltip, while footerText keeps it literally.
    state.previousName = "<b>alt</b>.tessel";
    view->setState(state);
    EXPECT_EQ(model().footerText(), QStringLiteral("vorher: <b>alt</b>.tessel"));
    const QString footerTip = row(Section::diff, 4).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(footerTip.contains(QStringLiteral("vorher: &lt;b&gt;alt&lt;/b&gt;.tessel")));
    EXPECT_FALSE(footerTip.contains(QStringLiteral("<b>")));
    EXPECT_EQ(badges(), (QStringList{"0", "0", "0", "0"}));

    // Five numbers feed four badges: the third shows 40 + 2 = 42, the others show 1200, 3 and 7
    // unchanged.
    state.comparison = SidebarState::Comparison{1200, 3, 40, 2, 7};
    view->setState(state);
    EXPECT_EQ(badges(), (QStringList{"1.200", "3", "42", "7"}));
    // Every kind of row paints (dots, dashes, badges, footer).
    EXPECT_FALSE(view->grab().isNull());
    EXPECT_EQ(model().item(row(Section::diff, 2)), SidebarItem::diff(DiffCategory::changed));
}

TEST_F(SidebarViewTest, SelectionGoesToTheWindowOnlyOnTheUsersChoice) {
    build();
    QSignalSpy requested(view.get(), &SidebarView::selectionRequested);
    // Setting the selection from code must move the highlight without a signal; otherwise the
    // window would get its own choice back as a request.
    view->setSelection(SidebarItem::overview());
    EXPECT_EQ(view->shownSelection(), SidebarItem::overview());
    EXPECT_EQ(requested.count(), 0);

    click(model().indexOf(SidebarItem::allURLs()));
    // ASSERT, because at(0) below needs a recorded signal.
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.at(0).at(0).value<std::optional<SidebarItem>>(), SidebarItem::allURLs());

    click(model().indexOf(SidebarItem::problem("5xx")));
    ASSERT_EQ(requested.count(), 2);
    EXPECT_EQ(requested.at(1).at(0).value<std::optional<SidebarItem>>(), SidebarItem::problem("5xx"));

    // A selection the sidebar has no row for (a slice) shows none and asks for
    // nothing.
    view->setSelection(SidebarItem::slice(tessel::store::URLStore::Filter::all()));
    EXPECT_FALSE(view->shownSelection().has_value());
    EXPECT_EQ(requested.count(), 2);

    // The settings symbol opens the sheet without touching the selection.
    view->setSelection(SidebarItem::diff(DiffCategory::added));
    QSignalSpy settings(view.get(), &SidebarView::ruleSettingsRequested);
    EXPECT_EQ(view->ruleSettingsButton()->toolTip(),
              QStringLiteral("Regeleinstellungen: Schweregrad, Ein/Aus und Schwellwerte."));
    QTest::mouseClick(view->ruleSettingsButton(), Qt::LeftButton);
    EXPECT_EQ(settings.count(), 1);
    // Still 2, the two clicks above: neither setSelection nor the settings button has added a
    // request.
    EXPECT_EQ(requested.count(), 2);
    EXPECT_EQ(view->shownSelection(), SidebarItem::diff(DiffCategory::added));

    // Disabling the selected rule removes its row; that is no choice of the
    // user's.
    view->setSelection(SidebarItem::problem("5xx"));
    // Removing the current row makes the view change its selection by itself, and that change must
    // not be reported as a request.
    rules.setSettings({{"5xx", {false, Severity::critical, std::nullopt}}});
    EXPECT_EQ(requested.count(), 2);
}

TEST_F(SidebarViewTest, ColumnWidthLimits) {
    build();
    EXPECT_EQ(view->minimumWidth(), 220);
    EXPECT_EQ(view->maximumWidth(), 340);
    // The preferred width has to lie between the two limits, 220 and 340.
    EXPECT_EQ(view->sizeHint().width(), 250);
}

}  // namespace
}  // namespace pelmora
