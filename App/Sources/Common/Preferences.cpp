#include <Common/Preferences.h>

#include <QDateTime>

namespace pelmora {

// The default QSettings: on Linux an INI file, $XDG_CONFIG_HOME/<organisation>/<application>.conf,
// the same file every other part of the application writes its view state to.
Preferences::Preferences() = default;

std::optional<QByteArray> Preferences::bytes(const QString& key) const {
    const QVariant value = settings_.value(key);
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

std::optional<bool> Preferences::flag(const QString& key) const {
    const QVariant value = settings_.value(key);
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    // The INI file gives a flag back as its text.
    if (value.typeId() == QMetaType::QString) {
        if (value.toString() == QStringLiteral("true")) return true;
        if (value.toString() == QStringLiteral("false")) return false;
    }
    return std::nullopt;
}

QString Preferences::setAside(const QString& key) {
    const QString base = key + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base;
    for (int n = 2; settings_.contains(target); ++n) {
        target = base + QLatin1Char('-') + QString::number(n);
    }
    settings_.setValue(target, settings_.value(key));
    settings_.remove(key);
    settings_.sync();
    const QString prefix = QStringLiteral("org.pelmora.");
    return target.startsWith(prefix) ? target.mid(prefix.size()) : target;
}

}  // namespace pelmora
