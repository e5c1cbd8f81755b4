// The checks of what the window shows of fixed things: the Quick Look extensions, the grid's
// columns and the equal width of the load indicator's values.
#include <UICheck/UICheck.h>

#include <QSet>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdint>

#include <TesselCore/ProcessMetrics.h>

#include <DataGrid/URLTableController.h>
#include <Toolbar/Lastwert.h>
#include <UICheck/UICheckIntern.h>

namespace pelmora {

namespace {

using uicheck::formatted;

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

}  // namespace

// Passes each content type of a fixed table to `endung` and compares the answer as an exact
// string. An extension with a leading dot or in upper case therefore fails; the dot in the message
// is added there.
UICheck::Failures UICheck::pruefeQuickLookEndungen(const Endung& endung) {
    struct Fall {
        std::optional<std::string> contentType;
        std::string erwartet;
    };
    // The rows cover separate rules: parameters after a semicolon are dropped, case is ignored,
    // "image/svg+xml" loses its suffix, and both a generic binary type and an absent one end at
    // "txt".
    const std::array<Fall, 10> faelle{{
        {"text/html", "html"},
        {"text/html; charset=utf-8", "html"},
        {"TEXT/HTML", "html"},
        {"application/pdf", "pdf"},
        {"image/png", "png"},
        {"image/svg+xml", "svg"},
        {"application/json", "json"},
        {"text/css", "css"},
        {"application/octet-stream", "txt"},
        {std::nullopt, "txt"},
    }};
    Failures failures;
    for (const Fall& fall : faelle) {
        const std::string erhalten = endung(fall.contentType);
        if (erhalten == fall.erwartet) continue;
        // The three-argument form of `arg` fills its markers in one pass, so a percent sign inside
        // a content type cannot be taken for a later marker.
        failures << QStringLiteral("Quick Look: %1 -> .%2 statt .%3")
                        .arg(QString::fromStdString(fall.contentType.value_or("(nil)")),
                             QString::fromStdString(erhalten), QString::fromStdString(fall.erwartet));
    }
    log(QStringLiteral("Quick Look: %1 Content-Types richtig zugeordnet").arg(faelle.size()));
    return failures;
}

std::vector<UICheck::Spalte> UICheck::gridSpalten() {
    std::vector<Spalte> spalten;
    // Going through `allCases` keeps the declaration order and lets a newly declared column into
    // the check without an edit here. A column counts as sortable when it maps to a sort column.
    for (const URLTableController::Column column : URLTableController::allCases) {
        spalten.push_back({std::string(URLTableController::rawValue(column)),
                           URLTableController::sortColumn(column).has_value(),
                           URLTableController::visibleByDefault(column)});
    }
    return spalten;
}

UICheck::Failures UICheck::pruefeSpalten(const std::vector<Spalte>& spalten) {
    const auto gesamt = static_cast<qsizetype>(spalten.size());
    const auto sortierbar = std::count_if(spalten.begin(), spalten.end(), [](const Spalte& s) { return s.sortierbar; });
    const auto sichtbar = std::count_if(spalten.begin(), spalten.end(), [](const Spalte& s) { return s.sichtbar; });
    QSet<QString> kennungen;
    for (const Spalte& spalte : spalten) kennungen.insert(QString::fromStdString(spalte.kennung));

    Failures failures;
    if (sortierbar < 6) {
        failures << QStringLiteral("Spalten: nur %1 sortierbare — das ist weniger als die Grunddaten brauchen")
                        .arg(sortierbar);
    }
    // The default selection has to be a real choice. With 52 columns, 1 to 51 visible ones pass,
    // while 0 and 52 fail; an empty list fails too, since both counts are 0.
    if (sichtbar == 0 || sichtbar == gesamt) {
        failures << QStringLiteral("Spalten: die Vorauswahl ist leer oder vollständig (%1 von %2)")
                        .arg(sichtbar)
                        .arg(gesamt);
    }
    // The set merges equal identifiers, so 52 columns with one shared identifier leave 51 entries.
    // The message says that a clash exists, not which columns cause it.
    if (kennungen.size() < gesamt) {
        failures << QStringLiteral(
            "Spalten: zwei Spalten teilen sich eine Kennung — die Autosave-Daten von Qt hängen daran");
    }
    log(QStringLiteral("Spalten: %1 gesamt, %2 voreingestellt sichtbar, %3 sortierbar")
            .arg(gesamt)
            .arg(sichtbar)
            .arg(sortierbar));
    return failures;
}

double UICheck::lastwertBreite(const QString& beschriftung, const QString& wert, const QString& platzhalter) {
    // The display takes its fonts from its host when it is built, as it does in the toolbar.
    const std::unique_ptr<QWidget> host = uicheck::gastgeber();
    // The host owns the display as its Qt parent and deletes it on return, after the width has
    // been read. Building a new display per call keeps a width reached by one value from carrying
    // over to the next.
    auto* anzeige = new Lastwert(beschriftung, wert, platzhalter, host.get());
    return anzeige->sizeHint().width();
}

UICheck::Failures UICheck::pruefeGleicheBreite(const QString& beschriftung, const QStringList& werte,
                                               const QString& platzhalter, const Breite& messen) {
    // Without this exit, `front()` below would be called on an empty vector, which is undefined.
    if (werte.isEmpty()) return {beschriftung + QStringLiteral(": keine Werte zu prüfen")};

    // Keeps the text beside its width so that a failure can quote both extremes.
    struct Messung {
        QString wert;
        double breite = 0;
    };
    std::vector<Messung> messungen;
    for (const QString& wert : werte) messungen.push_back({wert, messen(beschriftung, wert, platzhalter)});
    // Strict comparisons: among equal widths the earlier value stays.
    Messung schmalste = messungen.front();
    Messung breiteste = messungen.front();
    for (const Messung& messung : messungen) {
        if (messung.breite < schmalste.breite) schmalste = messung;
        if (messung.breite > breiteste.breite) breiteste = messung;
    }

    Failures failures;
    // Comparing only the extremes covers every pair. Widths of 60.0 and 60.5 pass, 60 and 61 fail,
    // so a whole pixel is already too much.
    if (breiteste.breite - schmalste.breite > 0.5) {
        failures << beschriftung + QStringLiteral(": ") + quoted(breiteste.wert) + QStringLiteral(" ist ") +
                        formatted("%.1f", {breiteste.breite}) + QStringLiteral(" pt breit, ") + quoted(schmalste.wert) +
                        QStringLiteral(" nur ") + formatted("%.1f", {schmalste.breite}) +
                        QStringLiteral(
                            " pt — die Anzeige hängt am Inhalt und verschiebt beim Wechsel alles links davon");
    }
    // `arg` applies only to the literal it follows; label and placeholder are joined on afterwards
    // and never searched for markers.
    log(beschriftung + QStringLiteral(": %1 Fassungen, alle ").arg(werte.size()) +
        formatted("%.1f", {breiteste.breite}) + QStringLiteral(" pt breit (Platzhalter ") + quoted(platzhalter) +
        QStringLiteral(")"));
    return failures;
}

QStringList UICheck::ramTexte() {
    std::vector<std::uint64_t> bytes{0, 1, 1023, 1024};
    // Takes each power of two from 2^10 to 2^40 with both neighbours, for example 1048575, 1048576
    // and 1048577, so that texts on either side of a unit change are measured.
    for (int k = 10; k <= 40; ++k) {
        // The one must be 64 bits wide, because shifting a plain int by up to 40 places is
        // undefined.
        const std::uint64_t power = std::uint64_t{1} << k;
        bytes.insert(bytes.end(), {power - 1, power, power + 1});
    }
    std::vector<std::string> texte;
    for (const std::uint64_t count : bytes) texte.push_back(tessel::core::formatBytes(count));
    // Plain byte-wise order; the texts are ASCII.
    std::sort(texte.begin(), texte.end());
    // `unique` removes only neighbouring duplicates and so relies on the sort above. Repeats do
    // occur: 1023 and 1024 are in the starting list and come again with k = 10.
    texte.erase(std::unique(texte.begin(), texte.end()), texte.end());
    QStringList result;
    for (const std::string& text : texte) result << QString::fromStdString(text);
    return result;
}

QStringList UICheck::cpuTexte() {
    QStringList texte;
    // One, two and three digits are all represented, up to 999, which has as many digits as the
    // placeholder "888 %".
    for (const double prozent : {0.0, 4.0, 9.0, 10.0, 42.0, 99.0, 100.0, 255.0, 800.0, 999.0}) {
        texte << formatted("%.0f %%", {prozent});
    }
    // The dash is the text `ToolbarState` starts with, so the change from it to a first number
    // must not alter the width either.
    texte << QStringLiteral("–");
    return texte;
}

// Both lists are measured even if the first one fails, and the RAM failures come first in the
// result.
UICheck::Failures UICheck::pruefeLastanzeige(const Breite& messen) {
    Failures failures = pruefeGleicheBreite(QStringLiteral("RAM"), ramTexte(), QStringLiteral("1024 MB"), messen);
    failures += pruefeGleicheBreite(QStringLiteral("CPU"), cpuTexte(), QStringLiteral("888 %"), messen);
    return failures;
}

}  // namespace pelmora
