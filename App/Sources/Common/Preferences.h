// The application's preference values (QSettings, INI format, under the organisation and
// application names the program sets once at start), with every key in one place.
//
// Writes never wait for the disk on the calling thread: a value set goes into the settings'
// in-memory cache at once (every QSettings of the process reads it from there), and the file is
// written and synced by a helper thread once no value has been set for a short quiet period, so a
// burst of keystrokes or a drag costs one write. `flush()` writes at once; the application calls
// it when it quits, so nothing set just before is lost. Every Preferences reads and writes
// through one QSettings object: opening a QSettings writes pending changes on the spot. GUI
// thread only.
//
// JSON values are stored as bytes. A stored value that no longer decodes is never simply
// overwritten: `setAside` moves it to a dated key first, so a later version's data survives an
// older build.
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>

namespace pelmora {

class Preferences {
public:
    // Keys, with the identifier prefix.
    static inline const QString crawlSettingsKey = QStringLiteral("org.pelmora.CrawlSettings.v1");
    static inline const QString crawlProfilesKey = QStringLiteral("org.pelmora.CrawlProfiles.v1");
    static inline const QString activeCrawlProfileKey = QStringLiteral("org.pelmora.CrawlProfiles.active.v1");
    static inline const QString crawlSchedulesKey = QStringLiteral("org.pelmora.CrawlSchedules.v1");
    static inline const QString problemRuleSettingsKey = QStringLiteral("org.pelmora.ProblemRuleSettings.v1");
    static inline const QString semanticSettingsKey = QStringLiteral("org.pelmora.semantic.v1");
    // The green-hosting service's address without the host to check (scheme, host, optional
    // port and path); the public greencheck API when not set.
    static inline const QString greenCheckBaseURLKey = QStringLiteral("org.pelmora.GreenCheck.baseURL");

    // Keys without the identifier prefix.
    static inline const QString integrationsSettingsKey = QStringLiteral("integrations.settings");

    Preferences();

    bool contains(const QString& key) const;
    // The stored value as QSettings gives it; `fallback` when the key is missing.
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    // The stored bytes; nothing when the key is missing or holds no bytes.
    std::optional<QByteArray> bytes(const QString& key) const;
    // The stored text; nothing when the key is missing or holds no text.
    std::optional<QString> string(const QString& key) const;

    // The stored flag; nothing when the key is missing or holds no flag.
    std::optional<bool> flag(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void setBytes(const QString& key, const QByteArray& value) { setValue(key, value); }
    void setFlag(const QString& key, bool value) { setValue(key, value); }
    void setString(const QString& key, const QString& value) { setValue(key, value); }
    void remove(const QString& key);

    // Moves the value of `key` to `key` + ".unreadable-yyyyMMdd-HHmmss" (local time; "-2", "-3"
    // … appended while that key is taken) and returns the new key without the identifier
    // prefix, for the message that tells the user.
    QString setAside(const QString& key);

    // Reads the JSON bytes under `key` with `decode` (which throws on anything it cannot read).
    // Nothing stored: nothing. Stored but unreadable: the value is set aside, `notice` tells so
    // ("Gespeicherte <what> waren nicht lesbar und wurden beiseitegelegt (<key>)."), and the
    // result is nothing.
    template <class Decode>
    auto decodeOrSetAside(const QString& key, Decode&& decode, const QString& what, std::optional<QString>& notice)
        -> std::optional<decltype(decode(std::string_view()))> {
        if (!contains(key)) {
            return std::nullopt;
        }
        if (const auto stored = bytes(key)) {
            try {
                return decode(std::string_view(stored->constData(), static_cast<std::size_t>(stored->size())));
            } catch (const std::exception&) {
                // set aside below
            }
        }
        notice = QStringLiteral("Gespeicherte ") + what + QStringLiteral(" waren nicht lesbar und wurden beiseitegelegt (") +
                 setAside(key) + QStringLiteral(").");
        return std::nullopt;
    }

    // Writes every pending change of the process to disk now, on the calling thread.
    void sync() { flush(); }
    static void flush();

    // For tests: the quiet period after the last change before the write (default 400 ms), and
    // how many times the file has been written and synced because of changes made here.
    static void setQuietPeriod(std::chrono::milliseconds period);
    static std::uint64_t writesToDisk();

private:
    // One QSettings for the process, never destroyed: opening another writes whatever changes
    // are pending, there and then, on the opening thread.
    static QSettings& settings();
};

}  // namespace pelmora
