// SortableHeaderView: the grid's header. It lets QHeaderView track resizing and moving as
// usual and decides on release whether the press was a click that sorts:
// - a press within the last 4 px of a section (the resize grip) never sorts;
// - a horizontal move of 4 px or more between press and release (a drag) never sorts.
// A click reports the section's visual index (its place in the current, moved order) through
// `onClick`. Qt's own click sorting (sectionClicked, sortIndicatorChanged) stays unused.
//
// GUI thread only.
#pragma once

#include <QHeaderView>

#include <functional>

namespace pelmora {

class SortableHeaderView : public QHeaderView {
    Q_OBJECT

public:
    // Width of the strip at a section's right edge that never sorts, and the horizontal move
    // that turns a click into a drag.
    static constexpr int sortEdge = 4;

    explicit SortableHeaderView(QWidget* parent = nullptr);

    std::function<void(int visualIndex)> onClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int pressedSection_ = -1;  // logical index; -1 when the press cannot sort
    int pressX_ = 0;
};

}  // namespace pelmora
