/*
 * Reads preference values by strict type and moves those the caller cannot decode to another key,
 * all through one QSettings object.
 */
#include "MainWindow/Preferences.h"

#include <QCoreApplication>
#include <QDateTime>

namespace pelmora {

Preferences::Preferences() : settings_(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                                       QCoreApplication::applicationName()) {}

std::optional<QByteArray> Preferences::bytes(const QString& key) const {
    const QVariant value = settings_.value(key);
    // The stored type is checked first, because toByteArray would also convert text and so hide a
    // value of the wrong kind.
    if (value.typeId() != QMetaType::QByteArray) {
        return std::nullopt;
    }
    return value.toByteArray();
}

std::optional<QString> Preferences::string(const QString& key) const {
    const QVariant value = settings_.value(key);
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

QString Preferences::setAside(const QString& key) {
    const QString base = key + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base;
    // With the base key and "-2" both taken, n reaches 3 and the value goes to base + "-3".
    for (int n = 2; settings_.contains(target); ++n) {
        target = base + QLatin1Char('-') + QString::number(n);
    }
    // Copied before the old key is removed, then synced at once so the move does not wait for Qt's
    // later write.
    settings_.setValue(target, settings_.value(key));
    settings_.remove(key);
    settings_.sync();
    const QString prefix = QStringLiteral("org.pelmora.");
    return target.startsWith(prefix) ? target.mid(prefix.size()) : target;
}

}  // namespace pelmora
