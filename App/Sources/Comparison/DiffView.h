// DiffView: the main window's comparison pane for one comparison category. A header with the
// category's title and hit count, the buttons "Vergleichsstand…", "Vergleichen" and
// "Redirect-Map…", the label of the two crawls compared with an icon-only "Entfernen", and the
// coordinator's status line; below a divider the placeholder "Noch kein Vergleich" until a
// result exists, then the category's list (DiffListModel).
//
// The pane keeps no state of its own: it shows the window's DiffCoordinator, the window's store
// and row count, and calls the coordinator and the window's comparison action. It follows the
// coordinator's signals itself; the window calls refresh() when its store or counts change.
//
// Paths, file names and status texts are crawled or user-chosen text: every label is plain.
//
// GUI thread only.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <TesselStore/URLStore.h>

#include <Sidebar/SidebarItem.h>

class QAbstractItemView;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace pelmora {

class DiffCoordinator;
class DiffListModel;

// What the pane reads of its window and asks of it.
struct DiffPaneWindow {
    std::function<std::shared_ptr<const tessel::store::URLStore>()> store;  // the open crawl's store
    std::function<std::int64_t()> total;                                     // rows of the open crawl
    std::function<void()> compare;                                           // the window's comparison action
};

class DiffView : public QWidget {
    Q_OBJECT

public:
    static inline const QString placeholderTitle = QStringLiteral("Noch kein Vergleich");
    static inline const QString placeholderDescription = QStringLiteral(
        "Einen früheren Crawl als Vergleichsstand öffnen und \u201EVergleichen\" drücken. Sichern lässt sich der "
        "offene Crawl über Exportieren \u2192 Crawl sichern.");

    // "Fehlend", "Neu", "Geändert", "Weiterleitungen".
    static QString title(DiffCategory category);
    // The label of the two crawls: none loaded, or "vorher: <name> (<n> Zeilen)  ·  nachher: …".
    static QString vergleichsBeschriftung(const std::optional<QString>& previousName, std::int64_t previousRows,
                                          std::int64_t openRows);

    DiffView(DiffCoordinator& coordinator, DiffCategory category, DiffPaneWindow window, QWidget* parent = nullptr);

    // Reads coordinator and window again.
    void refresh();

    DiffCategory category() const noexcept { return category_; }
    // For the window's tests.
    QLabel* titleLabel() const noexcept { return title_; }
    QLabel* hitCountLabel() const noexcept { return hitCount_; }
    QPushButton* loadButton() const noexcept { return load_; }
    QPushButton* compareButton() const noexcept { return compare_; }
    QPushButton* redirectMapButton() const noexcept { return redirectMap_; }
    QToolButton* removeButton() const noexcept { return remove_; }
    QLabel* comparisonLabel() const noexcept { return label_; }
    QLabel* statusLabel() const noexcept { return status_; }
    QWidget* placeholder() const noexcept { return placeholder_; }
    QAbstractItemView* list() const noexcept { return list_; }
    DiffListModel* listModel() const noexcept { return model_; }
    bool showsPlaceholder() const;

private:
    QWidget* buildHeader();
    QWidget* buildPlaceholder();
    void buildList();

    DiffCoordinator& coordinator_;
    DiffCategory category_;
    DiffPaneWindow window_;

    QLabel* title_ = nullptr;
    QLabel* hitCount_ = nullptr;
    QPushButton* load_ = nullptr;
    QPushButton* compare_ = nullptr;
    QPushButton* redirectMap_ = nullptr;
    QLabel* label_ = nullptr;
    QToolButton* remove_ = nullptr;
    QLabel* status_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QAbstractItemView* list_ = nullptr;
    DiffListModel* model_ = nullptr;
};

}  // namespace pelmora
