/*
 * Switches between a placeholder page and a content page, and ties a load to the time the widget
 * is on screen. A derived pane builds its content under pageParent(), hands it over with
 * setContent() and picks the page from its refresh(). A show event creates a stop source, passes
 * the token to the load and then refreshes; hiding or destroying the widget requests the stop.
 */
#include <Structure/StructurePane.h>

#include <QAbstractItemDelegate>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <Common/UnavailableContent.h>

namespace pelmora {

StructurePane::StructurePane(Load load, QWidget* parent) : QWidget(parent), load_(std::move(load)) {
    setMinimumWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    placeholder_ = new UnavailableContent(pages_);
    pages_->addWidget(placeholder_);
    layout->addWidget(pages_);
}

StructurePane::~StructurePane() {
    // Destroying a std::stop_source requests no stop by itself, so a load still holding the token
    // has to be told here.
    if (appearance_) appearance_->request_stop();
}

QWidget* StructurePane::pageParent() const { return pages_; }

QTreeView* StructurePane::makeList(const char* name, QAbstractItemModel* model, QAbstractItemDelegate* delegate,
                                   QWidget* parent) {
    auto* list = new QTreeView(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setHeaderHidden(true);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setExpandsOnDoubleClick(false);
    // The view's setters take no ownership; as children of the list, model and delegate are
    // deleted with it.
    model->setParent(list);
    delegate->setParent(list);
    list->setModel(model);
    list->setItemDelegate(delegate);
    return list;
}

void StructurePane::setContent(QWidget* content) {
    content_ = content;
    pages_->addWidget(content);
}

bool StructurePane::showsPlaceholder() const { return pages_->currentWidget() == placeholder_; }

void StructurePane::showPlaceholder(std::string_view symbol, const QString& title, const QString& description,
                                    bool busy) {
    placeholder_->present(symbol, title, description, busy);
    pages_->setCurrentWidget(placeholder_);
}

void StructurePane::showContent() {
    if (content_ != nullptr) pages_->setCurrentWidget(content_);
}

void StructurePane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A second show event without a hide in between keeps the current token and starts no second
    // load.
    if (appearance_) return;
    appearance_.emplace();
    if (load_) load_(appearance_->get_token());
    refresh();
}

void StructurePane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (appearance_) appearance_->request_stop();
    appearance_.reset();
}

}  // namespace pelmora
