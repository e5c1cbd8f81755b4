// InspectorRow: a label (caption, secondary) and its value (callout, optionally monospaced,
// selectable, in the value's colour). Side by side — label left, value right on one line, at
// least 10 apart — while the value fits beside the label; otherwise stacked: the label above
// the value, 3 apart, the value wrapped over as many lines as it needs. GUI thread only.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace pelmora {

class InspectorRow : public QWidget {
    Q_OBJECT

public:
    InspectorRow(const QString& label, const QString& value, QColor color, bool monospaced, QWidget* parent = nullptr);

    QLabel* labelLabel() const noexcept { return label_; }
    QLabel* valueLabel() const noexcept { return value_; }
    // Whether `width` puts the value below the label.
    bool isStacked(int width) const;
    bool isStacked() const { return isStacked(width()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int sideBySideSpacing = 10;
    static constexpr int stackedSpacing = 3;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QLabel* label_ = nullptr;
    QLabel* value_ = nullptr;
};

}  // namespace pelmora
