// The application's preference values (QSettings, INI format, under the organisation and
// application names the program sets once at start), with every key in one place.
//
// JSON values are stored as bytes. A stored value that no longer decodes is never simply
// overwritten: `setAside` moves it to a dated key first, so a later version's data survives an
// older build.
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <optional>

namespace pelmora {

class Preferences {
public:
    // Keys, with the identifier prefix.
    static inline const QString crawlSettingsKey = QStringLiteral("org.pelmora.CrawlSettings.v1");
    static inline const QString crawlProfilesKey = QStringLiteral("org.pelmora.CrawlProfiles.v1");
    static inline const QString activeCrawlProfileKey = QStringLiteral("org.pelmora.CrawlProfiles.active.v1");
    static inline const QString problemRuleSettingsKey = QStringLiteral("org.pelmora.ProblemRuleSettings.v1");

    Preferences();

    bool contains(const QString& key) const { return settings_.contains(key); }
    // The stored bytes; nothing when the key is missing or holds no bytes.
    std::optional<QByteArray> bytes(const QString& key) const;
    // The stored text; nothing when the key is missing or holds no text.
    std::optional<QString> string(const QString& key) const;

    void setBytes(const QString& key, const QByteArray& value) { settings_.setValue(key, value); }
    void setString(const QString& key, const QString& value) { settings_.setValue(key, value); }
    void remove(const QString& key) { settings_.remove(key); }

    // Moves the value of `key` to `key` + ".unreadable-yyyyMMdd-HHmmss" (local time; "-2", "-3"
    // … appended while that key is taken) and returns the new key without the identifier
    // prefix, for the message that tells the user.
    QString setAside(const QString& key);

    // Writes pending changes to disk (Qt otherwise writes them later on its own).
    void sync() { settings_.sync(); }

private:
    QSettings settings_;
};

}  // namespace pelmora
