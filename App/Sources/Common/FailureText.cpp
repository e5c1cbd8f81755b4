/*
 * Turns a caught error into the German text a user reads. Snapshot errors are recognised by their
 * dynamic type and mapped case by case, with both snapshot types drawing on the same phrases for a
 * wrong file, a damaged file and an unsupported version. Errors of outside services arrive as an
 * exception_ptr, are rethrown to be sorted by catch clause, and take the quota wording when the
 * service reports an exhausted quota.
 */
#include <Common/FailureText.h>

#include <TesselIntegrations/IntegrationError.h>
#include <TesselStore/CrawlSnapshot.h>
#include <TesselStore/SnapshotFraming.h>

#include <cmath>

namespace pelmora {

namespace {

const QString notAPelmoraFile = QStringLiteral("kein Pelmora-Crawlbestand (die Kennung am Dateianfang fehlt)");
const QString damaged = QStringLiteral("die Datei ist unvollständig oder beschädigt");

QString versionText(std::uint32_t version) {
    return QStringLiteral("das Dateiformat Version %1 kann diese Version von Pelmora nicht lesen").arg(version);
}

}  // namespace

QString failureText(const std::exception& error) {
    // The pointer form of dynamic_cast yields null on a mismatch instead of throwing, so an error
    // of another type moves on to the next test.
    if (const auto* failure = dynamic_cast<const tessel::store::SnapshotFailure*>(&error)) {
        using Case = tessel::store::SnapshotFailure::Case;
        switch (failure->kind()) {
            case Case::cannotCreate: return QStringLiteral("die Datei lässt sich nicht schreiben");
            case Case::cannotOpen: return QStringLiteral("die Datei lässt sich nicht öffnen");
            case Case::unsupportedVersion: return versionText(failure->version());
            case Case::notASnapshot: return notAPelmoraFile;
            case Case::truncated: return damaged;
            case Case::corruptInternPool: return QStringLiteral("die Texte in der Datei sind beschädigt");
        }
    }
    if (const auto* failure = dynamic_cast<const tessel::store::CrawlSnapshot::Failure*>(&error)) {
        using Case = tessel::store::CrawlSnapshot::Failure::Case;
        switch (failure->kind()) {
            case Case::cannotCreate: return QStringLiteral("die Datei lässt sich nicht schreiben");
            case Case::cannotOpen: return QStringLiteral("die Datei lässt sich nicht öffnen");
            case Case::unsupportedVersion: return versionText(failure->version());
            case Case::notACrawlSnapshot: return notAPelmoraFile;
            case Case::truncated: return damaged;
        }
    }
    // Also reached by a snapshot failure whose kind matches no case above.
    return QString::fromUtf8(error.what());
}

QString quotaText(std::optional<double> retryAfterSeconds) {
    const QString exhausted = QStringLiteral("Kontingent erschöpft");
    constexpr double limit = 9'223'372'036'854'775'808.0;  // 2^63
    if (!retryAfterSeconds || !std::isfinite(*retryAfterSeconds)) return exhausted;
    const double seconds = std::trunc(*retryAfterSeconds);
    // 2^63 is exactly a double, while the largest qint64, 2^63 - 1, is not; hence >= at the top
    // and < at the bottom, where -2^63 still fits. The cast below is undefined outside that range.
    // 12.9 is cut to 12 and gives ", in 12 s wieder versuchen".
    if (seconds >= limit || seconds < -limit) return exhausted;
    return exhausted + QStringLiteral(", in ") + QString::number(static_cast<qint64>(seconds)) +
           QStringLiteral(" s wieder versuchen");
}

QString integrationFailureText(const std::exception_ptr& error, const QString& unauthorizedHint) {
    using tessel::integrations::IntegrationError;
    try {
        // The type behind an exception_ptr can only be told by throwing it again; the pointer must
        // not be null.
        std::rethrow_exception(error);
    } catch (const IntegrationError& failure) {
        const QString text = QString::fromStdString(failure.text());
        switch (failure.kind()) {
            case IntegrationError::Kind::network: return QStringLiteral("Netzwerk: ") + text;
            case IntegrationError::Kind::quota: return quotaText(failure.retryAfterSeconds());
            // Joined without a separator, so the hint has to bring its own leading space or
            // punctuation.
            case IntegrationError::Kind::unauthorized: return text + unauthorizedHint;
            case IntegrationError::Kind::malformedResponse: return QStringLiteral("Antwort nicht lesbar: ") + text;
        }
        return QString::fromUtf8(failure.what());
    } catch (const std::exception& failure) {
        // The sign-in's and listener's failures carry German descriptions as what(); the others
        // their case text.
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("unbekannter Fehler");
    }
}

}  // namespace pelmora
