/*
 * Builds a row of exclusive buttons, one per entry of allInspectorTabs, and keeps it in step with
 * a binding. A click travels as the button group's id, which is the tab's enum value, into the
 * binding and then out as picked. refresh goes the other way, from the binding to the checked
 * button.
 */
#include <Inspector/InspectorTabPicker.h>

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

#include <Common/ChromeText.h>

namespace pelmora {

InspectorTabPicker::InspectorTabPicker(Binding<InspectorTab> selection, std::int64_t problemCount, QWidget* parent)
    : QWidget(parent), selection_(std::move(selection)) {
    setAccessibleName(QStringLiteral("Ansicht"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    const QFont small = chrome::styledFont(chrome::TextStyle::subheadline, font());
    for (const InspectorTab tab : allInspectorTabs) {
        auto* segment = new QToolButton(this);
        segment->setObjectName(QString::fromLatin1(rawValue(tab).data(), static_cast<qsizetype>(rawValue(tab).size())));
        segment->setText(segmentLabel(tab, problemCount));
        segment->setCheckable(true);
        segment->setFont(small);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group_->addButton(segment, static_cast<int>(tab));
        row->addWidget(segment);
        // The enum value is both the array index here and the group's id above, so it must stay
        // within 0 to 3, the slots of segments_.
        segments_[static_cast<std::size_t>(tab)] = segment;
    }
    // setChecked does not raise idClicked, so showing the stored tab never writes it back.
    refresh();
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        const auto tab = static_cast<InspectorTab>(id);
        selection_.set(tab);
        emit picked(tab);
    });
}

void InspectorTabPicker::refresh() { segment(selection_.get())->setChecked(true); }

QString InspectorTabPicker::segmentLabel(InspectorTab tab, std::int64_t problemCount) {
    // With 12 problems the findings tab reads its label, a space and 12; with 0 just the label.
    if (tab != InspectorTab::befunde || problemCount < 1) return label(tab);
    // Grouped like the findings line above it.
    return label(tab) + QStringLiteral(" ") + chrome::groupedCount(problemCount);
}

}  // namespace pelmora
