// The background agent against a fake systemctl (a script that logs its arguments and answers
// as told), with its units in a temporary home folder, checked by the real systemd-analyze.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <Common/CommandRunner.h>
#include <Scheduling/ScheduleAgent.h>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string and no error. calls() relies on this: as long
// as the fake systemctl has not run, there is no log and the list of calls is empty.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the parent folders and replaces a file that is already there, which lets answer() be
// called again within a test. The stream closes before chmod, so the script is complete and no
// longer open for writing when it is run.
void writeExecutable(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), 0755);
}

// A line break at the end adds no empty entry: "a\nb\n" gives two lines, and an empty text gives
// none.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A plan whose next run lies at hh:mm local time.
CrawlSchedule planAt(int hour, int minute, CrawlSchedule::Interval interval, bool enabled = true) {
    CrawlSchedule plan;
    plan.name = "p";
    plan.interval = interval;
    plan.enabled = enabled;
    // The day is fixed because the expected start times hold only an hour and a minute. The
    // conversion uses local time, the same reading in which the tests state 09:30.
    plan.nextRun = planTime(QDateTime(QDate(2026, 6, 1), QTime(hour, minute)));
    return plan;
}

// Home, units, program and systemctl all lie in one temporary folder. The tests look at three
// traces: the message returned, the files in the unit folder, and the calls the fake systemctl has
// logged.
class ScheduleAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // Neither this folder nor anything below it is created here. A test can therefore conclude
        // from an absent unit folder that the agent wrote nothing.
        home = fs::path(folder.path().toStdString()) / "home";
        environment.home = home;
        environment.unitFolder = home / ".config" / "systemd" / "user";
        environment.systemctl = (fs::path(folder.path().toStdString()) / "bin" / "systemctl").string();
        // A program with a blank and a percent sign in its path: the unit must still run exactly it.
        environment.executable = (fs::path(folder.path().toStdString()) / "Pel mora 100%" / "pelmora").string();
        // The program must really exist and be executable, because systemd-analyze verify checks
        // the command of a service.
        writeExecutable(environment.executable, "#!/bin/sh\nexit 0\n");
        answer(0, "");
    }

    // The fake systemctl logs its arguments, one call a line, prints `output` and exits with `status`.
    void answer(int status, const std::string& output) {
        // "$*" joins the arguments of a call with blanks into one log line, and ">>" keeps the
        // lines of earlier calls. The output is placed between single quotes in the script, so it
        // must not contain one itself.
        writeExecutable(environment.systemctl, "#!/bin/sh\necho \"$*\" >> '" + log().string() + "'\nprintf '%s' '" +
                                                   output + "'\nexit " + std::to_string(status) + "\n");
    }
    fs::path log() const { return fs::path(folder.path().toStdString()) / "systemctl.log"; }
    // Covers all calls since the log was last deleted; tests that care about one operation only
    // delete the log first.
    std::vector<std::string> calls() const { return lines(readAll(log())); }
    fs::path timer() const { return environment.unitFolder / ScheduleAgent::timerFile; }
    fs::path service() const { return environment.unitFolder / ScheduleAgent::serviceFile; }

    QTemporaryDir folder;
    fs::path home;
    ScheduleAgent::Environment environment;
};

// ---- start times ----

TEST(ScheduleAgentTimes, EnabledPlansGiveEachTimeOnceInPlanOrder) {
    using I = CrawlSchedule::Interval;
    struct Case {
        const char* name;
        std::vector<CrawlSchedule> plans;
        // A start time without an hour stands for every hour, so {nullopt, 15} means a quarter
        // past each hour.
        std::vector<ScheduleAgent::StartTime> expected;
    };
    // The results are compared including their order. In the second case the hourly entry comes
    // first because its plan does, although 07:15 is also a quarter past an hour and would be
    // covered by it.
    const Case cases[] = {
        {"two daily and a weekly at 09:30",
         {planAt(9, 30, I::daily), planAt(9, 30, I::daily), planAt(9, 30, I::weekly)},
         {{9, 30}}},
        {"hourly at :15 and daily at 07:15 both stay",
         {planAt(14, 15, I::hourly), planAt(7, 15, I::daily)},
         {{std::nullopt, 15}, {7, 15}}},
        {"hourly ones share their minute", {planAt(1, 5, I::hourly), planAt(22, 5, I::hourly)}, {{std::nullopt, 5}}},
        {"disabled plans give nothing", {planAt(8, 0, I::daily, false), planAt(6, 45, I::weekly)}, {{6, 45}}},
        {"a damaged date gives nothing",
         {[] {
             CrawlSchedule broken = planAt(0, 0, I::daily);
             // Far outside anything a calendar date can express. The plan has to be left out of
             // the result instead of turning into some accidental time.
             broken.nextRun = -1e300;
             return broken;
         }()},
         {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ScheduleAgent::startTimes(c.plans), c.expected) << c.name;
}

// ---- installing ----

TEST_F(ScheduleAgentTest, InstallWritesBothUnitsWithOneCalendarLinePerTimeAndEnablesTheTimer) {
    using I = CrawlSchedule::Interval;
    // Three plans fall on 09:30, so the message counts one start time: it counts distinct times,
    // not plans.
    const QString message = ScheduleAgent::install(
        environment, {planAt(9, 30, I::daily), planAt(9, 30, I::daily), planAt(9, 30, I::weekly)});
    EXPECT_EQ(message, QStringLiteral("Agent installiert: 1 Startzeit(en) täglich. Datei: "
                                      "~/.config/systemd/user/org.pelmora.Pelmora.schedule.timer"));
    const std::string timerText = readAll(timer());
    // The line breaks on both sides make sure that the entry stands alone on its line, with
    // nothing before or after it.
    EXPECT_NE(timerText.find("\nOnCalendar=*-*-* 09:30:00\n"), std::string::npos) << timerText;
    // Searches again from just behind the first hit; finding nothing proves that the three plans
    // share a single line.
    EXPECT_EQ(timerText.find("OnCalendar=", timerText.find("OnCalendar=") + 1), std::string::npos) << timerText;
    // Without this setting systemd does not catch up on a start that was missed while the timer
    // was not active.
    EXPECT_EQ(timerText.find("Persistent"), std::string::npos);
    EXPECT_NE(timerText.find("WantedBy=timers.target"), std::string::npos);
    const std::string serviceText = readAll(service());
    EXPECT_NE(serviceText.find("Type=oneshot"), std::string::npos);
    // The path holds a blank and a percent sign, so the expected word is the quoted and escaped
    // form. The line break at the end pins the argument as the last thing on the line.
    EXPECT_NE(
        serviceText.find("ExecStart=" + ScheduleAgent::execStartWord(environment.executable) + " --run-schedule\n"),
        std::string::npos);
    // The reload comes first because systemd has to read the new unit files before it can enable
    // the timer. A first installation makes these two calls and no disable.
    EXPECT_EQ(calls(), (std::vector<std::string>{"--user daemon-reload",
                                                 "--user enable --now org.pelmora.Pelmora.schedule.timer"}));
    EXPECT_TRUE(ScheduleAgent::isInstalled(environment));
    // No temporary file stays beside the units.
    EXPECT_EQ(std::distance(fs::directory_iterator(environment.unitFolder), fs::directory_iterator()), 2);
}

TEST_F(ScheduleAgentTest, SystemdAcceptsTheUnitsAndEveryCalendarLine) {
    // The other tests need only the fake script; this one runs the real checker and is skipped on
    // machines that do not have it.
    if (!fs::exists("/usr/bin/systemd-analyze")) GTEST_SKIP() << "needs systemd-analyze (package systemd)";
    using I = CrawlSchedule::Interval;
    // "täglich" also counts the hourly entry.
    EXPECT_TRUE(ScheduleAgent::install(environment,
                                       {planAt(9, 30, I::daily), planAt(14, 15, I::hourly), planAt(0, 0, I::weekly)})
                    .startsWith(QStringLiteral("Agent installiert: 3 Startzeit(en) täglich. ")));

    // Both units are checked together, since the timer is there to start the service.
    const CommandResult verified =
        CommandRunner::run("/usr/bin/systemd-analyze", {"verify", service().string(), timer().string()});
    EXPECT_TRUE(verified.ok) << verified.output;
    int calendars = 0;
    for (const std::string& line : lines(readAll(timer()))) {
        if (!line.starts_with("OnCalendar=")) continue;
        ++calendars;
        // "OnCalendar=" is 11 characters long, so the rest of the line is the bare expression that
        // the calendar command expects.
        const CommandResult parsed = CommandRunner::run("/usr/bin/systemd-analyze", {"calendar", line.substr(11)});
        EXPECT_TRUE(parsed.ok) << line << ": " << parsed.output;
    }
    // Three plans with three different times give three lines. The count also keeps the loop from
    // passing because it found no line to check.
    EXPECT_EQ(calendars, 3);

    // The same verification fails when the path is not quoted: the check has teeth.
    std::string broken = readAll(service());
    const std::string word = ScheduleAgent::execStartWord(environment.executable);
    // Puts the raw path where the quoted word stood. systemd then splits at the blank and looks
    // for a program whose path ends in "Pel", which does not exist.
    broken.replace(broken.find(word), word.size(), environment.executable);
    // The file name has to end in .service, because systemd tells the kind of a unit by its
    // suffix.
    const fs::path unquoted = fs::path(folder.path().toStdString()) / "unquoted.service";
    std::ofstream(unquoted) << broken;
    EXPECT_FALSE(CommandRunner::run("/usr/bin/systemd-analyze", {"verify", unquoted.string()}).ok);
}

TEST_F(ScheduleAgentTest, ARefusalRemovesTheUnitsSoTheAgentDoesNotCountAsInstalledAndQuotesSystemd) {
    // Every systemctl call now fails. The line break after "boom" must not appear in the message,
    // which checks that the output is trimmed before it is quoted.
    answer(1, "boom\n");
    const QString message = ScheduleAgent::install(environment, {planAt(9, 30, CrawlSchedule::Interval::daily)});
    EXPECT_EQ(message, QStringLiteral("systemd hat den Hintergrundagenten abgelehnt, er läuft nicht: boom"));
    // Both files have to go, because a timer file left behind would make the agent look installed
    // although systemd does not run it.
    EXPECT_FALSE(fs::exists(timer()));
    EXPECT_FALSE(fs::exists(service()));
    EXPECT_FALSE(ScheduleAgent::isInstalled(environment));
}

TEST_F(ScheduleAgentTest, OnlyDisabledPlansInstallNothing) {
    const QString message = ScheduleAgent::install(environment, {planAt(9, 30, CrawlSchedule::Interval::daily, false)});
    EXPECT_EQ(message, QStringLiteral("Kein aktiver Plan — es gibt nichts zu installieren."));
    // The agent must stop before its first step on disk: not even the folder for the units may
    // appear, and systemctl is not asked.
    EXPECT_FALSE(fs::exists(environment.unitFolder));
    EXPECT_TRUE(calls().empty());
}

TEST_F(ScheduleAgentTest, APathSystemdWouldNotRunIsRefusedBeforeAnythingIsWritten) {
    // A double quote and a backslash are refused here although execStartWord can escape both;
    // installing is stricter than the escaping. The relative and the empty path are refused with
    // the same opening words.
    for (const char* path :
         {"/opt/a\"b/pelmora", "/opt/a'b/pelmora", "/opt/a\\b/pelmora", "/opt/a\nb/pelmora", "relativ/pelmora", ""}) {
        environment.executable = path;
        const QString message = ScheduleAgent::install(environment, {planAt(9, 30, CrawlSchedule::Interval::daily)});
        EXPECT_TRUE(message.startsWith(QStringLiteral("Konnte die Agent-Datei nicht schreiben: "))) << path;
        EXPECT_FALSE(fs::exists(environment.unitFolder)) << path;
    }
}

TEST_F(ScheduleAgentTest, AnUnwritableFolderIsReported) {
    fs::create_directories(home / ".config");
    // A plain file stands where a folder is needed, so creating the folder below it fails for
    // every user. Withdrawn permissions would not stop a test that runs as root.
    std::ofstream(home / ".config" / "systemd") << "eine Datei, kein Ordner";
    const QString message = ScheduleAgent::install(environment, {planAt(9, 30, CrawlSchedule::Interval::daily)});
    EXPECT_TRUE(message.startsWith(QStringLiteral("Konnte die Agent-Datei nicht schreiben: ")))
        << message.toStdString();
    // With no unit written there is nothing to load, so systemctl must not be called.
    EXPECT_TRUE(calls().empty());
}

TEST_F(ScheduleAgentTest, ReinstallDisablesFirstAndUninstallRemovesBothFilesThenReloads) {
    ScheduleAgent::install(environment, {planAt(9, 30, CrawlSchedule::Interval::daily)});
    // Deletes the calls of the first installation, so that front() below is the first call of the
    // reinstallation.
    fs::remove(log());
    ScheduleAgent::reinstall(environment, {planAt(10, 0, CrawlSchedule::Interval::daily)});
    // The running timer is stopped before the one with the new times takes its place. The next
    // check shows that the file then really holds 10:00 instead of 09:30.
    EXPECT_EQ(calls().front(), "--user disable --now org.pelmora.Pelmora.schedule.timer");
    EXPECT_NE(readAll(timer()).find("OnCalendar=*-*-* 10:00:00"), std::string::npos);

    fs::remove(log());
    // With status 1 both the disable and the reload report failure. Uninstalling still has to
    // delete the files and give its usual answer, since the timer may not be loaded at all.
    answer(1, "nicht geladen");  // the disable fails: ignored
    EXPECT_EQ(ScheduleAgent::uninstall(environment),
              QStringLiteral("Agent entfernt. Pläne laufen wieder nur bei offener App."));
    EXPECT_FALSE(fs::exists(timer()));
    EXPECT_FALSE(fs::exists(service()));
    EXPECT_FALSE(ScheduleAgent::isInstalled(environment));
    // The reload must follow even after a failed disable, so that systemd forgets the units whose
    // files are gone.
    EXPECT_EQ(calls(), (std::vector<std::string>{"--user disable --now org.pelmora.Pelmora.schedule.timer",
                                                 "--user daemon-reload"}));
    // Without files: the same answer.
    EXPECT_EQ(ScheduleAgent::uninstall(environment),
              QStringLiteral("Agent entfernt. Pläne laufen wieder nur bei offener App."));
}

TEST(ScheduleAgentText, TheExecutableBecomesOneQuotedWord) {
    struct Case {
        const char* path;
        const char* word;
    };
    // Each row adds one rule: a blank needs only the quotes, a percent sign is doubled because
    // systemd expands specifiers, a quote and a backslash each get a backslash in front, and other
    // bytes become hex escapes. The letter ä is two bytes in UTF-8 and therefore gives \xc3\xa4; a
    // line break gives \x0a.
    const Case cases[] = {
        {"/usr/bin/pelmora", "\"/usr/bin/pelmora\""},        {"/opt/Pel mora/pelmora", "\"/opt/Pel mora/pelmora\""},
        {"/opt/100%/pelmora", "\"/opt/100%%/pelmora\""},     {"/opt/a\"b\\c/pelmora", "\"/opt/a\\\"b\\\\c/pelmora\""},
        {"/opt/\xC3\xA4/p\n", "\"/opt/\\xc3\\xa4/p\\x0a\""},
    };
    for (const Case& c : cases) EXPECT_EQ(ScheduleAgent::execStartWord(c.path), c.word) << c.path;
}

TEST(ScheduleAgentText, TheHomeFolderIsShownAsTilde) {
    ScheduleAgent::Environment environment;
    environment.home = "/home/anna";
    EXPECT_EQ(ScheduleAgent::displayPath(environment, "/home/anna/.config/systemd/user/x"),
              QStringLiteral("~/.config/systemd/user/x"));
    // "/home/annabel" begins with the same characters as "/home/anna" but is another folder. The
    // home must match as a whole path component, or this would come out as "~bel/x".
    EXPECT_EQ(ScheduleAgent::displayPath(environment, "/home/annabel/x"), QStringLiteral("/home/annabel/x"));
}

// ---- the command runner ----

TEST(CommandRunnerTest, CollectsBothOutputsTrimmedAndJudgesByExitStatus) {
    QTemporaryDir folder;
    const std::string script = folder.filePath(QStringLiteral("talk")).toStdString();
    // Far more than a pipe holds, on both outputs, then an invalid UTF-8 byte.
    writeExecutable(script,
                    "#!/bin/sh\necho '  erste'\nhead -c 300000 /dev/zero | tr '\\0' x\necho >&2\necho fehler >&2\n"
                    "printf '\\377\\n\\n'\nexit \"$1\"\n");
    // The script exits with its first argument, so one script serves both the successful and the
    // failing run.
    const CommandResult fine = CommandRunner::run(script, {"0"});
    EXPECT_TRUE(fine.ok);
    // The script prints two blanks before the first word; they are trimmed from the start of the
    // output.
    EXPECT_TRUE(fine.output.starts_with("erste\n")) << fine.output.substr(0, 20);
    // "fehler" comes from the error output and the last byte from the standard output, so both
    // arrive in one text in the order written. The byte 0xFF is no valid UTF-8 and becomes the
    // replacement character, EF BF BD; the two line breaks after it are trimmed.
    EXPECT_TRUE(fine.output.ends_with("fehler\n\xEF\xBF\xBD")) << fine.output.substr(fine.output.size() - 20);
    // All 300000 characters must arrive. A runner that waited for the exit before reading would
    // hang, because the script blocks as soon as the pipe is full.
    EXPECT_GT(fine.output.size(), 300000u);
    EXPECT_FALSE(CommandRunner::run(script, {"3"}).ok);
}

TEST(CommandRunnerTest, ArgumentsReachTheProgramUnchangedAndNoShellReadsThem) {
    QTemporaryDir folder;
    const std::string script = folder.filePath(QStringLiteral("args")).toStdString();
    // The brackets make the borders between arguments visible: "a b" must come back as one
    // argument and not as two.
    writeExecutable(script, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
    // Each of these means something to a shell: word splitting, command substitution, a command
    // separator and quotes. They come back literally only if no shell stands in between.
    const CommandResult result = CommandRunner::run(script, {"a b", "$(touch x)", ";", "'q'"});
    EXPECT_EQ(result.output, "[a b][$(touch x)][;]['q']");
    // A program that cannot be started is reported as a failed result with a text for the user, in
    // the same form as a program that ran and failed.
    const CommandResult missing = CommandRunner::run(folder.filePath(QStringLiteral("fehlt")).toStdString(), {});
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.output.empty());
}

}  // namespace
}  // namespace pelmora
