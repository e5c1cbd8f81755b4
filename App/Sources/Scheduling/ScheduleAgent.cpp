/*
 * Turns the enabled crawl plans into a systemd user timer and a oneshot service that starts this
 * program with --run-schedule, and manages both units through systemctl. Install derives distinct
 * start times from the plans, renders the two unit files, writes them and has systemd load and
 * start the timer; reinstall disables the timer before doing the same, and uninstall disables it
 * and deletes the files. The functions share no state: paths and the systemctl command come in
 * with the Environment. The timer file alone marks the agent as installed, so it is written last
 * and removed first. Outcomes are returned as German text for display.
 */
#include <Scheduling/ScheduleAgent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <variant>

#include <Common/CommandRunner.h>
#include <Common/UserFiles.h>

namespace fs = std::filesystem;

namespace pelmora {

namespace {

QString fromUTF8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

CommandResult systemctl(const ScheduleAgent::Environment& environment, std::vector<std::string> arguments) {
    // Addresses the user's own service manager instead of the system-wide one, matching units kept
    // under the user's config folder.
    arguments.insert(arguments.begin(), "--user");
    return CommandRunner::run(environment.systemctl, arguments);
}

// "bootout" of the agent: the timer stops and no longer starts with the session.
void disableTimer(const ScheduleAgent::Environment& environment) {
    (void)systemctl(environment, {"disable", "--now", ScheduleAgent::timerFile});  // not loaded: fails, fine
}

std::string twoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// Returns the failure text, or nullopt on success, so a caller's if branch is the error path.
std::optional<std::string> writeFile(const fs::path& path, const std::string& bytes) {
    const auto written = UserFiles::writeReplacing(path.string(), bytes);
    if (const auto* failure = std::get_if<UserFiles::Failure>(&written)) return failure->description;
    return std::nullopt;
}

}  // namespace

ScheduleAgent::Environment ScheduleAgent::Environment::system() {
    Environment environment;
    const char* home = std::getenv("HOME");
    environment.home = home != nullptr ? fs::path(home) : fs::path();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME counts only as an absolute path; a relative one falls back to ~/.config.
    const fs::path configHome = config != nullptr && config[0] == '/' ? fs::path(config) : environment.home / ".config";
    environment.unitFolder = configHome / "systemd" / "user";
    std::error_code error;
    // If the link cannot be read, the path is empty; install then stops at runnablePath.
    environment.executable = fs::read_symlink("/proc/self/exe", error).string();
    return environment;
}

// Only the time of day of nextRun, read in the given zone, is kept; its date is dropped. An hourly
// plan keeps just the minute: next run 14:05 gives minute 5 with no hour, while for other
// intervals it gives 14:05.
std::vector<ScheduleAgent::StartTime> ScheduleAgent::startTimes(const std::vector<CrawlSchedule>& plans,
                                                                const QTimeZone& zone) {
    std::vector<StartTime> times;
    for (const CrawlSchedule& plan : plans) {
        if (!plan.enabled) continue;
        const std::optional<QDateTime> next = planDateTime(plan.nextRun, zone);
        if (!next) continue;  // a damaged date names no time of day
        StartTime time;
        time.minute = next->time().minute();
        if (plan.interval != CrawlSchedule::Interval::hourly) time.hour = next->time().hour();
        // Plans that start at the same time share one entry, so the count install reports is of
        // start times, not of plans.
        if (std::find(times.begin(), times.end(), time) == times.end()) times.push_back(time);
    }
    return times;
}

// Quotes the path for ExecStart, so spaces do not split it. A percent sign is doubled because
// systemd would expand it as a specifier, and bytes outside printable ASCII become hex escapes:
// the UTF-8 bytes c3 bc turn into \xc3\xbc.
std::string ScheduleAgent::execStartWord(std::string_view executable) {
    std::string word = "\"";
    // The unsigned copy matters where char is signed: byte c3 would otherwise be negative, pass as
    // a control character and print as more than two hex digits.
    for (const char c : executable) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '%') {
            word += "%%";
        } else if (c == '\\' || c == '"') {
            word += '\\';
            word += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            word += escaped;
        } else {
            word += c;
        }
    }
    word += '"';
    return word;
}

// Stricter than execStartWord, which could escape quotes and backslashes: such a path is refused
// here before a unit is written. Bytes from 0x80 up pass, so non-ASCII folder names are accepted.
bool ScheduleAgent::runnablePath(std::string_view executable) {
    if (executable.empty() || executable.front() != '/') return false;
    return std::none_of(executable.begin(), executable.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '"' || c == '\'' || c == '\\' || byte < 0x20 || byte == 0x7f;
    });
}

std::string ScheduleAgent::serviceUnit(const std::string& executable) {
    return "[Unit]\n"
           "Description=Pelmora: geplante Crawls\n"
           "\n"
           "[Service]\n"
           "Type=oneshot\n"
           "ExecStart=" +
           execStartWord(executable) + " --run-schedule\n";
}

std::string ScheduleAgent::timerUnit(const std::vector<StartTime>& times) {
    std::string unit =
        "[Unit]\n"
        "Description=Pelmora: Startzeiten der geplanten Crawls\n"
        "\n"
        "[Timer]\n";
    for (const StartTime& time : times) {
        // Minute 5 without an hour gives "*-*-* *:05:00", every hour; hour 6 gives "*-*-*
        // 06:05:00", once a day.
        unit += "OnCalendar=*-*-* " + (time.hour ? twoDigits(*time.hour) : std::string("*")) + ":" +
                twoDigits(time.minute) + ":00\n";
    }
    unit += "\n[Install]\nWantedBy=timers.target\n";
    return unit;
}

QString ScheduleAgent::displayPath(const Environment& environment, const fs::path& path) {
    const std::string home = environment.home.string();
    const std::string text = path.string();
    // The character after the prefix must be a slash, so with home /home/u the path /home/u/x
    // becomes ~/x but /home/u2/x stays whole.
    if (!home.empty() && home != "/" && text.starts_with(home) && text.size() > home.size() &&
        text[home.size()] == '/') {
        return QStringLiteral("~") + fromUTF8(text.substr(home.size()));
    }
    return fromUTF8(text);
}

bool ScheduleAgent::isInstalled(const Environment& environment) {
    std::error_code error;
    // Looks only at the file, not at whether systemd has the timer loaded; a failed lookup counts
    // as not installed.
    return fs::exists(environment.unitFolder / timerFile, error);
}

QString ScheduleAgent::install(const Environment& environment, const std::vector<CrawlSchedule>& plans) {
    // 1. start times
    const std::vector<StartTime> times = startTimes(plans);
    // Returns before touching the disk, as a timer without any OnCalendar line would have nothing
    // to trigger it.
    if (times.empty()) return QStringLiteral("Kein aktiver Plan — es gibt nichts zu installieren.");
    const QString cannotWrite = QStringLiteral("Konnte die Agent-Datei nicht schreiben: ");
    if (!runnablePath(environment.executable)) {
        return cannotWrite + QStringLiteral(
                                 "systemd startet kein Programm, dessen Pfad Anführungszeichen, "
                                 "Backslashes oder Steuerzeichen enthält oder nicht absolut ist.");
    }

    // 2. - 5. the folder and both files, the timer last
    std::error_code error;
    fs::create_directories(environment.unitFolder, error);
    if (error) return cannotWrite + fromUTF8(error.message());
    if (const auto failure = writeFile(environment.unitFolder / serviceFile, serviceUnit(environment.executable))) {
        return cannotWrite + fromUTF8(*failure);
    }
    if (const auto failure = writeFile(environment.unitFolder / timerFile, timerUnit(times))) {
        return cannotWrite + fromUTF8(*failure);
    }

    // 6. "bootstrap": systemd reads the files anew, then the timer starts now and with each session
    CommandResult loaded = systemctl(environment, {"daemon-reload"});
    // Runs only after a successful reload, so loaded holds the output of whichever call failed
    // first, which the message below quotes.
    if (loaded.ok) loaded = systemctl(environment, {"enable", "--now", timerFile});
    if (!loaded.ok) {
        // A timer systemd refused starts nothing; left in place it would count as a running agent.
        for (const std::string& name : {timerFile, serviceFile}) {
            std::error_code ignored;
            fs::remove(environment.unitFolder / name, ignored);
        }
        (void)systemctl(environment, {"daemon-reload"});
        return QStringLiteral("systemd hat den Hintergrundagenten abgelehnt, er läuft nicht: ") + fromUTF8(loaded.output);
    }
    return QStringLiteral("Agent installiert: ") + QString::number(times.size()) +
           QStringLiteral(" Startzeit(en) täglich. Datei: ") +
           displayPath(environment, environment.unitFolder / timerFile);
}

QString ScheduleAgent::reinstall(const Environment& environment, const std::vector<CrawlSchedule>& plans) {
    // One disable stands for both unloads: the timer is the only unit that was enabled.
    disableTimer(environment);
    // With the timer stopped, the enable in install starts it from the new file; starting one
    // already running would do nothing.
    return install(environment, plans);
}

QString ScheduleAgent::uninstall(const Environment& environment) {
    disableTimer(environment);
    // The timer first: the agent counts as gone as soon as it is.
    for (const std::string& name : {timerFile, serviceFile}) {
        std::error_code error;
        // A file that is already missing is not an error, so uninstalling twice succeeds. A real
        // failure on the timer returns before the service file is touched.
        fs::remove(environment.unitFolder / name, error);
        if (error) return QStringLiteral("Konnte die Agent-Datei nicht löschen: ") + fromUTF8(error.message());
    }
    (void)systemctl(environment, {"daemon-reload"});  // forgets the removed units; nothing to report
    return QStringLiteral("Agent entfernt. Pläne laufen wieder nur bei offener App.");
}

}  // namespace pelmora
