// ScheduleAgent: the background agent that starts Pelmora for due plans while no window is
// open: a systemd user timer (org.pelmora.Pelmora.schedule.timer) with one OnCalendar= line per
// start time, and the oneshot service it starts ("<program> --run-schedule"), both in the user's
// unit folder ($XDG_CONFIG_HOME/systemd/user, by default ~/.config/systemd/user). The started
// program runs the due plan, if any, and quits; a weekly plan thus wakes it daily and the due
// check decides.
//
// The agent counts as installed exactly while the timer file exists, and the file stays only
// when systemd accepted it: install removes both units again when systemd refuses them. Each
// unit file is written to a temporary
// file in the unit folder and renamed over the old one, the timer last, so a failed write never
// leaves a timer that starts a half-written service.
//
// Stateless; every operation answers with the German sentence the plans sheet shows and waits
// for each systemctl run (synchronous: callers keep it off the GUI thread).
#pragma once

#include <QString>
#include <QTimeZone>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <Scheduling/CrawlSchedule.h>

namespace pelmora {

class ScheduleAgent {
public:
    ScheduleAgent() = delete;

    static inline const std::string serviceFile = "org.pelmora.Pelmora.schedule.service";
    static inline const std::string timerFile = "org.pelmora.Pelmora.schedule.timer";
    static inline const QString toolTip = QStringLiteral(
        "Schreibt einen systemd-Timer nach ~/.config/systemd/user, der Pelmora zu den Terminen startet.");

    // Where the agent lives and what it runs.
    struct Environment {
        std::filesystem::path home;        // shown as "~" in messages
        std::filesystem::path unitFolder;  // the user's systemd unit folder
        std::string systemctl = "/usr/bin/systemctl";
        std::string executable;  // the program the service starts

        // $HOME, $XDG_CONFIG_HOME (when absolute) else ~/.config, and this program
        // (/proc/self/exe).
        static Environment system();
    };

    // A daily start at hour:minute, or an hourly one at minute when hour is absent.
    struct StartTime {
        std::optional<int> hour;
        int minute = 0;
        friend bool operator==(const StartTime&, const StartTime&) = default;
    };

    // The enabled plans' start times in `zone`, in plan order, each once: daily and weekly
    // plans {hour, minute} of nextRun, hourly ones {minute}. An hourly and a daily entry with
    // the same minute are both kept.
    static std::vector<StartTime> startTimes(const std::vector<CrawlSchedule>& plans,
                                             const QTimeZone& zone = QTimeZone::systemTimeZone());

    // Writes both units and enables the timer.
    static QString install(const Environment& environment, const std::vector<CrawlSchedule>& plans);
    // Disables the timer (result ignored), then install.
    static QString reinstall(const Environment& environment, const std::vector<CrawlSchedule>& plans);
    // Disables the timer, removes both files, reloads systemd (results ignored).
    static QString uninstall(const Environment& environment);
    static bool isInstalled(const Environment& environment);

    // The unit texts.
    static std::string serviceUnit(const std::string& executable);
    static std::string timerUnit(const std::vector<StartTime>& times);
    // `executable` as one ExecStart= word: double-quoted, with \ and " escaped, % doubled (a
    // unit specifier otherwise) and every byte outside printable ASCII as \xNN.
    static std::string execStartWord(std::string_view executable);
    // Whether systemd runs a program at this path at all: absolute, and free of quotes,
    // backslashes and control characters (systemd refuses those in an executable's name).
    static bool runnablePath(std::string_view executable);
    // `path` with the home folder shown as "~".
    static QString displayPath(const Environment& environment, const std::filesystem::path& path);
};

}  // namespace pelmora
