// The list sheet offscreen, driving a real coordinator against a loopback server: the input's
// line count and start button, failures and skipped lines, the running view and its cancel,
// closing and reopening during a run, the report's row limit, the way back from a report, the
// file chooser and the export button.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TesselNetTests/Support.h"
#include "AppTestSupport.h"
#include <Export/ExportCoordinator.h>
#include <ListMode/ListCrawlCoordinator.h>
#include <ListMode/ListCrawlView.h>
#include "SettingsTestSupport.h"

namespace pelmora {
namespace {

using Phase = ListCrawlCoordinator::Phase;
using pelmora::testing::ScriptedDialogs;
using pelmora::testing::waitUntil;
using tessel::engine::Verification;

// Gives each test a server with one page that answers at once and one that hangs until TearDown.
// The coordinator belongs to the fixture and not to a view, so a run can outlive the sheet that
// started it and several sheets can show the same run.
class ListCrawlViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& http = server_.server();
        http.Get("/seite", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body>ok</body></html>", "text/html");
        });
        http.Get("/langsam", [this](const httplib::Request&, httplib::Response& res) {
            // Counted before the wait, so a test can tell that the request has arrived while it is
            // still unanswered.
            ++slowRequests_;
            std::unique_lock lock(mutex_);
            // The predicate covers spurious wake-ups and a release that came before this handler
            // began to wait.
            released_.wait(lock, [this] { return release_; });
            res.set_content("<html><body>spät</body></html>", "text/html");
        });
        server_.start();
    }
    // Frees a handler still hanging in `/langsam` before the fixture's members are destroyed;
    // otherwise it would wait for ever.
    void TearDown() override {
        {
            // The flag changes under the mutex, so a handler cannot miss the notification between
            // testing the flag and going to sleep.
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
    }

    std::string url(const std::string& path) const { return server_.url(path).absoluteString(); }

    // The callback only records the summary, so a click on the export button can be checked
    // without a file being written. The view refers back to this fixture and must not outlive it.
    std::unique_ptr<ListCrawlView> makeView() {
        return std::make_unique<ListCrawlView>(
            coordinator_, dialogs_, [this](const Verification::Summary& summary) { exported_.push_back(summary); });
    }

    // Gives null for an unknown name, and the callers dereference the result at once; the names
    // must match the view's object names exactly.
    static QPushButton* button(ListCrawlView& view, const char* name) {
        return view.findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // A missing label yields a marker text, so the comparison fails with a readable message
    // instead of a crash.
    static QString label(ListCrawlView& view, const char* name) {
        const auto* found = view.findChild<QLabel*>(QString::fromLatin1(name));
        return found != nullptr ? found->text() : QStringLiteral("<fehlt>");
    }
    static QString page(ListCrawlView& view) { return view.findChild<QStackedWidget*>()->currentWidget()->objectName(); }
    // The footer's shown buttons, left to right.
    static std::vector<QString> footer(ListCrawlView& view) {
        std::vector<QString> shown;
        // The order of this list is the order of the result. Each of the five buttons must exist
        // in every state of the view, since each is dereferenced even when hidden.
        for (const char* name : {"exportieren", "neueListe", "schliessen", "crawlen", "erneutVersuchen"}) {
            // The sheet is never shown on a screen, so `isVisible()` would be false for every
            // button. `isHidden()` tells only whether the button itself was hidden.
            if (!button(view, name)->isHidden()) shown.push_back(button(view, name)->text());
        }
        return shown;
    }
    // A finished list of `count` lines naming the same page (one fetch, `count` results).
    void runRepeated(int count) {
        std::string list;
        for (int i = 0; i < count; ++i) list += url("/seite") + "\n";
        coordinator_.start(list);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(waitUntil([&] { return !coordinator_.isRunning(); }));
        ASSERT_EQ(coordinator_.phase(), Phase::done()) << coordinator_.phase().text;
    }

    tessel::net::test::LoopbackServer server_;
    // Written by the server's handlers and read by the test's thread, hence atomic.
    std::atomic<int> slowRequests_{0};
    std::mutex mutex_;
    std::condition_variable released_;
    // Guarded by `mutex_`; once true it stays true for the rest of the test.
    bool release_ = false;
    // Declared after the server, so it is destroyed first, while the server still stands.
    ListCrawlCoordinator coordinator_;
    ScriptedDialogs dialogs_;
    std::vector<Verification::Summary> exported_;
};

TEST_F(ListCrawlViewTest, InputCountsLinesAndEnablesCrawlOnlyForText) {
    auto view = makeView();
    EXPECT_EQ(view->size(), QSize(640, 520));
    EXPECT_EQ(page(*view), "eingabe");
    EXPECT_EQ(footer(*view), (std::vector<QString>{"Schliessen", "Crawlen"}));
    EXPECT_FALSE(view->findChild<QPlainTextEdit*>()->placeholderText().isEmpty());
    EXPECT_EQ(label(*view, "zeilenzahl"), "0 Zeile(n)");
    EXPECT_FALSE(button(*view, "crawlen")->isEnabled());

    struct Case {
        QString text;
        int lines;
        bool enabled;
    };
    // Empty lines do not count, lines of blanks do: the first text splits into one space, one tab
    // and two spaces, which makes 3. The button asks only for some character that is not blank, so
    // even a list without a valid address enables it; validity is judged once the crawl is
    // started.
    const std::vector<Case> cases{
        {" \n\t\r\n  ", 3, false},  // lines of blanks count, but there is nothing to crawl
        {"\n\n", 0, false},
        {"a\r\nb\r\n", 2, true},    // CR LF once
        {"a\rb\n\nc", 3, true},
        {"# kommentar\nkaputt", 2, true},
    };
    // One view goes through all the cases, so each text must also undo the count and the button
    // state of the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The counting function is checked on its own beside the label, so a failure tells which
        // of the two is wrong.
        EXPECT_EQ(ListCrawlView::lineCount(c.text), c.lines);
        view->setListText(c.text);
        EXPECT_EQ(label(*view, "zeilenzahl"), QString::number(c.lines) + " Zeile(n)");
        EXPECT_EQ(button(*view, "crawlen")->isEnabled(), c.enabled);
    }
}

TEST_F(ListCrawlViewTest, ListWithoutValidLineShowsFailureSkippedLinesAndRetry) {
    auto view = makeView();
    view->setListText("kaputt\nftp://x/y\n");
    // Neither line gives an entry, so no run begins and the failure is already there when the
    // click returns; nothing has to be waited for.
    button(*view, "crawlen")->click();
    EXPECT_EQ(page(*view), "eingabe");
    // `isVisibleTo` tells whether the label would be seen if the sheet were shown, which it never
    // is here.
    EXPECT_TRUE(view->findChild<QLabel*>("fehlermeldung")->isVisibleTo(view.get()));
    EXPECT_EQ(label(*view, "fehlermeldung"), "Keine gültige URL in der Liste gefunden.");
    EXPECT_TRUE(view->findChild<QLabel*>("uebersprungen")->isVisibleTo(view.get()));
    EXPECT_EQ(label(*view, "uebersprungen"), "2 Zeile(n) übersprungen — keine gültige URL.");
    // The retry button takes the place of the crawl button; the two are not shown together.
    EXPECT_EQ(footer(*view), (std::vector<QString>{"Schliessen", "Erneut versuchen"}));
    // The text must survive the failure so that the user can correct it.
    EXPECT_EQ(view->listText(), "kaputt\nftp://x/y\n");
}

TEST_F(ListCrawlViewTest, CancelReturnsToTheInputWithTheTextAndReopeningShowsTheRun) {
    auto view = makeView();
    // The second line is invalid on purpose: the run starts all the same and has one skipped line
    // to report after the cancel.
    const QString list = QString::fromStdString(url("/langsam") + "\nkaputt\n");
    view->setListText(list);
    button(*view, "crawlen")->click();
    EXPECT_EQ(page(*view), "laeuft");
    EXPECT_EQ(footer(*view), std::vector<QString>{"Schliessen"});
    // Only the valid address counts towards the total, hence 1 for a list of two lines.
    EXPECT_EQ(label(*view, "statuszeile"), "Starte · 0 von 1");
    // Without this wait the sheet could be closed and the run cancelled before any request was
    // under way.
    ASSERT_TRUE(waitUntil([&] { return slowRequests_.load() >= 1; }));

    // Closing the sheet stops nothing; a new sheet shows the same run.
    view->reject();
    view.reset();
    EXPECT_TRUE(coordinator_.isRunning());
    view = makeView();
    EXPECT_EQ(page(*view), "laeuft");
    // The text belongs to the sheet that was closed; a new sheet gets the run's state from the
    // coordinator but not the list.
    EXPECT_TRUE(view->listText().isEmpty());
    // Set while the running page is in front, to show that the cancel brings back the new sheet's
    // own text.
    view->setListText(list);

    view->findChild<QPushButton*>("abbrechen")->click();
    // The phase is idle as soon as the click returns, although the server's handler goes on
    // hanging until TearDown.
    EXPECT_EQ(coordinator_.phase(), Phase::idle());
    EXPECT_EQ(page(*view), "eingabe");
    EXPECT_EQ(view->listText(), list);
    EXPECT_EQ(footer(*view), (std::vector<QString>{"Schliessen", "Crawlen"}));
    // The skipped line is noted in the input, not as a failure.
    EXPECT_FALSE(view->findChild<QLabel*>("fehlermeldung")->isVisibleTo(view.get()));
    EXPECT_EQ(label(*view, "uebersprungen"), "1 Zeile(n) übersprungen — keine gültige URL.");
}

TEST_F(ListCrawlViewTest, ReportShowsAtMost500RowsThenNamesTheRest) {
    auto view = makeView();
    // One line more than the row limit. The run is started directly on the coordinator, so the
    // open view has to follow a run that its own button did not start.
    runRepeated(501);
    EXPECT_EQ(page(*view), "bericht");
    EXPECT_EQ(view->findChildren<QWidget*>("ergebnisZeile").size(), 500);
    // 501 results less the 500 rows shown leave 1.
    EXPECT_EQ(label(*view, "weitere"), "… und 1 weitere. Vollständig als CSV exportierbar.");
    // The sentence counts all the results, not just the rows on display.
    EXPECT_EQ(label(*view, "zusammenfassung"),
              "501 von 501 alten URLs leiten korrekt weiter, 0 liefern 404, 0 laufen in Ketten.");
    // Tiles in their order, counts grouped the German way.
    std::vector<QString> tiles;
    for (const QLabel* title : view->findChildren<QLabel*>("kachelTitel")) tiles.push_back(title->text());
    EXPECT_EQ(tiles, (std::vector<QString>{"Korrekt", "404", "Ketten", "Falsches Ziel", "Nicht abgerufen"}));
    EXPECT_EQ(view->findChildren<QLabel*>("kachelZahl").front()->text(), "501");
    // The lines were bare addresses, so the report notes the implicit targets.
    EXPECT_NE(view->findChild<QLabel*>("hinweisOhneZiel"), nullptr);
    EXPECT_EQ(footer(*view), (std::vector<QString>{"Als CSV exportieren…", "Neue Liste", "Schliessen"}));

    button(*view, "exportieren")->click();
    ASSERT_EQ(exported_.size(), 1u);
    // The callback receives the complete summary, not one cut down to the rows shown.
    EXPECT_EQ(exported_.front(), *coordinator_.summary());

    // A second run in the same sheet, exactly at the limit. The count must be 500 again, not 1000,
    // so the first report's rows have to be gone, and the label for the rest must not exist at all
    // rather than be hidden.
    runRepeated(500);
    EXPECT_EQ(view->findChildren<QWidget*>("ergebnisZeile").size(), 500);
    EXPECT_EQ(view->findChild<QLabel*>("weitere"), nullptr);
}

TEST_F(ListCrawlViewTest, FromAReportTheWayBackReachesTheInput) {
    auto view = makeView();
    // The line names its own address as the target. The page answers without a redirect, so this
    // counts as correct with 0 hops.
    const QString list = QString::fromStdString(url("/seite") + " -> " + url("/seite") + "\n");
    view->setListText(list);
    button(*view, "crawlen")->click();
    ASSERT_TRUE(waitUntil([&] { return page(*view) == "bericht"; }));
    // Every line named its target: no note on implicit targets; a fetched row shows its status.
    EXPECT_EQ(view->findChild<QLabel*>("hinweisOhneZiel"), nullptr);
    EXPECT_EQ(label(*view, "status"), "200");
    EXPECT_EQ(label(*view, "befund"), "Korrekt");

    // Through the window's export coordinator: its current table format decides the file.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ScriptedDialogs saveDialogs;
    ExportCoordinator exports(saveDialogs);
    exports.setFormat(tessel::exporting::TableFormat::tsv);
    // Queued before the click, because the save dialog takes its answer from this list.
    saveDialogs.answers.push_back(folder.filePath("ampel.tsv"));
    // A second sheet on the finished run offers the export straight away. Its callback holds
    // `exports` by reference, so `exports` has to be declared before it.
    ListCrawlView exporting(coordinator_, dialogs_,
                            [&exports](const Verification::Summary& summary) { exports.exportVerification(summary); });
    button(exporting, "exportieren")->click();
    ASSERT_EQ(saveDialogs.asked.size(), 1u);
    // The ending of the proposed name follows the table format set above.
    EXPECT_EQ(saveDialogs.asked[0].proposedName, "ampel-report.tsv");
    QFile written(folder.filePath("ampel.tsv"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // One header and one row, split by tabs, each ended by CR LF, the last one too.
    EXPECT_EQ(written.readAll().toStdString(), "Alte URL\tErwartetes Ziel\tBefund\tHops\tStatus\r\n" + url("/seite") +
                                                   "\t" + url("/seite") + "\tKorrekt\t0\t200\r\n");

    // Back in the first sheet, which kept its text while the report was shown.
    button(*view, "neueListe")->click();
    EXPECT_EQ(page(*view), "eingabe");
    EXPECT_EQ(view->listText(), list);
    EXPECT_EQ(footer(*view), (std::vector<QString>{"Schliessen", "Crawlen"}));
}

TEST_F(ListCrawlViewTest, ChosenFileIsReadOffTheWindowAndReplacesTheTextOrSaysWhyNot) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The file is closed when the lambda returns, so its bytes are on disk before a test case
    // chooses it.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(folder.filePath(QString::fromUtf8(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString good = write("umzug.csv", "https://alt.example/ü,https://neu.example/\r\nhttps://alt.example/2\r\n");
    // A lone byte FC is ü in Latin-1 but can never occur in valid UTF-8.
    const QString latin1 = write("latin1.txt", "https://alt.example/\xFC\n");
    // A single byte over the limit, the smallest size that must be refused.
    const QString huge = write("gross.txt", QByteArray(ListCrawlInput::maxFileBytes + 1, 'a'));
    const QString missing = folder.filePath("fehlt.txt");

    auto view = makeView();
    // A known text, so each refusal can show that it left the editor alone.
    view->setListText("vorher");
    const auto choose = [&](std::optional<QString> answer) {
        // Each choice replaces the queue with a single answer, so nothing is left over for the
        // next one.
        dialogs_.answers = {std::move(answer)};
        view->findChild<QPushButton*>("dateiWaehlen")->click();
    };
    const auto problem = [&] { return view->findChild<QLabel*>("dateiproblem"); };

    choose(std::nullopt);  // cancelled: nothing happens
    EXPECT_FALSE(problem()->isVisibleTo(view.get()));

    const struct {
        const char* name;
        QString path;
        QString text;
    } refused[] = {
        {"not UTF-8", latin1, "Die Datei ist kein UTF-8-Text und wird nicht geladen. Bitte als UTF-8 speichern und erneut wählen."},
        {"over the limit", huge, "Die Datei ist größer als 16 MB und wird nicht geladen. Bitte die Liste in kleinere Dateien teilen."},
        {"missing", missing, "Die Datei lässt sich nicht lesen: No such file or directory"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        choose(c.path);
        // The file is read off the window, and the label starts with "Lese " meanwhile. The wait
        // relies on the click having already replaced the message of the case before.
        ASSERT_TRUE(testing::waitUntil([&] { return !problem()->text().startsWith(QStringLiteral("Lese ")); }));
        EXPECT_EQ(problem()->text(), c.text);
        EXPECT_TRUE(problem()->isVisibleTo(view.get()));
        EXPECT_EQ(view->listText(), "vorher");
        EXPECT_FALSE(view->fileName().has_value());
        EXPECT_FALSE(view->findChild<QLabel*>("dateiname")->isVisibleTo(view.get()));
    }

    choose(good);
    // The file name is set only for a file that was accepted, so it marks the end of a successful
    // load.
    ASSERT_TRUE(testing::waitUntil([&] { return view->fileName().has_value(); }));
    EXPECT_TRUE(view->listText().startsWith(QStringLiteral("https://alt.example/ü,")));
    EXPECT_EQ(view->fileName(), QStringLiteral("umzug.csv"));
    EXPECT_EQ(label(*view, "dateiname"), "umzug.csv");
    // The file's CR LF breaks count once each, and the last one opens no third line.
    EXPECT_EQ(label(*view, "zeilenzahl"), "2 Zeile(n)");
    EXPECT_FALSE(problem()->isVisibleTo(view.get()));

    // The loaded list is the editor's own: its font, typing counted, a second file replacing it.
    auto* editor = view->findChild<QPlainTextEdit*>();
    EXPECT_EQ(editor->document()->defaultFont(), editor->font());
    // As the document's parent the editor owns it and deletes it along with itself.
    EXPECT_EQ(editor->document()->parent(), editor);
    // The loaded text ends in a line break, so typing at the end adds a line of its own and the
    // count goes from 2 to 3. A count still tied to a former document would miss this edit.
    editor->moveCursor(QTextCursor::End);
    editor->insertPlainText(QStringLiteral("https://alt.example/3\n"));
    EXPECT_EQ(label(*view, "zeilenzahl"), "3 Zeile(n)");
    const QString other = write("zweite.txt", "https://alt.example/a\n");
    choose(other);
    ASSERT_TRUE(testing::waitUntil([&] { return view->fileName() == QStringLiteral("zweite.txt"); }));
    EXPECT_EQ(view->listText(), "https://alt.example/a\n");
    EXPECT_EQ(label(*view, "zeilenzahl"), "1 Zeile(n)");
    // One cancelled choice, three refused files and two loaded ones make six dialogs.
    ASSERT_EQ(dialogs_.asked.size(), 6u);
    EXPECT_EQ(dialogs_.asked.front().kind, "open");
}

}  // namespace
}  // namespace pelmora
