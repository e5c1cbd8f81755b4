// InspectorTabPicker: the segmented choice of the inspector's tab ("Ansicht", its title not
// shown), small. The findings segment reads "Befunde" and, from one problem on, "Befunde <n>"
// in plain digits. It reads and writes the choice through its binding. GUI thread only.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>

#include <Common/Binding.h>
#include <Inspector/InspectorTab.h>

class QAbstractButton;
class QButtonGroup;

namespace pelmora {

class InspectorTabPicker : public QWidget {
    Q_OBJECT

public:
    InspectorTabPicker(Binding<InspectorTab> selection, std::int64_t problemCount, QWidget* parent = nullptr);

    // The segment of `tab`.
    QAbstractButton* segment(InspectorTab tab) const { return segments_[static_cast<std::size_t>(tab)]; }
    // Shows the binding's tab as chosen.
    void refresh();

    static QString segmentLabel(InspectorTab tab, std::int64_t problemCount);

signals:
    // The user picked a tab (it is written through the binding already).
    void picked(pelmora::InspectorTab tab);

private:
    Binding<InspectorTab> selection_;
    QButtonGroup* group_ = nullptr;
    std::array<QAbstractButton*, 4> segments_{};
};

}  // namespace pelmora
