// TesselTableView: the grid's table. It is its own scroll area (scrollbars always on, per-pixel
// scrolling, rows of one fixed height, which is what keeps a 1,000,000-row view cheap).
//
// Beyond QTableView it
// - turns a plain space bar into `onSpace` (Quick Look) and swallows it even without a
//   callback; a space with Shift, Control, Alt, Meta or the keypad flag reaches the table;
// - owns the header's column menu and the autosave of the column layout, and keeps both when
//   the header is replaced (installHeader carries the layout over to the new header);
// - tints the highlighted (sorted) column.
//
// GUI thread only.
#pragma once

#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QTimer>

#include <functional>
#include <optional>

#include <DataGrid/ColumnLayoutStore.h>



namespace pelmora {

class TesselTableView : public QTableView {
    Q_OBJECT

public:
    explicit TesselTableView(QWidget* parent = nullptr);
    ~TesselTableView() override;

    std::function<void()> onSpace;

    // Installs `header` (the table takes it), carrying the current header's layout, menu and
    // autosave over to it. The old header is deleted.
    void installHeader(QHeaderView* header);

    // The menu the header offers on a right click (owned by the table).
    QMenu* headerMenu() const noexcept { return headerMenu_; }
    void setHeaderMenu(QMenu* menu);

    // Restores the saved layout from `store` (when one fits) and from then on saves every
    // change of order, width or visibility there.
    void restoreAndAutosaveLayout(ColumnLayoutStore store);
    // Saves the layout shortly (changes come in bursts while a column is dragged).
    void saveLayoutSoon();

    // The model column drawn with a tint (the sorted one); -1 for none.
    int highlightedColumn() const noexcept { return highlightedColumn_; }
    void setHighlightedColumn(int logicalColumn);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void configureHeader(QHeaderView& header);
    void connectHeader(QHeaderView& header);
    void saveLayoutNow();

    QPointer<QMenu> headerMenu_;
    std::optional<ColumnLayoutStore> layoutStore_;
    // Coalesces the stream of resize signals of one drag into one write.
    QTimer saveTimer_;
    int highlightedColumn_ = -1;
};

}  // namespace pelmora
