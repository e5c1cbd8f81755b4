/*
 * Ties a window's show and hide events to its model. The first call to model() makes the model;
 * each show then hands it to the scripting bridge and to CrawlWache, and the destructor or a hide
 * that does not come from the window system takes it off the latter again. The first show also
 * loads the abandoned journals.
 */
#include "MainWindow/MainWindowView.h"

#include <QShowEvent>
#include <QWidget>

#include "DokumentEmpfang.h"
#include "MainWindow/CrawlLogViewState.h"
#include "MainWindow/JournalStore.h"
#include "MainWindow/MainWindowModel.h"
#include "MainWindow/ScriptingBridge.h"
#include "Updates/CrawlWache.h"

namespace pelmora {

MainWindowView::ViewSettings MainWindowView::ViewSettings::load(QSettings& settings) {
    ViewSettings loaded;
    loaded.inspectorVisible = settings.value(QLatin1String(inspectorVisibleKey), true).toBool();
    CrawlLogViewState log(settings);
    loaded.crawlLogVisible = log.visible();
    loaded.crawlLogHeight = log.height();
    return loaded;
}

MainWindowView::MainWindowView(ViewSettings settings, QWidget* parent)
    : QMainWindow(parent), settings_(settings) {
    setWindowTitle(QStringLiteral("Pelmora"));
    auto* content = new QWidget(this);
    content->setMinimumSize(minimumContentWidth, minimumContentHeight);
    setCentralWidget(content);
}

MainWindowView::~MainWindowView() {
    // Has to run in the destructor body, while model_ still exists: members are destroyed only
    // after it.
    CrawlWache::abmelden(model_.get());
}

MainWindowModel& MainWindowView::model() {
    if (!model_) {
        model_ = std::make_unique<MainWindowModel>();
        // Sent once, after model_ is set, so a slot that calls model() gets this model instead of
        // making another.
        emit modelMade(model_.get());
    }
    return *model_;
}

void MainWindowView::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    MainWindowModel& shown = model();
    ScriptingBridge::shared().model = &shown;
    // A document opened before this window existed waits for the first model shown.
    DokumentEmpfang::shared().nachreichen();
    CrawlWache::melde(&shown);
    if (!shownBefore_) {
        // Set before the call, so a show event raised from within firstShow does not list the
        // journals again.
        shownBefore_ = true;
        firstShow();
    }
}

void MainWindowView::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    // A minimised window still runs its crawl: only a real hide leaves the guard.
    if (!event->spontaneous()) CrawlWache::abmelden(model_.get());
}

void MainWindowView::firstShow() {
    auto journals = JournalStore::abandoned();
    // Read before the list is moved away.
    const bool any = !journals.empty();
    model_->setAbandonedJournals(std::move(journals));
    if (any) model_->setShowRecoverySheet(true);
}

}  // namespace pelmora
