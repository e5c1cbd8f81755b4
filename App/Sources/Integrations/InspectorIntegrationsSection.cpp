/*
 * Shows what outside services know about one crawled row, as a group of label and value lines with
 * a button that fetches field data. The constructor loads the secrets, connects the change signals
 * of the data store, the coordinator and the model to `rebuild`, and calls it once. `rebuild`
 * drops the old group and makes a new one from the current state, so no widget is updated in
 * place. The click handler only starts a fetch; its progress, outcome and values come back through
 * those signals. The helpers at the top turn stored results into coloured lines.
 */
#include <Integrations/InspectorIntegrationsSection.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

#include <Common/ToneColor.h>
#include <Inspector/InspectorGroup.h>
#include <Inspector/InspectorRow.h>
#include <Integrations/IntegrationsCoordinator.h>
#include <Common/ChromeText.h>
#include <Window/MainWindowModel.h>

namespace pelmora {

namespace ti = tessel::integrations;
using Service = ti::IntegrationService;
using Line = InspectorIntegrationsSection::Line;

namespace {

// Uses the default locale for the decimal and group separators, so the text is for display and not
// for parsing back.
QString number(double value, int decimals) { return QLocale().toString(value, 'f', decimals); }
QString percent(double fraction) { return number(fraction * 100, 1) + QStringLiteral(" %"); }

Tone categoryTone(const ti::CoreWebVitalsCategory& category) {
    switch (category.kind()) {
        case ti::CoreWebVitalsCategory::Kind::good: return Tone::green;
        case ti::CoreWebVitalsCategory::Kind::needsImprovement: return Tone::orange;
        case ti::CoreWebVitalsCategory::Kind::poor: return Tone::red;
        // Ends in the same tone as a value without a category. With no `default` label, compilers
        // can warn when a new kind is added.
        case ti::CoreWebVitalsCategory::Kind::unbekannt: break;
    }
    return Tone::primary;
}

// The lines "LCP (<source>)", "CLS (<source>)", "INP (<source>)" of the metrics present, in that
// order; `value` is the member that holds a metric's number.
template <class Metric>
void addFieldLines(std::vector<Line>& out, const QString& source, const std::optional<Metric> (&metrics)[3],
                   double Metric::*value, const QPalette& palette) {
    // Paired with `metrics` by index, so callers must pass LCP, CLS and INP in this order; index 1
    // is also what leaves out the unit.
    const char* const names[] = {"LCP", "CLS", "INP"};
    for (int i = 0; i < 3; ++i) {
        const std::optional<Metric>& metric = metrics[i];
        // CLS has no unit; the other two are milliseconds.
        const QString unit = i == 1 ? QString() : QStringLiteral(" ms");
        // A missing metric is passed on as an empty value, for which `feldwert` returns no line,
        // so gaps leave no blank rows.
        auto line = InspectorIntegrationsSection::feldwert(
            QString::fromLatin1(names[i]) + QStringLiteral(" (") + source + QStringLiteral(")"),
            metric ? std::optional<double>((*metric).*value) : std::nullopt,
            metric ? std::optional<ti::CoreWebVitalsCategory>(metric->category) : std::nullopt, unit, palette);
        if (line) out.push_back(std::move(*line));
    }
}

// The value lines of one row, in the card's order.
std::vector<Line> lines(const IntegrationsCoordinator& integrations, tessel::store::URLID id, const QPalette& palette) {
    // Reads only what is already attached to the row and starts no fetch. Each of the four sources
    // is looked up separately, and one without an entry adds nothing.
    const IntegrationDataStore& data = integrations.data();
    const QColor primary = toneColor(Tone::primary, palette);
    std::vector<Line> out;
    if (const auto found = data.searchConsole().find(id); found != data.searchConsole().end()) {
        const ti::SearchConsoleRow& row = found->second;
        const IntegrationsCoordinator::Settings& settings = integrations.settings();
        out.push_back({QStringLiteral("Klicks"), number(row.clicks, 0), primary});
        out.push_back({QStringLiteral("Impressionen"), number(row.impressions, 0), primary});
        out.push_back({QStringLiteral("CTR"), percent(row.ctr), primary});
        out.push_back({QStringLiteral("Position"), number(row.position, 1), primary});
        // The period entered now, also when the row was fetched for an earlier one.
        out.push_back(
            {QStringLiteral("Zeitraum"),
             chrome::fromUTF8(settings.startDate) + QStringLiteral(" bis ") + chrome::fromUTF8(settings.endDate),
             primary});
    }
    if (const auto found = data.analytics().find(id); found != data.analytics().end()) {
        const ti::GA4Row& row = found->second;
        out.push_back({QStringLiteral("Sitzungen"), number(row.sessions, 0), primary});
        out.push_back({QStringLiteral("Aktive Nutzer"), number(row.activeUsers, 0), primary});
        out.push_back({QStringLiteral("Absprungrate"), percent(row.bounceRate), primary});
    }
    if (const auto found = data.pageSpeed().find(id); found != data.pageSpeed().end()) {
        const ti::PageSpeedResult& result = found->second;
        // PageSpeed and CrUX keep their number in different members, `percentile` and `p75`; the
        // member pointer lets both share one template. The source in the label keeps the two sets
        // apart when a row has both.
        addFieldLines(out, QStringLiteral("Feld"), {result.lcpFieldMS, result.clsField, result.inpFieldMS},
                      &ti::FieldMetric::percentile, palette);
    }
    if (const auto found = data.crux().find(id); found != data.crux().end()) {
        const ti::ChromeUXReportResult& record = found->second;
        addFieldLines(out, QStringLiteral("CrUX p75"), {record.lcp, record.cls, record.inp},
                      &ti::CruxPercentileMetric::p75, palette);
    }
    return out;
}

}  // namespace

std::optional<Line> InspectorIntegrationsSection::feldwert(const QString& label, std::optional<double> value,
                                                           const std::optional<ti::CoreWebVitalsCategory>& kategorie,
                                                           const QString& einheit, const QPalette& palette) {
    if (!value) return std::nullopt;
    // An empty unit marks a unitless score, which needs the decimals: 0.12 is shown as 0.120,
    // while 845 with the unit " ms" is shown as 845 ms. A new caller with a unitless whole number
    // would get three decimals too.
    const int decimals = einheit.isEmpty() ? 3 : 0;
    const Tone tone = kategorie ? categoryTone(*kategorie) : Tone::primary;
    return Line{label, number(*value, decimals) + einheit, toneColor(tone, palette)};
}

InspectorIntegrationsSection::InspectorIntegrationsSection(MainWindowModel& model, tessel::store::URLID id,
                                                           QWidget* parent)
    : QWidget(parent),
      model_(model),
      id_(id) {
    setObjectName(QStringLiteral("integrationsSection"));
    // `rebuild` adds its group to this layout, so it has to exist before the first call.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    IntegrationsCoordinator& integrations = model_.integrations();
    // Whether a service is connected is first asked here, when a row's outside data is shown.
    integrations.loadSecrets();
    IntegrationDataStore& data = integrations.data();
    // The connections follow `loadSecrets`, so a signal it emits directly causes no rebuild here;
    // the call at the end of the constructor picks up the result.
    for (auto changed : {&IntegrationDataStore::searchConsoleChanged, &IntegrationDataStore::analyticsChanged,
                         &IntegrationDataStore::pageSpeedChanged, &IntegrationDataStore::cruxChanged}) {
        connect(&data, changed, this, &InspectorIntegrationsSection::rebuild);
    }
    for (auto changed : {&IntegrationsCoordinator::authorizedChanged, &IntegrationsCoordinator::isBusyChanged,
                         &IntegrationsCoordinator::settingsChanged, &IntegrationsCoordinator::statusChanged}) {
        connect(&integrations, changed, this, &InspectorIntegrationsSection::rebuild);
    }
    connect(&model_, &MainWindowModel::storeChanged, this, &InspectorIntegrationsSection::rebuild);
    rebuild();
}

void InspectorIntegrationsSection::rebuild() {
    // The old group may hold the button whose click led here: it goes once that click is over.
    if (group_) {
        // `deleteLater` acts only once control is back in the event loop. Hiding the group at once
        // keeps the old and the new one from showing together until then.
        group_->hide();
        group_->deleteLater();
        group_ = nullptr;
        // The button lives inside the old group, and the new build may not create one, so the
        // pointer is cleared with it.
        fetchButton_ = nullptr;
    }
    IntegrationsCoordinator& integrations = model_.integrations();
    const IntegrationDataStore& data = integrations.data();
    // An entry counts as data even if none of its three metrics holds a value.
    const bool hasPageSpeed = data.pageSpeed().contains(id_);
    const bool hasCrux = data.crux().contains(id_);
    const bool hasData =
        hasPageSpeed || hasCrux || data.searchConsole().contains(id_) || data.analytics().contains(id_);
    const auto& authorized = integrations.authorized();
    // With a service authorized but nothing attached the section stays, to offer the button or the
    // note. Returning here leaves `group_` null, which the next rebuild accepts.
    if (!hasData && authorized.empty()) {
        setVisible(false);
        return;
    }

    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(7);
    for (const Line& line : lines(integrations, id_, palette())) {
        stack->addWidget(new InspectorRow(line.label, line.value, line.color, false, content));
    }
    // Either service is enough, as one fetch call serves both. Search Console or GA4 alone brings
    // no button, since their data is not fetched per row.
    if (authorized.contains(Service::pageSpeedInsights) || authorized.contains(Service::chromeUXReport)) {
        auto* button = new QPushButton(hasPageSpeed || hasCrux ? QStringLiteral("Feldwerte neu holen")
                                                               : QStringLiteral("Feldwerte für diese URL holen"),
                                       content);
        button->setObjectName(QStringLiteral("fieldDataButton"));
        // Busy counts for any work of the coordinator, also a fetch for another row. The signal
        // for its end triggers a rebuild, which makes an enabled button.
        button->setEnabled(!integrations.isBusy());
        // The fetch attaches to this row, whatever is selected when it ends.
        connect(button, &QPushButton::clicked, this,
                [this, id = id_] { model_.integrations().fetchFieldData(id, model_.store()); });
        auto* inset = new QVBoxLayout;
        inset->setContentsMargins(0, 4, 0, 0);
        inset->addWidget(button, 0, Qt::AlignLeft);
        stack->addLayout(inset);
        fetchButton_ = button;
    }
    // The fetch is asked for here, so here it shows that it runs and how it ended.
    if (integrations.isBusy() && integrations.fieldDataRow() == id_) {
        // Takes precedence over the report, so a repeated fetch does not show the previous outcome
        // beside the running bar. The row is compared because a fetch started for another row can
        // still be running.
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        auto* busy = new QProgressBar(content);
        busy->setObjectName(QStringLiteral("fieldDataBusy"));
        busy->setRange(0, 0);  // indeterminate
        busy->setTextVisible(false);
        busy->setFixedSize(48, 8);
        line->addWidget(busy, 0, Qt::AlignVCenter);
        line->addWidget(chrome::captionLabel(QStringLiteral("Feldwerte werden geholt…"), Tone::secondary, content,
                                             "fieldDataProgress"),
                        1);
        stack->addLayout(line);
    } else if (const IntegrationsCoordinator::FieldDataReport* report = integrations.fieldDataReport();
               report != nullptr && report->id == id_) {
        // The report carries the row it belongs to, so an outcome does not appear under a
        // different row.
        QLabel* outcome =
            chrome::captionLabel(report->text, report->failed ? Tone::red : Tone::secondary, content, "fieldDataStatus");
        outcome->setWordWrap(true);
        outcome->setTextFormat(Qt::PlainText);  // server text
        stack->addWidget(outcome);
    }
    // Reached only with at least one authorized service, because the early return above has dealt
    // with the case of none.
    if (!hasData) {
        QLabel* note = chrome::captionLabel(
            QStringLiteral(
                "Für diese Zeile liegt nichts vor. Search Console und GA4 werden für den ganzen Crawl geholt "
                "(Einstellungen → Anbindungen), Feldwerte je Zeile."),
            Tone::secondary, content, "nothingAttached");
        note->setWordWrap(true);
        stack->addWidget(note);
    }

    // Without data the group is marked in its header, so that it can be told from a filled one
    // there.
    const std::optional<QString> badge = hasData ? std::nullopt : std::optional<QString>(QStringLiteral("leer"));
    group_ = new InspectorGroup(QStringLiteral("Anbindungen"), badge, toneColor(Tone::secondary, palette()), content,
                                expandedKey, hasData, this);
    group_->setObjectName(QStringLiteral("integrationsGroup"));
    layout()->addWidget(group_);
    // Shown within its column; a section without a parent must not become a window of its own.
    if (!isWindow()) setVisible(true);
}

}  // namespace pelmora
