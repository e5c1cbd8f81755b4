// InspectorIntegrationsSection: the inspector card "Anbindungen" of one row, the last section of
// the technical tab. It shows the outside data attached to the row — Search Console and GA4
// values fetched for the whole crawl, page-speed and CrUX field values fetched for this row from
// here — and, while PageSpeed or CrUX is connected, the button that fetches the field values.
//
// The card is absent while the row has no data and no service is connected. Otherwise it is an
// InspectorGroup whose open state is one preference for every row and window; while the user
// never toggled it, it opens for rows with data and stays closed for rows without.
//
// It keeps no state: it rebuilds its group whenever the window's data store, the coordinator's
// connected services, busy flag or settings, or the window's store change. A fetch started here
// attaches to the row it was started for, whatever is selected when it ends; while it runs the
// card of that row shows its progress ("fieldDataProgress"), and afterwards its messages
// ("fieldDataStatus", red when a service failed), which also go to the coordinator's status.
//
// Numbers are written in the user's locale. GUI thread only.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <optional>

#include <TesselIntegrations/CoreWebVitals.h>
#include <TesselStore/URLTypes.h>

class QPushButton;

namespace pelmora {

class InspectorGroup;
class MainWindowModel;

class InspectorIntegrationsSection : public QWidget {
    Q_OBJECT

public:
    static inline const QString expandedKey = QStringLiteral("org.pelmora.Inspector.integrations.expanded");

    // One value line of the card.
    struct Line {
        QString label;
        QString value;
        QColor color;
    };

    InspectorIntegrationsSection(MainWindowModel& model, tessel::store::URLID id, QWidget* parent = nullptr);

    tessel::store::URLID id() const noexcept { return id_; }
    // The card's group; null while the card is absent.
    InspectorGroup* group() const noexcept { return group_; }
    // The field-value button; null while neither PageSpeed nor CrUX is connected.
    QPushButton* fetchButton() const noexcept { return fetchButton_; }

    // A field value's line, or none without a value: with the unit " ms" (LCP, INP) no decimals,
    // without a unit (CLS) three; coloured by the service's category (green, orange, red, or
    // the primary colour for a word the scale does not know).
    static std::optional<Line> feldwert(const QString& label, std::optional<double> value,
                                        const std::optional<tessel::integrations::CoreWebVitalsCategory>& kategorie,
                                        const QString& einheit, const QPalette& palette);

private:
    void rebuild();

    MainWindowModel& model_;
    tessel::store::URLID id_;
    // Children: the group is replaced (and the button with it) only by rebuild().
    InspectorGroup* group_ = nullptr;
    QPushButton* fetchButton_ = nullptr;
};

}  // namespace pelmora
