// AdaptiveGridLayout: items in as many equal columns as fit, each at least `minimumColumnWidth`
// wide, filled row by row; a narrower width gives fewer columns (at least one). Heights follow
// the width (heightForWidth), so it wraps inside scroll areas and box layouts.
#pragma once

#include <QLayout>
#include <QList>

namespace pelmora {

class AdaptiveGridLayout : public QLayout {
public:
    AdaptiveGridLayout(int minimumColumnWidth, int spacing, QWidget* parent = nullptr);
    ~AdaptiveGridLayout() override;

    // The number of columns at a content width.
    int columnCount(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;

    int minimumColumnWidth_;
    QList<QLayoutItem*> items_;
};

}  // namespace pelmora
