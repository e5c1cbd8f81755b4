// The inspector's tabs "Übersicht", "Inhalt" and "Technik": the row's stored columns as section
// cards, rows and notes, the summary of the row's finding groups that belong to a tab, the
// social meta group and the internal link rank. Each builder returns a fresh column of sections
// (16 apart) for one row; a section with nothing to show is left out. The overview embeds the
// SERP preview and the screenshot card that the inspector keeps across rows.
//
// GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <TesselStore/URLStore.h>

#include <Inspector/InspectorFindingKind.h>
#include <Inspector/InspectorFindings.h>
#include <Inspector/InspectorTab.h>

namespace pelmora {

class MainWindowModel;

// The tab in whose summary a finding kind's groups appear ("custom" only under "Befunde").
InspectorTab summaryTab(InspectorFindingKind kind);

// The social fields of a row that are not empty, in display order.
struct InspectorSocialGroup {
    const tessel::store::URLStore& store;
    tessel::store::URLID id;

    std::vector<std::pair<QString, QString>> presentFields() const;
    // Null when no field is present.
    QWidget* build(QWidget* parent) const;
};

struct InspectorTabContents {
    InspectorTabContents() = delete;

    // The "Titel" row: value, whether it is orange, and its help text, for the effective
    // "titleTooLong" threshold (clamped to 0…65,535; 600 without the rule).
    struct TitleRow {
        QString value;
        bool attention = false;
        QString help;
    };
    static TitleRow titleRow(const std::string& title, std::uint16_t pixelWidth, std::int64_t threshold);

    // "0,500": three decimals, German in any process locale like every figure beside it.
    static QString scoreText(double score);
    // "3 von 1.250": both grouped the German way.
    static QString rankText(std::uint32_t rank, std::size_t count);

    static QWidget* overview(MainWindowModel& model, tessel::store::URLID id, QWidget* serpPreview,
                             QWidget* screenshot);
    static QWidget* content(MainWindowModel& model, tessel::store::URLID id,
                            const std::vector<InspectorFindings::DetailGroup>& groups,
                            const std::function<void()>& showFindings);
    static QWidget* technical(MainWindowModel& model, tessel::store::URLID id,
                              const std::vector<InspectorFindings::DetailGroup>& groups,
                              const std::function<void()>& showFindings);
    // "Befunde auf dieser Seite" with the groups of `tab`; null when none belongs to it.
    static QWidget* summary(InspectorTab tab, const std::vector<InspectorFindings::DetailGroup>& groups,
                            const std::function<void()>& showFindings, QWidget* parent);
    // "Interne Verlinkung"; null without link edges.
    static QWidget* linkRank(MainWindowModel& model, tessel::store::URLID id, QWidget* parent);
};

}  // namespace pelmora
