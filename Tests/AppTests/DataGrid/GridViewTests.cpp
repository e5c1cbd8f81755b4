// The grid pane: selection title, slice reset, search box (edits, Return, Escape, clear
// button, Ctrl+F), sort reset, and the status bar (German row count whatever the locale, busy
// text, last operation, sort description); a table made again is bound to the presenter and
// shows the current sort.
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "TesselCoreTests/ProcessLocale.h"
#include "AppTestSupport.h"
#include <DataGrid/GridPresenter.h>
#include <DataGrid/GridView.h>
#include <DataGrid/SortableHeaderView.h>
#include "GridTableFixture.h"
#include <ProblemRules/ProblemRuleStore.h>
#include "SettingsTestSupport.h"

using pelmora::GridPaneActions;
using pelmora::GridPaneState;
using pelmora::GridPresenter;
using pelmora::GridView;
using pelmora::ProblemRule;
using pelmora::ProblemRuleStore;
using pelmora::SidebarItem;
using pelmora::URLTableController;
using pelmora::testing::GridTableFixture;
using pelmora::testing::logical;
using Column = URLTableController::Column;
using Filter = tessel::store::URLStore::Filter;
using Sort = tessel::store::URLStore::SortColumn;

namespace {

// Restores the German default locale the test binary runs under.
class DefaultLocale {
public:
    // The default locale is global to the process. The destructor sets German and not the previous
    // value, so these guards must not be nested: an inner one would end the outer one's locale
    // early.
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
};

// Members are built in declaration order: the dialogs before the rule store that uses them, then
// the presenter, then the pane that refers to both. The lists and counters below the pane do not
// exist yet when actions() runs. That works because the lambdas capture only this and touch the
// members when called.
struct PaneFixture : GridTableFixture {
    PaneFixture() : presenter(controller), pane(controller, presenter, &rules, actions(), layoutStore()) {
        // The user's own threshold for slow pages (not persisted).
        rules.setSettings({{"slow", {true, ProblemRule::Severity::warning, 1200}}});
    }

    // Each action just records its call. Nothing is fed back into the pane, so a test plays the
    // model itself by calling setState.
    GridPaneActions actions() {
        GridPaneActions a;
        a.select = [this](std::optional<SidebarItem> item) { selections.push_back(item); };
        a.searchTextChanged = [this](const QString& text) { searches.push_back(text); };
        a.runSearchNow = [this] { ++searchesNow; };
        a.clearSort = [this] { ++sortClears; };
        return a;
    }

    template <typename T>
    T* child(const char* name) const {
        // findChild returns null when the name or the type does not match, and callers use the
        // result at once. The object names are therefore a contract between the pane and these
        // tests.
        return pane.findChild<T*>(QString::fromLatin1(name));
    }
    QString text(const char* label) const { return child<QLabel>(label)->text(); }
    // isHidden looks at the widget's own state. isVisible would be false for children of a pane
    // that has not been shown, and several tests here never show it.
    bool shown(const char* name) const { return !pane.findChild<QWidget*>(QString::fromLatin1(name))->isHidden(); }

    pelmora::testing::ScriptedDialogs dialogs;
    ProblemRuleStore rules{dialogs};
    GridPresenter presenter;
    GridView pane;
    std::vector<std::optional<SidebarItem>> selections;
    std::vector<QString> searches;
    int searchesNow = 0;
    int sortClears = 0;
};

TEST(GridView, RowCountIsGroupedTheGermanWayUnderAnyLocale) {
    struct Case {
        const char* name;
        QLocale locale;
        const char* process;
    };
    // Two separate settings are varied, Qt's default locale and the locale of the C runtime,
    // because number formatting could pick up either of them.
    const std::vector<Case> cases{
        {"C", QLocale::c(), "C"},
        {"English", QLocale(QLocale::English, QLocale::UnitedStates), "C"},
        {"German", QLocale(QLocale::German, QLocale::Germany), "de_DE.UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both guards are declared before the fixture, so the pane is built, used and destroyed
        // under the locale being tested.
        DefaultLocale locale(c.locale);
        tessel::testing::ProcessLocale process(c.process);
        PaneFixture f;
        GridPaneState state;
        state.rowCount = 1'000'000;
        f.pane.setState(state);
        EXPECT_EQ(f.text("rowCount"), QStringLiteral("1.000.000 Zeilen"));
        // Zero must still be written out as a count and not leave the label empty.
        state.rowCount = 0;
        f.pane.setState(state);
        EXPECT_EQ(f.text("rowCount"), QStringLiteral("0 Zeilen"));
    }
}

TEST(GridView, StatusBarShowsTheRunningOperationInsteadOfTheCount) {
    PaneFixture f;
    GridPaneState state;
    state.rowCount = 1'000'000;
    state.lastOperation = QStringLiteral("Sortiert in 12 ms");
    f.pane.setState(state);
    EXPECT_TRUE(f.shown("rowCount"));
    EXPECT_TRUE(f.shown("operationDot"));
    EXPECT_EQ(f.text("operationDot"), QStringLiteral("·"));
    EXPECT_EQ(f.text("lastOperation"), QStringLiteral("Sortiert in 12 ms"));
    EXPECT_FALSE(f.shown("busyIndicator"));
    EXPECT_FALSE(f.shown("busyText"));

    // The row count and the last operation stay set in the state, so this shows that the busy text
    // takes precedence and hides count, dot and last operation together.
    state.busy = QStringLiteral("Filter: <b>https://example.org/</b>");
    f.pane.setState(state);
    EXPECT_TRUE(f.shown("busyIndicator"));
    EXPECT_TRUE(f.shown("busyText"));
    EXPECT_EQ(f.text("busyText"), QStringLiteral("Filter: <b>https://example.org/</b>"));
    // With automatic format detection the label would render the tags in the text as bold. Plain
    // text keeps them as typed, which matters for content that comes from crawled pages or user
    // input.
    EXPECT_EQ(f.child<QLabel>("busyText")->textFormat(), Qt::PlainText);
    EXPECT_FALSE(f.shown("rowCount"));
    EXPECT_FALSE(f.shown("operationDot"));
    EXPECT_FALSE(f.shown("lastOperation"));
    EXPECT_EQ(f.child<QProgressBar>("busyIndicator")->maximum(), 0);  // indeterminate

    state.busy.reset();
    // Ending the operation brings the count back. With no last operation to show, the dot stays
    // hidden too, since it only separates the two texts.
    state.lastOperation.clear();
    f.pane.setState(state);
    EXPECT_TRUE(f.shown("rowCount"));
    EXPECT_FALSE(f.shown("operationDot"));
    EXPECT_FALSE(f.shown("lastOperation"));
    EXPECT_EQ(f.child<QLabel>("lastOperation")->textFormat(), Qt::PlainText);
}

TEST(GridView, SortDescriptionAndSortResetFollowTheSort) {
    PaneFixture f;
    // Checked before the first setState, so an unsorted pane starts out without the description
    // and the button.
    EXPECT_FALSE(f.shown("sortDescription"));
    EXPECT_FALSE(f.shown("clearSort"));

    GridPaneState state;
    state.sortColumn = Sort::status;
    state.sortAscending = false;
    f.pane.setState(state);
    EXPECT_EQ(f.text("sortDescription"), QStringLiteral("Sortiert nach Status absteigend"));
    EXPECT_TRUE(f.shown("clearSort"));
    EXPECT_EQ(f.child<QPushButton>("clearSort")->text(), QStringLiteral("Sortierung aufheben"));
    f.child<QPushButton>("clearSort")->click();
    // The click reaches the model as one call. The state here is not changed in response, so the
    // next setState goes straight from one sorted column to another.
    EXPECT_EQ(f.sortClears, 1);

    state.sortColumn = Sort::wordCount;
    state.sortAscending = true;
    f.pane.setState(state);
    EXPECT_EQ(f.text("sortDescription"), QStringLiteral("Sortiert nach Wörter aufsteigend"));
}

TEST(GridView, SelectionTitleAndSliceReset) {
    const SidebarItem slice = SidebarItem::slice(Filter::clientErrors());
    struct Case {
        const char* name;
        std::optional<SidebarItem> selection;
        const char* title;
        bool reset;
    };
    const std::vector<Case> cases{
        {"no selection", std::nullopt, "Alle URLs", false},
        {"the overview", SidebarItem::overview(), "Alle URLs", false},
        {"all URLs", SidebarItem::allURLs(), "Alle URLs", false},
        {"a slice", slice, "4xx-Fehler", true},
        {"a rule at the user's threshold", SidebarItem::problem("slow"), "Langsame Seiten (> 1200 ms)", false},
        {"a rule not in the catalogue", SidebarItem::problem("gone"), "Alle URLs", false},
    };
    // One pane goes through the cases in order, so each state has to replace the one before. The
    // rule after the slice must hide the reset button again, and the unknown rule must not keep
    // the title of the slow pages.
    PaneFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridPaneState state;
        state.selection = c.selection;
        // For the slow rule the title takes its number from the fixture's rule settings, 1200, and
        // not from the catalogue's default of 300.
        f.pane.setState(state);
        EXPECT_EQ(f.text("selectionTitle"), QString::fromUtf8(c.title));
        EXPECT_EQ(f.shown("sliceReset"), c.reset);
    }
    // Without a rule store the catalogue's default threshold counts.
    EXPECT_EQ(GridView::selectionTitle(SidebarItem::problem("slow"), nullptr),
              QStringLiteral("Langsame Seiten (> 300 ms)"));

    GridPaneState state;
    state.selection = slice;
    f.pane.setState(state);
    auto* reset = f.child<QToolButton>("sliceReset");
    EXPECT_EQ(reset->toolTip(), QStringLiteral("Ausschnitt aufheben und alle URLs zeigen"));
    reset->click();
    ASSERT_EQ(f.selections.size(), 1u);
    // The reset asks for the item for all URLs and not for an empty selection, although both have
    // the same title.
    EXPECT_EQ(f.selections[0], SidebarItem::allURLs());
    // The model answers with the new selection.
    state.selection = SidebarItem::allURLs();
    f.pane.setState(state);
    EXPECT_EQ(f.text("selectionTitle"), QStringLiteral("Alle URLs"));
    EXPECT_FALSE(f.shown("sliceReset"));
}

TEST(GridView, SearchFieldEditsReturnEscapeAndClearButton) {
    PaneFixture f;
    GridTableFixture::show(f.pane);
    auto* field = f.child<QLineEdit>("searchField");
    auto* clear = f.child<QToolButton>("searchClear");
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Pfad oder Titel durchsuchen"));
    EXPECT_EQ(clear->toolTip(), QStringLiteral("Suche zurücksetzen"));
    EXPECT_TRUE(clear->isHidden());

    // Escape with nothing typed does nothing.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(f.searches.empty());

    QTest::keyClicks(field, QStringLiteral("ab"));
    // Typing reports the full text after each key, not the single character, so two keys give two
    // entries.
    EXPECT_EQ(f.searches, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("ab")}));
    EXPECT_FALSE(clear->isHidden());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(f.searchesNow, 1);

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(f.searches.back(), QString());
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(clear->isHidden());
    // The field is empty now, so a second Escape must not add another empty search. The count is
    // taken after the first one to show that.
    const auto count = f.searches.size();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(f.searches.size(), count);

    QTest::keyClicks(field, QStringLiteral("x"));
    // The button takes the same path as Escape: the field is emptied and the empty text is
    // reported.
    clear->click();
    EXPECT_EQ(f.searches.back(), QString());
    EXPECT_TRUE(field->text().isEmpty());

    // A search text the model pushes is shown but is no new request.
    GridPaneState state;
    state.searchText = QStringLiteral("/blog");
    const auto before = f.searches.size();
    // Setting the text from the state must not run the search action. Otherwise each push from the
    // model would come back to it as a user edit.
    f.pane.setState(state);
    EXPECT_EQ(field->text(), QStringLiteral("/blog"));
    EXPECT_FALSE(clear->isHidden());
    EXPECT_EQ(f.searches.size(), before);
}

TEST(GridView, CtrlFMovesTheFocusIntoTheSearchField) {
    PaneFixture f;
    GridTableFixture::show(f.pane);
    f.pane.activateWindow();
    // A widget gets keyboard focus only in an active window, so the activation has to be complete
    // before the focus checks mean anything.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.pane));
    // The focus is first put on the table, so that finding it in the search field later shows a
    // real move. The shortcut is also pressed there, which means it must work from outside the
    // field.
    f.pane.table()->setFocus();
    ASSERT_TRUE(pelmora::testing::waitUntil([&] { return f.pane.table()->hasFocus(); }, 5000));

    QTest::keyClick(f.pane.table(), Qt::Key_F, Qt::ControlModifier);
    auto* field = f.child<QLineEdit>("searchField");
    EXPECT_TRUE(pelmora::testing::waitUntil([&] { return field->hasFocus(); }, 5000));
    EXPECT_EQ(f.child<QAction>("findAction")->text(), QStringLiteral("Suchen"));
}

TEST(GridView, ANewTableIsAttachedAndShowsTheCurrentSort) {
    PaneFixture f;
    // The pane has already bound its first table to the presenter during construction.
    EXPECT_EQ(f.presenter.tableView(), f.pane.table());
    GridPaneState state;
    state.sortColumn = Sort::status;
    state.sortAscending = false;
    f.pane.setState(state);

    // The sort is set before the table is replaced and no setState follows, so the pane must pass
    // its current sort on to the new header by itself.
    f.pane.recreateTable();
    // The table is fetched again because a pointer taken before recreateTable may refer to a table
    // that no longer exists.
    auto* table = f.pane.table();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(f.presenter.tableView(), table);
    ASSERT_NE(qobject_cast<pelmora::SortableHeaderView*>(table->horizontalHeader()), nullptr);
    EXPECT_TRUE(table->horizontalHeader()->isSortIndicatorShown());
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), logical(Column::status));
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(table->highlightedColumn(), logical(Column::status));
    EXPECT_EQ(table->parentWidget(), &f.pane);
}

}  // namespace
