/*
 * Sends formatting and parsing through the same fixed locale, so a grouped count that was
 * displayed can be read back.
 */
#include <Common/DisplayFormat.h>

#include <QDateTime>

namespace pelmora {

QLocale displayLocale() { return QLocale(QLocale::German, QLocale::Germany); }

QString displayCount(std::int64_t count) { return displayLocale().toString(static_cast<qlonglong>(count)); }

QString displayURLCount(std::int64_t count) {
    // Only exactly 1 takes the singular; 0 and negative counts take the plural.
    return displayCount(count) + (count == 1 ? QStringLiteral(" URL") : QStringLiteral(" URLs"));
}

QString displayDateTime(std::int64_t secondsSince1970) {
    // Made once: the grid formats a timestamp per visible row.
    struct Formatter {
        QLocale locale;
        QString format;
    };
    static const Formatter formatter = [] {
        const QLocale locale = displayLocale();
        return Formatter{locale, locale.dateTimeFormat(QLocale::ShortFormat)};
    }();
    return formatter.locale.toString(QDateTime::fromSecsSinceEpoch(secondsSince1970), formatter.format);
}

std::optional<std::int64_t> parseDisplayCount(const QString& text) {
    bool ok = false;
    const qlonglong value = displayLocale().toLongLong(text.trimmed(), &ok);
    // Empty text, stray characters and numbers beyond 64 bits all fail here, which keeps them
    // distinct from a valid 0.
    if (!ok) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

}  // namespace pelmora
