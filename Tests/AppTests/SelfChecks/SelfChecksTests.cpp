// The self-check modes run in this process: the journal check against a temporary journal root
// (healthy, and with the root blocked by a file), the comparison check against a temporary
// folder of its own (healthy, and below a file), the window check against real offscreen
// windows (the main window, and a window without a minimum size), the notification check
// without a bus, without an application id and against a fake server over a peer connection,
// and the table benchmark's final text and report file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusServer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include <DataGrid/ScrollBenchmark.h>
#include <CrawlSources/JournalStore.h>
#include <Window/MainWindowView.h>
#include <SelfChecks/DiffCheck.h>
#include <SelfChecks/JournalCheck.h>
#include <System/ScriptingBridge.h>
#include <PelmoraApp.h>
#include <SelfChecks/NotifyCheck.h>
#include <SelfChecks/OpenCheck.h>
#include <SelfChecks/TableBenchmark.h>
#include <SelfChecks/WindowCheck.h>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using DataHome = testing::TemporaryDataHome;

// The lines a check writes, and its status.
template <class Check>
std::vector<std::string> runCheck(int& status) {
    std::vector<std::string> lines;
    // The check type cannot be deduced and is named at the call, as in
    // runCheck<JournalCheck>(status). The status comes straight from the return value, so no event
    // loop is needed here.
    status = Check::check([&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

TEST(JournalCheck, HealthyRunPrintsThreeLinesAndLeavesNoFolder) {
    // Must stand before the check and before JournalStore::root(), so that both resolve to the
    // temporary journal root.
    DataHome home;
    int status = -1;
    const auto lines = runCheck<JournalCheck>(status);

    EXPECT_EQ(status, 0);
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    const std::string root = JournalStore::root();
    // rfind with position 0 can match only at the very start, which makes it a prefix test. The
    // same form is used for the other lines whose tail is not fixed.
    EXPECT_EQ(lines[0].rfind("Journal: " + root + "/journalprobe.invalid-", 0), 0u) << lines[0];
    // The label "Journal: " is 9 characters long. What remains is the folder's path, and its last
    // component must come back in the second line as the journal that was found.
    const std::string name = fs::path(lines[0].substr(9)).filename().string();
    EXPECT_EQ(lines[1], "Gefunden: " + name + ", 4 Zeilen, 2 offen");
    EXPECT_EQ(lines[2], "OK");
    // The probe's folder must be gone but the root must still exist, because is_empty throws for a
    // missing path.
    EXPECT_TRUE(fs::is_empty(root));
}

TEST(JournalCheck, BlockedRootEndsWithTheWriteFailure) {
    DataHome home;
    // The folder the journal root lies in is a regular file: nothing can be created under it.
    std::ofstream(home.path() + "/Pelmora") << "kein Ordner";
    int status = -1;
    const auto lines = runCheck<JournalCheck>(status);

    EXPECT_EQ(status, 1);
    // The journal line is still printed before the write is tried, so the failure is the second
    // and last line and no "OK" follows.
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[1].rfind("FEHLGESCHLAGEN: konnte kein Journal schreiben: ", 0), 0u) << lines[1];
}

TEST(DiffCheck, HealthyRunPrintsTheFindingsAndLeavesNoSnapshot) {
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    // The check takes its temporary folder from the environment, so this has to be set before it
    // runs; the emptiness test at the end then covers exactly the folder it used.
    const testing::ScopedEnv tmpdir("TMPDIR", temporary.path().toStdString());
    int status = -1;
    const auto lines = runCheck<DiffCheck>(status);

    EXPECT_EQ(status, 0);
    // "/kontakt" shows up twice: its status went from 200 to 404, so it is listed as a change and
    // also counted as missing. That is why Fehlend is 3 while Geändert is 1.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         R"(Fehlend:   ["/datenschutz", "/impressum", "/kontakt"])",
                         R"(Neu:       ["/karriere"])",
                         R"(Wechsel:   ["/kontakt 200→404"])",
                         "Kategorien in der Leiste: Fehlend=3, Neu=1, Geändert=1, Weiterleitungen=0",
                         "OK",
                     }));
    EXPECT_TRUE(fs::is_empty(temporary.path().toStdString()));
}

TEST(DiffCheck, TemporaryFolderBelowAFileEndsWithTheWriteFailureAlone) {
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const std::string blocker = temporary.path().toStdString() + "/kein-ordner";
    // Opening the stream is enough to create the regular file. A path below a regular file can
    // never be created, whatever rights the user running the test has.
    std::ofstream(blocker) << "";
    const testing::ScopedEnv tmpdir("TMPDIR", blocker + "/tmp");
    int status = -1;
    const auto lines = runCheck<DiffCheck>(status);

    EXPECT_EQ(status, 1);
    // A single line means that no findings are printed once the snapshot could not be written.
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    // The expected text stops after the file prefix, so the rest of the file name and the reason
    // behind it stay open.
    const std::string expected =
        "FEHLGESCHLAGEN: konnte den Vergleichsstand nicht schreiben: cannotCreate(\"" + blocker + "/tmp/" +
        std::string(DiffCheck::filePrefix);
    EXPECT_EQ(lines[0].rfind(expected, 0), 0u) << lines[0];
}

// Closes the windows earlier tests left visible: the window check measures the first one.
void closeVisibleWindows() {
    // topLevelWidgets returns a list of its own, so closing windows does not disturb the loop.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) widget->close();
    }
}

// The status starts at -1, so a check that never reports cannot be taken for a pass (0) or a
// failure (1).
struct WindowCheckOutcome {
    std::string report;
    int status = -1;
};

// start() returns before the result is there; the callback fills outcome while waitUntil waits up
// to 40 seconds. The locals it refers to live until the wait is over.
WindowCheckOutcome runWindowCheck() {
    WindowCheckOutcome outcome;
    bool done = false;
    WindowCheck check([&](const std::string& report, int status) {
        outcome = {report, status};
        done = true;
    });
    check.start();
    EXPECT_TRUE(testing::waitUntil([&] { return done; }, 40000));
    return outcome;
}

TEST(WindowCheck, MainWindowCannotShrinkBelowItsMinimum) {
    // The expected listing says "sichtbar: 1", so a window left over from another test would break
    // the count as well as the choice of window.
    closeVisibleWindows();
    QSettings settings;
    MainWindowView window(MainWindowView::ViewSettings::load(settings));
    window.resize(1300, 800);
    window.show();
    // Taken after show() and before the check, as the state the window must be back in once the
    // check has tried to shrink it.
    const QRect before = window.geometry();
    // The listing shows the frame, decorations included.
    const QRect frame = window.frameGeometry();
    const std::string listed = "sichtbar: 1\n  „" + window.windowTitle().toStdString() + "\"  " +
                               std::to_string(frame.width()) + "×" +
                               std::to_string(frame.height()) + "\nSpeicher: ";

    const auto outcome = runWindowCheck();

    EXPECT_EQ(outcome.status, 0) << outcome.report;
    EXPECT_NE(outcome.report.find(listed), std::string::npos) << outcome.report;
    // The size reached is the window's own minimum, 1080×640, which is also the limit the check
    // demands, so the verdict is OK.
    EXPECT_NE(outcome.report.find("\nKleinstmöglich: 1080×640\nOK\n"), std::string::npos) << outcome.report;
    EXPECT_EQ(window.geometry(), before);
}

TEST(WindowCheck, WindowWithoutMinimumFails) {
    closeVisibleWindows();
    // A plain QWidget sets no minimum, so nothing stops the shrinking at 1080×640; it gets down to
    // 200×200 and the check reports both sizes.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Klein"));
    window.resize(500, 400);
    window.show();

    const auto outcome = runWindowCheck();

    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.report.find("Kleinstmöglich: 200×200\n"
                                  "FEHLGESCHLAGEN: Fenster ging auf 200×200, Mindestgrösse ist 1080×640\n"),
              std::string::npos)
        << outcome.report;
    // The original size has to be restored after a failed check too.
    EXPECT_EQ(window.size(), QSize(500, 400));
}

// Returns the check's final text, or nothing if it did not end within timeoutMS. The result of the
// wait is dropped on purpose of the empty optional, which each caller asserts on.
std::optional<std::string> runNotifyCheck(const QString& id, const QDBusConnection& bus, int timeoutMS) {
    std::optional<std::string> text;
    NotifyCheck check(id, bus, [&](const std::string& t) {
        // The check may end only once: an answer and the timer must not both report.
        EXPECT_FALSE(text) << "second ending";
        text = t;
    });
    check.start();
    testing::waitUntil([&] { return text.has_value(); }, timeoutMS);
    return text;
}

TEST(NotifyCheck, WithoutApplicationIdSkipsTheServer) {
    // A connection built from a name nobody registered is simply not connected. The limit of 1000
    // ms lies below the check's 3 s timer, so the text must come from the missing id and not from
    // a timeout.
    const auto text = runNotifyCheck(QString(), QDBusConnection(QStringLiteral("unused")), 1000);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "Keine Anwendungs-ID — Benachrichtigungen werden übersprungen, kein Zugriff auf das Zentrum.");
}

TEST(NotifyCheck, WithoutBusTheTimerEndsTheCheck) {
    // No socket exists at this path, so the call returns a connection that is not connected, and
    // no answer can ever arrive.
    const QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("kein-bus"));
    ASSERT_FALSE(none.isConnected());
    // The 20 seconds leave ample room for the 3 s timer, which is what has to end the check here.
    const auto text = runNotifyCheck(QStringLiteral("org.pelmora.Pelmora"), none, 20000);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "Anwendungs-ID: org.pelmora.Pelmora\nZentrum antwortet nicht (3 s) — die App fällt auf die "
              "Statuszeile zurück, siehe CrawlNotifier.");
    // Qt keeps named connections in a process-wide table, so the name is released for later use.
    QDBusConnection::disconnectFromBus(QStringLiteral("kein-bus"));
}

// A notification server that answers GetServerInformation, reached over a peer connection.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public slots:
    // Qt sends the return value as the first output and the non-const reference parameters after
    // it. The reply therefore holds four strings in the order name, vendor, version, specification
    // version.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = QStringLiteral("Test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }
};

TEST(NotifyCheck, AnsweringServerIsReachable) {
    QTemporaryDir socketDir;
    // With tmpdir the server picks the socket name itself inside the folder, so the client has to
    // ask for it through server.address().
    QDBusServer server(QStringLiteral("unix:tmpdir=") + socketDir.path());
    ASSERT_TRUE(server.isConnected());
    // Lets the peer connect without proving a user identity.
    server.setAnonymousAuthenticationAllowed(true);
    FakeNotificationServer fake;
    // Connected before connectToPeer, so that the first connection already gets the object. On a
    // peer connection there is no bus daemon: the object must be registered on the very connection
    // the call comes in on.
    QObject::connect(&server, &QDBusServer::newConnection, &fake, [&fake](const QDBusConnection& connection) {
        // registerObject is not const and the parameter is, hence the copy; copies of a
        // QDBusConnection refer to the same connection. The slots are exported under the interface
        // name given in the class info.
        QDBusConnection(connection).registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                                   QDBusConnection::ExportAllSlots);
    });
    const QDBusConnection peer = QDBusConnection::connectToPeer(server.address(), QStringLiteral("fake-peer"));
    ASSERT_TRUE(peer.isConnected()) << peer.lastError().message().toStdString();

    // 2500 ms is less than the 3 s timer, so a text within this limit can only stem from the
    // server's answer.
    const auto text = runNotifyCheck(QStringLiteral("org.pelmora.Pelmora"), peer, 2500);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "Anwendungs-ID: org.pelmora.Pelmora\nZentrum erreichbar, Status: 2");
    QDBusConnection::disconnectFromPeer(QStringLiteral("fake-peer"));
}

// The check's callbacks capture this, so an object of this type must stay where it was built. The
// check is declared last, so lines and status exist before it and are destroyed after it.
struct OpenCheckRun {
    std::vector<std::string> lines;
    std::optional<int> status;
    OpenCheck check{[this](std::string_view line) { lines.emplace_back(line); }, [this](int s) { status = s; }};
};

TEST(OpenCheck, DocumentWaitsForTheFirstWindowAndArrivesWhole) {
    closeVisibleWindows();
    // Widgets released with deleteLater are destroyed only when this event is delivered. Sending
    // it now makes them go away before the model is tested for null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The check refuses to start while a model exists, as the next test shows, so this
    // precondition is asserted with its own message.
    ASSERT_TRUE(ScriptingBridge::shared().model.isNull()) << "an earlier test left a window model";
    OpenCheckRun run;
    run.check.start();
    // Without a window the check stays open after start(), and its document must still be on disk
    // for the window to pick up.
    ASSERT_FALSE(run.status);
    ASSERT_TRUE(QFile::exists(run.check.pfad()));

    QSettings settings;
    MainWindowView window(MainWindowView::ViewSettings::load(settings));
    window.show();
    // Runs the inspection directly once the window is there, so the test needs no wait and can
    // look at the status right away.
    run.check.pruefen();

    // Only the ending is asserted, not its value, since lines after the inspection may report on
    // the machine's file types.
    ASSERT_TRUE(run.status);
    EXPECT_FALSE(QFile::exists(run.check.pfad()));
    const std::string name = QFileInfo(run.check.pfad()).fileName().toStdString();
    const std::vector<std::string> inspection{"Zeilen: 3, Befunde: 3, Kanten: 1, Sitemap-Daten: true",
                                              "Auswahl: allURLs", "Letzte Handlung: Geöffnet: " + name + " (3 Zeilen)."};
    // At least five lines, because indices 0 to 4 are read below: two type lines, then the three
    // inspection lines. Whatever follows is searched for data problems only.
    ASSERT_GE(run.lines.size(), 5u) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(run.lines[0].rfind("Typ aus Bezeichner: ", 0), 0u);
    EXPECT_EQ(run.lines[1].rfind("Typ aus Endung .tessel: ", 0), 0u);
    EXPECT_EQ(std::vector<std::string>(run.lines.begin() + 2, run.lines.begin() + 5), inspection);
    // Whatever the test machine's type database holds, the data problems must be absent.
    for (std::size_t i = 5; i < run.lines.size(); ++i) {
        EXPECT_EQ(run.lines[i].find("angekommen"), std::string::npos) << run.lines[i];
        EXPECT_EQ(run.lines[i].find("Pfade"), std::string::npos) << run.lines[i];
    }
}

TEST(OpenCheck, ExistingModelFailsAtOnceAndRemovesTheDocument) {
    QSettings settings;
    // Building the window before start() provides the model that the check must object to.
    MainWindowView window(MainWindowView::ViewSettings::load(settings));
    window.show();
    OpenCheckRun run;
    run.check.start();

    // No wait is needed: the refusal comes from within start(), and the document is removed on
    // this path as well.
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0],
              "FEHLGESCHLAGEN: es steht schon ein Modell — dieser Test prüft dann nicht mehr die Reihenfolge, die der "
              "Dateimanager erzeugt.");
    EXPECT_FALSE(QFile::exists(run.check.pfad()));
}

TEST(TableBenchmarkReport, FinalTextAddsThePaddedLines) {
    ScrollBenchmark::Result result;
    result.rows = 1000;
    // The values show the formatting: 1234.4 ms is printed as 1234, and 3 * 1024 * 1024 bytes as
    // 3.00 MB, so a megabyte counts 1024 * 1024 bytes here.
    const std::string text = TableBenchmark::finalText(result, 1234.4, 3 * 1024 * 1024, false);

    const std::string report = result.reportText();
    // The benchmark's own report must come first and unchanged; substr below then leaves just the
    // added lines, whose labels are padded so that the values share a column.
    ASSERT_EQ(text.rfind(report, 0), 0u);
    EXPECT_EQ(text.substr(report.size()),
              "\n  Store-Aufbau                  1234 ms\n"
              "  Speicher-Footprint            3.00 MB\n"
              "  Fenster sichtbar              nein\n");
    EXPECT_NE(TableBenchmark::finalText(result, 0, 0, true).find("  Fenster sichtbar              ja\n"),
              std::string::npos);
}

TEST(TableBenchmarkReport, ReportFileIsReplacedWholeOrNotAtAll) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("bericht.txt")).toStdString();
    // The old text is longer than the new one, so writing over it without dropping the rest would
    // leave a visible tail.
    std::ofstream(path) << "alter Bericht, viel länger als der neue";

    EXPECT_TRUE(TableBenchmark::writeReport(path, "neu\n"));
    std::ifstream in(path);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "neu\n");

    // The parent folder does not exist: the write must report failure and must not create the
    // folder along the way.
    EXPECT_FALSE(TableBenchmark::writeReport(dir.filePath(QStringLiteral("fehlt/bericht.txt")).toStdString(), "x"));
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("fehlt"))).exists());
}

TEST(TableBenchmarkSettings, ReadFromTheCommandLine) {
    const auto defaults = TableBenchmark::Settings::from(CommandLine({"Pelmora", "--table-benchmark"}));
    EXPECT_EQ(defaults.records, 1000000);
    EXPECT_FALSE(defaults.reportPath);
    EXPECT_FALSE(defaults.quit);
    EXPECT_FALSE(defaults.show);

    // "--records" is followed directly by another option. The default of 1000000 stays, and
    // "--quit" still counts as an option of its own.
    const auto given = TableBenchmark::Settings::from(
        CommandLine({"Pelmora", "--records", "--quit", "--report", "/tmp/b.txt", "--show", "--table-benchmark"}));
    EXPECT_EQ(given.records, 1000000);  // "--quit" is no number
    EXPECT_EQ(given.reportPath, "/tmp/b.txt");
    EXPECT_TRUE(given.quit);
    EXPECT_TRUE(given.show);
}

TEST(TableBenchmarkReport, WithoutQuitStandardOutputSaysTheWindowStays) {
    struct Row {
        bool quit;
        bool show;
        std::string_view expected;  // empty: nothing follows the report
    };
    // With quit set, show makes no difference and nothing is said. Without it, show decides
    // whether the text mentions that the window lies outside the screen.
    const Row rows[] = {
        {true, false, ""},
        {true, true, ""},
        {false, false, "Das Fenster bleibt ausserhalb des Bildschirms offen und der Prozess läuft weiter"},
        {false, true, "Das Fenster bleibt offen und der Prozess läuft weiter"},
    };
    for (const Row& row : rows) {
        TableBenchmark::Settings settings;
        settings.quit = row.quit;
        settings.show = row.show;
        const std::string text = TableBenchmark::stayingText(settings);
        SCOPED_TRACE(text);
        if (row.expected.empty()) {
            EXPECT_EQ(text, "");
        } else {
            EXPECT_TRUE(text.starts_with(row.expected));
            EXPECT_NE(text.find("Strg+C"), std::string::npos);
            EXPECT_NE(text.find("--quit"), std::string::npos);
        }
    }
}

TEST(TableBenchmarkRun, SmallStoreIsMeasuredAndReported) {
    QTemporaryDir dir;
    TableBenchmark::Settings settings;
    settings.records = 1000;
    settings.reportPath = dir.filePath(QStringLiteral("bericht.txt")).toStdString();
    TableBenchmark benchmark(settings);
    bool finished = false;
    QObject::connect(&benchmark, &TableBenchmark::finished, [&] { finished = true; });

    ::testing::internal::CaptureStdout();
    benchmark.start();
    // The window must exist as soon as start() returns, although the measuring goes on until
    // finished is emitted.
    ASSERT_NE(benchmark.window(), nullptr);
    EXPECT_TRUE(benchmark.window()->windowTitle().startsWith(QStringLiteral("Pelmora — Tabellen-Benchmark (")));
    EXPECT_TRUE(benchmark.window()->windowTitle().endsWith(QStringLiteral(" Zeilen)")));
    EXPECT_EQ(benchmark.window()->size(), QSize(1240, 760));
    const bool ended = testing::waitUntil([&] { return finished; }, 120000);
    // Fetched before the assertion on ended, because fetching also ends the capture; otherwise a
    // timeout would leave standard output redirected for the tests that follow.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended);
    // Without "--quit" the process goes on, and standard output says so after the report.
    EXPECT_TRUE(printed.ends_with("\n" + TableBenchmark::stayingText(settings) + "\n")) << printed;

    QFile file(dir.filePath(QStringLiteral("bericht.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string report = file.readAll().toStdString();
    // 600 frames are measured even with a store of just 1000 rows.
    EXPECT_NE(report.find("  Bilder gemessen               600\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\n── Bewertung "), std::string::npos);
    // show was not set, so the window counts as not visible. This line is the last one finalText
    // adds, which also shows that the file was written to its end.
    EXPECT_TRUE(report.ends_with("  Fenster sichtbar              nein\n")) << report;
}

}  // namespace
}  // namespace pelmora

#include "SelfChecksTests.moc"
