// StructurePane: what the structure and duplicates panes share: a placeholder in place of the
// content while there is none to show, and the load the pane asks for while it is shown. Showing
// the pane starts the load with a fresh stop token; hiding it requests the stop, so a load still
// in the controller's pause is dropped and the next appearance asks again.
//
// GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

class QAbstractItemDelegate;
class QAbstractItemModel;
class QStackedWidget;
class QTreeView;

namespace pelmora {

class UnavailableContent;

class StructurePane : public QWidget {
    Q_OBJECT

public:
    ~StructurePane() override;

    // Reads the window's state again (the window calls it when its store changes).
    virtual void refresh() = 0;

    UnavailableContent* placeholder() const noexcept { return placeholder_; }
    bool showsPlaceholder() const;

protected:
    using Load = std::function<void(std::stop_token)>;
    StructurePane(Load load, QWidget* parent);

    // The page shown by showContent; set once, by the constructor of the pane.
    void setContent(QWidget* content);
    void showPlaceholder(std::string_view symbol, const QString& title, const QString& description, bool busy = false);
    void showContent();
    QWidget* pageParent() const;
    // A list of the pane: no header, uniform rows, nothing to select or edit; a click is the
    // pane's to handle (double clicks do not expand).
    static QTreeView* makeList(const char* name, QAbstractItemModel* model, QAbstractItemDelegate* delegate,
                               QWidget* parent);

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Load load_;
    std::optional<std::stop_source> appearance_;
    QStackedWidget* pages_ = nullptr;
    UnavailableContent* placeholder_ = nullptr;
    QWidget* content_ = nullptr;
};

}  // namespace pelmora
