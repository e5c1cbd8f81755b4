// The crawl log panel offscreen: its table model under QAbstractItemModelTester, the cell
// texts and colours, the empty hint and the counts, the "Nur Probleme" filter, resizing by
// dragging the strip, and following the newest line with the throttled auto-scroll.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include <TesselNet/Clock.h>

#include <Common/LocalTimeFormat.h>
#include <Common/ToneColor.h>
#include "CrawlLogTestRecords.h"
#include <CrawlLog/CrawlLogModel.h>
#include <CrawlLog/CrawlLogPanel.h>
#include <CrawlLog/CrawlLogProblemFilter.h>
#include <CrawlLog/CrawlLogResizeStrip.h>
#include <CrawlLog/CrawlLogTableModel.h>
#include <CrawlLog/CrawlLogViewState.h>

namespace {

using namespace std::chrono_literals;
using pelmora::Binding;
using pelmora::CrawlLogModel;
using pelmora::CrawlLogPanel;
using pelmora::CrawlLogTableModel;
using pelmora::Tone;
using Column = CrawlLogTableModel::Column;
using tessel::engine::CrawlLogEntry;
using tessel::store::FetchFailure;
using pelmora::testing::logRecord;
using pelmora::testing::logRecordAddress;

// Checks what the crawl log's views make of the records in a CrawlLogModel, from single cell roles
// up to a whole panel with its filter, resize strip and scroll bar. Lines go into the log, and the
// table model, the problem filter and the panel follow its changes. The panel tests share one log,
// one stored height and one hand-driven clock through their fixture; the clock stands still unless
// a test advances it, which decides whether an auto-scroll goes through. The last test covers the
// settings that keep the panel's visibility and height.
QVariant cell(const QAbstractItemModel& model, int row, Column column, int role = Qt::DisplayRole) {
    return model.data(model.index(row, static_cast<int>(column)), role);
}

// The tone travels through the variant as an int. An invalid variant also converts to 0, so a cell
// without the role would read as whichever tone has that value.
Tone tone(const QAbstractItemModel& model, int row, Column column) {
    return static_cast<Tone>(cell(model, row, column, CrawlLogTableModel::ToneRole).toInt());
}

// ---- table model ----

TEST(CrawlLogTableModel, StaysConsistentThroughAppendsCapAndRestartUnderTheTester) {
    CrawlLogModel log;
    CrawlLogTableModel model(log);
    pelmora::CrawlLogProblemFilter filter;
    filter.setSourceModel(&model);
    filter.setProblemsOnly(true);
    // The testers check every change against the whole model; start them just below the cap.
    for (int i = 0; i < 990; ++i) log.append(logRecord(i % 3 == 0 ? 404 : 200));
    // In Fatal mode a broken row count or a wrong begin/end pair ends the whole test program at
    // the change that caused it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The filter gets its own tester because it has to translate the source's row changes into its
    // own, and dropped or added lines without a problem must not show up as changes there.
    QAbstractItemModelTester filterTester(&filter, QAbstractItemModelTester::FailureReportingMode::Fatal);

    // These 20 lines cross the cap. The first ten are only added; for each of the last ten the
    // oldest line goes as well, so ids 10 to 1009 remain.
    for (int i = 990; i < 1010; ++i) log.append(logRecord(i % 3 == 0 ? 404 : 200));
    EXPECT_EQ(model.rowCount(), 1000);
    EXPECT_EQ(cell(model, 0, Column::time, CrawlLogTableModel::EntryIDRole).toLongLong(), 10);
    EXPECT_EQ(cell(model, 999, Column::time, CrawlLogTableModel::EntryIDRole).toLongLong(), 1009);
    // Both numbers cover the kept lines only, so they must agree even after problem lines have
    // been dropped.
    EXPECT_EQ(filter.rowCount(), log.problemCount());

    log.start();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(filter.rowCount(), 0);
    log.append(logRecord(503));
    EXPECT_EQ(filter.rowCount(), 1);
}

TEST(CrawlLogTableModel, CellTextsAndColoursPerColumn) {
    CrawlLogModel log;
    CrawlLogTableModel model(log);
    // This line is both slow and large, and slowness wins. That is why its duration and problem
    // cells are orange while the size cell keeps the secondary tone despite its 5 MB.
    log.append(logRecord(200, 512, 5'000'000));
    log.append(logRecord(0, 7, 0, FetchFailure::timeout));

    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Zeit");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Grösse");
    EXPECT_EQ(model.headerData(4, Qt::Horizontal).toString(), "Adresse");

    struct CellCase {
        int row;
        Column column;
        QString text;
        Tone tone;
    };
    // The expected time comes from the application's own formatter, since the text depends on the
    // time zone of the machine running the test.
    const QString time = QString::fromStdString(pelmora::formatLocalTime(1'700'000'000));
    const CellCase cases[] = {
        {0, Column::time, time, Tone::tertiary},
        {0, Column::duration, "512 ms", Tone::orange},  // the line is slow
        {1, Column::duration, "7 ms", Tone::secondary},
        {0, Column::size, "5 MB", Tone::secondary},
        {0, Column::status, "200", Tone::secondary},
        {1, Column::status, "\u2014", Tone::red},
        {0, Column::address, logRecordAddress, Tone::primary},
        {0, Column::problem, "Langsam (512 ms)", Tone::orange},
        {1, Column::problem, "Zeitüberschreitung", Tone::red},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(cell(model, c.row, c.column).toString(), c.text);
        EXPECT_EQ(tone(model, c.row, c.column), c.tone);
        // ToneRole is the model's own role, while ForegroundRole is the one Qt's views paint with.
        // The colour must be the one toneColor gives for that tone under the current palette.
        EXPECT_EQ(cell(model, c.row, c.column, Qt::ForegroundRole).value<QColor>(),
                  pelmora::toneColor(c.tone, QGuiApplication::palette()));
    }
    // The role holds a plain int, so the flags are rebuilt before testing them. Sizes stand on the
    // right and the status on the left.
    const auto trailing = Qt::Alignment(cell(model, 0, Column::size, Qt::TextAlignmentRole).toInt());
    EXPECT_TRUE(trailing & Qt::AlignRight);
    const auto leading = Qt::Alignment(cell(model, 0, Column::status, Qt::TextAlignmentRole).toInt());
    EXPECT_TRUE(leading & Qt::AlignLeft);
    // Qt renders a tooltip that looks like markup as rich text, so the <b> in the crawled path has
    // to arrive escaped to be shown as written.
    EXPECT_TRUE(cell(model, 0, Column::address, Qt::ToolTipRole).toString().contains(QString(logRecordAddress).toHtmlEscaped()));
}

TEST(CrawlLogTableModel, AddressKeepsAnExplicitPort) {
    CrawlLogModel log;
    CrawlLogTableModel model(log);
    tessel::engine::CrawlLogEntry onPort = logRecord(200);
    onPort.host = "127.0.0.1";
    onPort.path = "/a?b=1";
    onPort.port = 18377;
    log.append(onPort);
    tessel::engine::CrawlLogEntry defaultPort = onPort;
    // Port 0 means that the address named none, so no colon and number appear. 18377 goes between
    // host and path.
    defaultPort.port = 0;
    log.append(defaultPort);
    EXPECT_EQ(cell(model, 0, Column::address).toString(), "127.0.0.1:18377/a?b=1");
    EXPECT_EQ(cell(model, 1, Column::address).toString(), "127.0.0.1/a?b=1");
}

// The engine's reasons show beside the problem class, or alone where the fetch itself was fine;
// a crawled note that looks like markup reaches the tooltip escaped.
TEST(CrawlLogTableModel, EngineNotesShowInTheProblemColumnAndItsTooltip) {
    CrawlLogModel log;
    CrawlLogTableModel model(log);
    CrawlLogEntry failed = logRecord(0, 7, 0, FetchFailure::other);
    failed.note = "Widersprüchliche Content-Length-Angaben (10 und 20)";
    log.append(failed);
    CrawlLogEntry capped = logRecord(200, 7, 100);
    capped.note = "Crawl-delay von 1000000000 s auf 60 s begrenzt";
    log.append(capped);
    CrawlLogEntry markup = logRecord(200, 7, 100);
    markup.note = "<b>fett</b>";
    log.append(markup);
    log.append(logRecord(200, 7, 100));

    // The model keeps the note as a field of its own; the label and the note are joined only when
    // the table model builds the cell text.
    EXPECT_EQ(log.at(1).note, capped.note);
    const QString otherLabel = QString::fromStdString(CrawlLogModel::Problem::other().label());
    EXPECT_EQ(cell(model, 0, Column::problem).toString(),
              otherLabel + " \u2014 Widersprüchliche Content-Length-Angaben (10 und 20)");
    EXPECT_EQ(tone(model, 0, Column::problem), Tone::red);
    // Without a problem there is no label to put in front, so the note stands alone, in the
    // secondary tone and without marking the line as a problem.
    EXPECT_EQ(cell(model, 1, Column::problem).toString(), "Crawl-delay von 1000000000 s auf 60 s begrenzt");
    EXPECT_EQ(tone(model, 1, Column::problem), Tone::secondary);
    EXPECT_FALSE(cell(model, 1, Column::problem, CrawlLogTableModel::IsProblemRole).toBool());
    const QString tip = cell(model, 2, Column::problem, Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains("&lt;b&gt;fett&lt;/b&gt;")) << tip.toStdString();
    // With neither problem nor note the cell returns an invalid variant, which Qt's views take as
    // no tooltip at all, rather than an empty text.
    EXPECT_FALSE(cell(model, 3, Column::problem, Qt::ToolTipRole).isValid());
}

TEST(CrawlLogTableModel, StatusAndProblemColours) {
    struct ToneCase {
        const char* name;
        CrawlLogEntry record;
        QString statusText;
        Tone status;
        Tone problem;
    };
    // The two columns follow separate rules. The status cell is secondary for 200 and 204, orange
    // for 302 and 404, red for 500 and 503, and primary for 0, 99 and 600, which lie outside the
    // usual classes. The problem cell goes by the problem: 302 is none and stays secondary, while
    // 600 is red although its status cell is primary. A failed fetch shows a dash in red in place
    // of its status.
    const ToneCase cases[] = {
        {"failed fetch", logRecord(0, 12, 2048, FetchFailure::connectionFailed), "\u2014", Tone::red, Tone::red},
        {"status 0 without failure", logRecord(0), "0", Tone::primary, Tone::orange},
        {"failure none counts as none", logRecord(0, 12, 2048, FetchFailure::none), "0", Tone::primary, Tone::orange},
        {"302", logRecord(302), "302", Tone::orange, Tone::secondary},
        {"404", logRecord(404), "404", Tone::orange, Tone::orange},
        {"500", logRecord(500), "500", Tone::red, Tone::red},
        {"503", logRecord(503), "503", Tone::red, Tone::red},
        {"204", logRecord(204), "204", Tone::secondary, Tone::secondary},
        {"99", logRecord(99), "99", Tone::primary, Tone::secondary},
        {"600", logRecord(600), "600", Tone::primary, Tone::red},
        {"large", logRecord(200, 0, 2'000'000), "200", Tone::secondary, Tone::orange},
    };
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log for each case keeps the record under test at row 0.
        CrawlLogModel log;
        CrawlLogTableModel model(log);
        log.append(c.record);
        EXPECT_EQ(cell(model, 0, Column::status).toString(), c.statusText);
        EXPECT_EQ(tone(model, 0, Column::status), c.status);
        EXPECT_EQ(tone(model, 0, Column::problem), c.problem);
    }
}

// ---- the panel ----

class CrawlLogPanelTest : public ::testing::Test {
protected:
    // The panel reads and writes its height through a binding over the fixture's variable, so
    // tests see in height exactly what would be stored. The log may already hold lines at this
    // point, which the tests about the first show use. Calling this again replaces the panel and
    // its spy.
    void makePanel(double storedHeight = 220) {
        height = storedHeight;
        panel = std::make_unique<CrawlLogPanel>(log, Binding<double>::over(height), clock);
        // Only the width is chosen here; the height is the one the panel has given itself from the
        // stored value.
        panel->resize(900, panel->height());
        scrolls = std::make_unique<QSignalSpy>(panel.get(), &CrawlLogPanel::autoScrolledToNewest);
    }

    // Processing events lets the layout run, without which the scroll bar has no meaningful range
    // yet.
    void show() {
        panel->show();
        QApplication::processEvents();
    }

    // Widgets are found by object name, so those names belong to what the tests rely on. A renamed
    // widget gives null here, and most callers use the result without a check.
    template <class T>
    T* child(const char* name) const {
        return panel->findChild<T*>(QString::fromLatin1(name));
    }

    QTableView* table() const { return child<QTableView>("CrawlLog.Tabelle"); }
    QScrollBar* bar() const { return table()->verticalScrollBar(); }

    // The clock does not move in here, so all lines of one batch fall on the same moment for the
    // scroll throttle. Events are processed once, after the last line.
    void appendLines(int n, std::int16_t status = 200) {
        for (int i = 0; i < n; ++i) log.append(logRecord(status));
        QApplication::processEvents();
    }

    // A mouse event on the strip at a global y; the strip's local position is irrelevant.
    void mouse(QEvent::Type type, double globalY, Qt::MouseButton button, Qt::MouseButtons buttons) {
        auto* strip = child<pelmora::CrawlLogResizeStrip>("CrawlLog.Griff");
        QMouseEvent event(type, QPointF(20, 6), QPointF(20, globalY), button, buttons, Qt::NoModifier);
        // sendEvent delivers at once, so the heights can be read right after the call without
        // running the event loop.
        QApplication::sendEvent(strip, &event);
    }

    // A positive distance moves down. Two moves are sent to show that the height follows the
    // distance from the press and not the sum of the steps: for +100 they lie 50 and 100 below the
    // press, and adding both up would take off 150.
    void drag(double by) {
        mouse(QEvent::MouseButtonPress, 500, Qt::LeftButton, Qt::LeftButton);
        // Qt reports a move with no button of its own; the held button appears only in the set of
        // pressed buttons.
        mouse(QEvent::MouseMove, 500 + by / 2, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, 500 + by, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, 500 + by, Qt::LeftButton, Qt::NoButton);
    }

    // Members are destroyed in reverse order: the spy and the panel go first, while the log and
    // the height the panel works on still exist.
    CrawlLogModel log;
    double height = 220;
    std::shared_ptr<tessel::net::ManualClock> clock = std::make_shared<tessel::net::ManualClock>();
    std::unique_ptr<CrawlLogPanel> panel;
    std::unique_ptr<QSignalSpy> scrolls;
};

TEST_F(CrawlLogPanelTest, EmptyLogShowsOnlyTheHintUntilTheFirstLine) {
    makePanel();
    show();
    auto* stack = panel->findChild<QStackedWidget*>();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->currentWidget()->objectName(), "CrawlLog.Hinweis");
    EXPECT_FALSE(table()->isVisible());
    EXPECT_FALSE(child<QCheckBox>("CrawlLog.NurProbleme")->isVisible());
    QStringList texts;
    // The full list of labels is compared, so a counter or another text left visible on the hint
    // page would show up here.
    for (const QLabel* label : stack->currentWidget()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_EQ(texts, (QStringList{"Crawl-Log", "Noch keine Zeile gecrawlt."}));

    appendLines(1);
    EXPECT_TRUE(table()->isVisible());
    // The counter uses the plural for a single line as well.
    EXPECT_EQ(child<QLabel>("CrawlLog.Zaehler")->text(), "1 Zeilen \u00B7 0 Probleme");
}

TEST_F(CrawlLogPanelTest, ProblemFilterKeepsTheCountsOfAllLines) {
    makePanel();
    show();
    appendLines(5);
    // None of the five lines is a problem, so the filtered table is empty. The hint page must stay
    // away all the same, because it stands for an empty log and not for an empty selection.
    child<QCheckBox>("CrawlLog.NurProbleme")->setChecked(true);
    QApplication::processEvents();
    EXPECT_TRUE(panel->problemsOnly());
    EXPECT_EQ(child<QLabel>("CrawlLog.Zaehler")->text(), "5 Zeilen \u00B7 0 Probleme");
    EXPECT_TRUE(table()->isVisible());
    EXPECT_TRUE(table()->horizontalHeader()->isVisible());
    EXPECT_EQ(table()->model()->rowCount(), 0);

    log.append(logRecord(404));
    // Read without processing events: the counter and the filtered rows are up to date as soon as
    // append returns.
    EXPECT_EQ(child<QLabel>("CrawlLog.Zaehler")->text(), "6 Zeilen \u00B7 1 Probleme");
    EXPECT_EQ(table()->model()->rowCount(), 1);
}

// The log keeps the newest 1,000 lines; its counter says so and counts the problems of every
// line, the dropped ones too, and starts over with a new crawl.
TEST_F(CrawlLogPanelTest, CounterSaysWhenTheLogIsCutAndCountsEveryProblem) {
    makePanel();
    show();
    // 522 and 1823 lines make 2345. The newest 1000 all have status 200, so the log itself counts
    // no problem any more while the panel still reports 522.
    for (int i = 0; i < 522; ++i) log.append(logRecord(404));
    for (int i = 0; i < 1823; ++i) log.append(logRecord(200));
    EXPECT_EQ(log.count(), 1000u);
    EXPECT_EQ(log.problemCount(), 0) << "every 404 is among the dropped lines";
    EXPECT_EQ(child<QLabel>("CrawlLog.Zaehler")->text(),
              QStringLiteral("die neuesten 1.000 von 2.345 Zeilen \u00B7 522 Probleme"));
    // A restart sets back the panel's own totals too; otherwise the next text would still speak of
    // 2.345 lines.
    log.start();
    log.append(logRecord(500));
    EXPECT_EQ(child<QLabel>("CrawlLog.Zaehler")->text(), QStringLiteral("1 Zeilen \u00B7 1 Probleme"));
    struct Case {
        std::int64_t kept, all, problems;
        const char* text;
    };
    // The wording about the newest lines appears only when more lines came than were kept: 1000 of
    // 1000 is plain, 1000 of 1001 is not. The 1234 problems are there for the dot between the
    // thousands.
    for (const Case& c : {Case{1000, 1000, 1234, "1.000 Zeilen \u00B7 1.234 Probleme"},
                          Case{1000, 1001, 0, "die neuesten 1.000 von 1.001 Zeilen \u00B7 0 Probleme"}}) {
        EXPECT_EQ(CrawlLogPanel::countText(c.kept, c.all, c.problems), QString::fromUtf8(c.text));
    }
}

TEST_F(CrawlLogPanelTest, DraggingTheStripResizesWithinLimits) {
    makePanel(220);
    show();
    EXPECT_EQ(panel->height(), 220);
    // 220 - 500 would be negative and stops at 120. The next drag starts from that 120 and would
    // reach 620, so it stops at 420; the last one takes 100 off that and ends at 320.
    drag(+500);  // downwards: shorter
    EXPECT_EQ(height, 120);
    EXPECT_EQ(panel->height(), 120);
    drag(-500);  // upwards: taller
    EXPECT_EQ(height, 420);
    EXPECT_EQ(panel->height(), 420);
    drag(+100);
    EXPECT_EQ(height, 320);

    // A click without movement changes nothing.
    mouse(QEvent::MouseButtonPress, 500, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 500, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(height, 320);
}

TEST_F(CrawlLogPanelTest, StoredHeightsOutsideTheRangeShowClampedAndStayUntilADrag) {
    // Merely showing a panel must not rewrite the stored height, so 50 appears as 120 and still
    // reads 50.
    for (const auto& [stored, shown] : {std::pair{50.0, 120}, std::pair{1000.0, 420}}) {
        makePanel(stored);
        EXPECT_EQ(panel->height(), shown);
        EXPECT_EQ(height, stored);
        drag(-1);
        // The drag starts from the stored value, not from the shown one: 50 + 1 = 51 is raised to
        // 120, whereas starting at the shown 120 would give 121. From 1000 the result is 1001, cut
        // to 420.
        EXPECT_EQ(height, std::clamp(stored + 1, 120.0, 420.0));
    }
}

TEST_F(CrawlLogPanelTest, FollowingScrollsAtMostOncePerFiftyMilliseconds) {
    makePanel();
    show();
    EXPECT_EQ(scrolls->count(), 0);  // nothing on first show
    appendLines(1);
    EXPECT_EQ(scrolls->count(), 1);

    // Counted from here, the append at 100 ms scrolls, the one at 130 ms comes only 30 ms later
    // and does not, and the one at 180 ms does again.
    clock->advance(100ms);
    appendLines(1);
    clock->advance(30ms);
    appendLines(1);
    EXPECT_EQ(scrolls->count(), 2);  // the second request was dropped
    clock->advance(50ms);
    appendLines(1);
    // Three and not four: the dropped scroll is not made up for later.
    EXPECT_EQ(scrolls->count(), 3);
}

TEST_F(CrawlLogPanelTest, ADroppedScrollDoesNotEndFollowingALongList) {
    for (int i = 0; i < 200; ++i) log.append(logRecord(200));
    makePanel();
    show();
    // The panel does not scroll on its first show, so the test goes to the end itself.
    table()->scrollToBottom();
    QApplication::processEvents();
    // If all rows fitted into the view, the maximum would be 0 and the comparisons with it below
    // would prove nothing.
    ASSERT_GT(bar()->maximum(), 0);

    appendLines(1);
    clock->advance(30ms);
    appendLines(1);  // dropped: the view is now one row short of its end
    EXPECT_EQ(scrolls->count(), 1);
    EXPECT_LT(bar()->value(), bar()->maximum());
    // The view is short of the end because the list grew, not because someone scrolled up, so
    // following has to stay on. The next scroll that goes through then covers both rows.
    EXPECT_TRUE(panel->isFollowingNewest());
    clock->advance(50ms);
    appendLines(1);
    EXPECT_EQ(scrolls->count(), 2);
    EXPECT_EQ(bar()->value(), bar()->maximum());
}

TEST_F(CrawlLogPanelTest, FirstShowOfAFilledLogDoesNotScroll) {
    for (int i = 0; i < 200; ++i) log.append(logRecord(200));
    makePanel();
    show();
    // Lines that were there before the panel do not count as new. Following is on nevertheless, so
    // the next line would scroll.
    EXPECT_EQ(scrolls->count(), 0);
    EXPECT_TRUE(panel->isFollowingNewest());
}

TEST_F(CrawlLogPanelTest, ScrollingUpStopsFollowingAndBackToTheEndResumes) {
    makePanel();
    show();
    for (int i = 0; i < 100; ++i) {
        // 60 ms lies above the 50 ms limit, so none of these scrolls is dropped and the view ends
        // at the bottom.
        clock->advance(60ms);
        appendLines(1);
    }
    // A hundred rows could not give a range above 100 if the bar counted rows, so its unit is
    // finer, and the distances of 9 and 8 below are in that unit.
    ASSERT_GT(bar()->maximum(), 100);
    EXPECT_EQ(bar()->value(), bar()->maximum());

    // The end has a tolerance of 8: at 9 the view counts as scrolled up, and new lines must
    // neither scroll it nor move its position.
    bar()->setValue(bar()->maximum() - 9);
    EXPECT_FALSE(panel->isFollowingNewest());
    const int before = scrolls->count();
    const int position = bar()->value();
    clock->advance(60ms);
    appendLines(3);
    EXPECT_EQ(scrolls->count(), before);
    EXPECT_EQ(bar()->value(), position);

    clock->advance(60ms);
    bar()->setValue(bar()->maximum() - 8);
    EXPECT_TRUE(panel->isFollowingNewest());
    // Coming back within the tolerance scrolls at once, without waiting for another line, and
    // closes the remaining gap of 8.
    EXPECT_EQ(scrolls->count(), before + 1);
    EXPECT_EQ(bar()->value(), bar()->maximum());
}

TEST_F(CrawlLogPanelTest, AFullFilteredLogKeepsAFollowingViewAtItsEnd) {
    // At the cap the number of kept lines no longer changes, but new problem lines still
    // lengthen the filtered list; the newest line's id is the trigger then.
    for (int i = 0; i < 1000; ++i) log.append(logRecord(i % 2 ? 200 : 404));
    makePanel();
    show();
    child<QCheckBox>("CrawlLog.NurProbleme")->setChecked(true);
    QApplication::processEvents();
    table()->scrollToBottom();
    QApplication::processEvents();
    ASSERT_TRUE(panel->isFollowingNewest());

    // Each step drops the oldest line and adds a problem line. Every second dropped line is a 404,
    // so the filtered list loses 10 rows, gains 20 and grows from 500 to 510.
    for (int i = 0; i < 20; ++i) {
        clock->advance(60ms);
        appendLines(1, 500);
    }
    EXPECT_EQ(log.count(), 1000u);
    EXPECT_EQ(bar()->value(), bar()->maximum());
    // The last visible row must be the newest line: 1000 lines before and 20 more give 1019 as the
    // highest id.
    EXPECT_EQ(cell(*table()->model(), table()->model()->rowCount() - 1, Column::time, CrawlLogTableModel::EntryIDRole)
                  .toLongLong(),
              1019);
}

TEST_F(CrawlLogPanelTest, AFullUnfilteredLogStaysAtItsEndWhileFollowing) {
    for (int i = 0; i < 1000; ++i) log.append(logRecord(200));
    makePanel();
    show();
    table()->scrollToBottom();
    QApplication::processEvents();
    // Each append takes one row away at the top and adds one at the bottom, so the row count stays
    // at 1000 while the content moves on.
    for (int i = 0; i < 20; ++i) {
        clock->advance(60ms);
        appendLines(1);
    }
    EXPECT_EQ(bar()->value(), bar()->maximum());
    EXPECT_TRUE(panel->isFollowingNewest());
}

// ---- view state ----

TEST(CrawlLogViewState, DefaultsAndPersistedValues) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A file in a temporary folder keeps the test away from the settings of the user running it.
    QSettings settings(dir.filePath("view.ini"), QSettings::IniFormat);
    pelmora::CrawlLogViewState state(settings);
    EXPECT_TRUE(state.visible());
    EXPECT_EQ(state.height(), 220);

    state.setVisible(false);
    Binding<double> binding = state.heightBinding();
    binding.set(1000);  // stored as written; the panel clamps what it shows
    settings.sync();

    // A second settings object and a second state over the same file must find both values, so
    // they cannot come from members of the first state.
    QSettings reread(dir.filePath("view.ini"), QSettings::IniFormat);
    pelmora::CrawlLogViewState again(reread);
    EXPECT_FALSE(again.visible());
    EXPECT_EQ(again.height(), 1000);
    EXPECT_EQ(reread.value("org.pelmora.CrawlLog.height").toDouble(), 1000);

    reread.setValue("org.pelmora.CrawlLog.height", "hoch");
    // A text that is no number falls back to the default height. The state was created before this
    // value was written, so height() reads the settings at each call and keeps no copy.
    EXPECT_EQ(again.height(), 220);
}

}  // namespace
