#include <UICheck/UICheck.h>

#include <QByteArray>

#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <utility>

#include <ModeRegistry.h>

namespace pelmora {

namespace {

// A check's result, wrapped as a check that ends at once.
UICheck::Check sofort(UICheck::Failures (*check)()) {
    return [check](const UICheck::Done& done) { done(check()); };
}

struct Lauf {
    std::vector<UICheck::Check> checks;
    std::size_t naechster = 0;
    UICheck::Failures failures;
    std::function<void(int)> end;
};

// Starts the next check; its `done` starts the one after it. A check that ends at once nests one
// level deeper, which sixteen checks never make deep.
void weiter(const std::shared_ptr<Lauf>& lauf) {
    if (lauf->naechster == lauf->checks.size()) {
        const int status = UICheck::verdict(lauf->failures);
        lauf->end(status);
        return;
    }
    const UICheck::Check& check = lauf->checks[lauf->naechster++];
    auto beendet = std::make_shared<bool>(false);
    check([lauf, beendet](UICheck::Failures failures) {
        if (*beendet) return;  // a second report would run the rest twice
        *beendet = true;
        lauf->failures += failures;
        weiter(lauf);
    });
}

}  // namespace

void UICheck::run() {
    runChecks(checks(), [](int status) { ModeExit::end(status); });
}

std::vector<UICheck::Check> UICheck::checks() {
    return {
        sofort([] { return pruefeTreemap(); }),
        sofort([] { return pruefeVerlinkungskarte(); }),
        sofort([] { return pruefeKartenausschnitt(); }),
        sofort([] { return pruefeQuickLookEndungen(); }),
        sofort([] { return pruefeSpalten(); }),
        sofort([] { return pruefeLastanzeige(); }),
        [](const Done& done) { pruefeReports(done); },
        [](const Done& done) { pruefeSitemapAbgleich(done); },
        sofort(&pruefeUebersicht),
        sofort([] { return pruefeTiefendiagrammZeichnet(); }),
        sofort([] { return pruefeVerlinkungskarteZeichnet(); }),
        [](const Done& done) { pruefeVerlinkungskarteNachDemLaden(done); },
        sofort(&pruefeAlteEinstellungenBleibenErhalten),
        sofort(&pruefeBefundzaehler),
        sofort(&pruefeBefundzusammenfassung),
        sofort(&pruefeCrawlLog),
    };
}

void UICheck::runChecks(std::vector<Check> checks, std::function<void(int status)> end) {
    weiter(std::make_shared<Lauf>(Lauf{std::move(checks), 0, {}, std::move(end)}));
}

int UICheck::verdict(const Failures& failures) {
    if (failures.isEmpty()) {
        log(QStringLiteral("OK"));
        return 0;
    }
    for (const QString& failure : failures) log(QStringLiteral("FEHLGESCHLAGEN: ") + failure);
    return 1;
}

void UICheck::log(const QString& text) {
    // One write per line, so lines of other writers to standard error never land inside it.
    const QByteArray line = text.toUtf8() + '\n';
    const ssize_t written = ::write(STDERR_FILENO, line.constData(), static_cast<std::size_t>(line.size()));
    (void)written;  // nowhere left to report a failed write to standard error
}

QString UICheck::zahlText(double value) {
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text = error == std::errc() ? std::string(buffer, end) : std::string("nan");
    if (text.find_first_of(".en") == std::string::npos) text += ".0";  // no fraction, exponent, inf or nan
    return QString::fromStdString(text);
}

QString UICheck::punktText(QPointF point) {
    return QStringLiteral("(%1, %2)").arg(zahlText(point.x()), zahlText(point.y()));
}

QString UICheck::rechteckText(QRectF rect) {
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(zahlText(rect.x()), zahlText(rect.y()), zahlText(rect.width()), zahlText(rect.height()));
}

}  // namespace pelmora
