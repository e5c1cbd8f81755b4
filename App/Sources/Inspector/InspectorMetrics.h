// InspectorMetrics: key figures side by side in equal cells, a 26-high divider before every
// cell but the first. A cell is its value (callout, rounded, semibold, one line) above its
// label (caption2, secondary), 7 of space above and below. A value too wide for its cell first
// shrinks, down to 70 % of its size, and only then is cut. One accessible element.
// GUI thread only.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

namespace pelmora {

class InspectorMetrics : public QWidget {
    Q_OBJECT

public:
    struct Item {
        QString value;
        QString label;
    };

    explicit InspectorMetrics(std::vector<Item> items, QWidget* parent = nullptr);

    // The value labels in item order (what each shows now, after shrinking or cutting).
    const std::vector<QLabel*>& valueLabels() const noexcept { return values_; }

    // The smallest share of its size a value shrinks to before it is cut.
    static constexpr double minimumScale = 0.7;

private:
    std::vector<QLabel*> values_;
};

}  // namespace pelmora
