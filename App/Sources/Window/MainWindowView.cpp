/*
 * Ties one main window to a model made on demand and to the settings that windows share. A show
 * event calls model(), which makes the model, the settings host and the operations, then has
 * buildContent() lay out the toolbar, columns and sheets; appear() then starts the window's tasks.
 * Hiding, closing and destruction lead to disappear(), which cancels what startTasks() collected
 * in tasks_. A change of the model's selection replaces the centre view. Panel visibility goes to
 * the stored settings first and then over ViewSettingsBus to the other windows, which reload it.
 */
#include <Window/MainWindowView.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHideEvent>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>

#include <CrawlLog/CrawlLogPanel.h>
#include <CrawlLog/CrawlLogViewState.h>
#include <Common/Preferences.h>
#include <Scheduling/CrawlPlanDispatch.h>
#include <CrawlSettings/CrawlSettingsHost.h>
#include <Documents/DokumentEmpfang.h>
#include <Inspector/InspectorView.h>
#include <CrawlSources/JournalStore.h>
#include <Toolbar/MainToolbar.h>
#include <Window/MainWindowChrome.h>
#include <ProblemRules/ProblemRuleStore.h>
#include <System/ScriptingBridge.h>
#include <Window/SheetPresenter.h>
#include <Window/UnsavedCrawl.h>
#include <Sidebar/SidebarView.h>
#include <Window/WindowOperations.h>
#include <PelmoraApp.h>
#include <Updates/CrawlWache.h>

namespace pelmora {

namespace {

// Serves twice in readLinkMap(): as the value of a missing key and as the replacement for an
// unknown one.
const QString linkMapDefault = QStringLiteral("bereiche");

QString readLinkMap(QSettings& settings) {
    const QString stored = settings.value(QLatin1String(MainWindowView::ViewSettings::linkMapKey), linkMapDefault).toString();
    static const QStringList known{QStringLiteral("bereiche"), QStringLiteral("unterbereiche"), QStringLiteral("seiten")};
    // An unknown value is replaced in the answer only; the stored text stays as it is until a view
    // writes a new one.
    return known.contains(stored) ? stored : linkMapDefault;
}

// The site a window crawls, as its title: "127.0.0.1:18403", "www.shop.test"; nothing (the
// application's name) before a usable start address.
QString siteTitle(const QString& startURL) {
    const auto url = tessel::core::URLNormalizer::tryNormalizeUserInput(startURL.toStdString(),
                                                                        tessel::core::NormalizationPolicy::crawl());
    if (!url) return {};
    QString title = QString::fromStdString(url->host);
    if (url->port) title += QLatin1Char(':') + QString::number(*url->port);
    return title;
}

}  // namespace

// Made on the first call and kept until the process ends, so windows can connect and emit without
// regard to the order of destruction at exit.
ViewSettingsBus& ViewSettingsBus::shared() {
    static ViewSettingsBus* bus = new ViewSettingsBus();
    return *bus;
}

MainWindowView::ViewSettings MainWindowView::ViewSettings::load(QSettings& settings) {
    ViewSettings loaded;
    loaded.inspectorVisible = settings.value(QLatin1String(inspectorVisibleKey), true).toBool();
    // toInt() sets the flag to false for a missing key and for text that is no number, and the
    // width becomes 0, which buildContent() reads as the ideal width. A stored number is clamped
    // instead, so a stored 0 comes back as a width within the column's limits and not as "never
    // dragged".
    bool stored = false;
    const int width = settings.value(QLatin1String(inspectorWidthKey)).toInt(&stored);
    loaded.inspectorWidth =
        stored ? std::clamp(width, InspectorView::columnMinimumWidth, InspectorView::columnMaximumWidth) : 0;
    // The log's values, including those for missing keys, come from CrawlLogViewState, so the
    // initialisers in ViewSettings do not show through here.
    CrawlLogViewState log(settings);
    loaded.crawlLogVisible = log.visible();
    loaded.crawlLogHeight = log.height();
    return loaded;
}

QString MainWindowView::ViewSettings::linkMapDarstellung(QSettings& settings) { return readLinkMap(settings); }

MainWindowView::MainWindowView(ViewSettings settings, QWidget* parent)
    : MainWindowView(settings, Options{}, parent) {}

// No model and no content are made here. registry_ and runSchedule_ read options_ after the
// argument was moved into it, which depends on options_ being declared before them. registry_ is a
// reference, so a registry given in the options must outlive the window.
MainWindowView::MainWindowView(ViewSettings settings, Options options, QWidget* parent)
    : QMainWindow(parent),
      settings_(settings),
      options_(std::move(options)),
      registry_(options_.registry != nullptr ? *options_.registry : ViewRegistry::shared()),
      runSchedule_(options_.runSchedule.value_or(PelmoraApp::contains("--run-schedule"))) {
    // Until there is a start address the window bears the application's name; then the site's.
    setWindowTitle(QString());
    setMinimumSize(minimumContentWidth, minimumContentHeight);
    // windowHandle() is null until the native window exists, and focused is null when no window of
    // the application has the focus; without the null check the two would compare equal. Losing
    // the focus publishes nothing, so the last published model stays.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        if (focused != nullptr && focused == windowHandle() && model_) MainWindowModelKey::publish(model_.get());
    });
    connect(&ViewSettingsBus::shared(), &ViewSettingsBus::changed, this, [this] {
        if (!model_) return;
        QSettings stored;
        const ViewSettings now = ViewSettings::load(stored);
        // The window that caused the change has already updated settings_ and returns here. Just
        // the two visibility flags are taken over: a width dragged in another window does not move
        // the columns of this one.
        if (now.inspectorVisible == settings_.inspectorVisible && now.crawlLogVisible == settings_.crawlLogVisible) return;
        settings_.inspectorVisible = now.inspectorVisible;
        settings_.crawlLogVisible = now.crawlLogVisible;
        applyPanels();
    });
}

// Members are destroyed before the QWidget base deletes its children, so child views left to the
// base would outlive model_. Tasks are cancelled first, while the model still exists. If the model
// was never made, the pointers are null and the deletes do nothing.
MainWindowView::~MainWindowView() {
    disappear();
    // The views refer to the model: they go before it does.
    delete sheets_;
    delete toolbar_;
    delete takeCentralWidget();
}

// The order matters: the host takes the model's stores, the operations take both, and
// buildContent() dereferences all three through viewContext(). model_ is set before the content is
// built, so a nested call returns the same model. modelMade comes last, when the parts of the
// window can be reached.
MainWindowModel& MainWindowView::model() {
    if (!model_) {
        MainWindowModel::Environment environment = options_.environment;
        model_ = std::make_unique<MainWindowModel>(environment);
        settingsHost_ = std::make_unique<CrawlSettingsStoresHost>(model_->crawlSettingsStore(), model_->profileStore(),
                                                                  model_->problemRuleStore());
        // The signal reports later changes only, so the present address is handed over by hand,
        // here and again for the window title.
        settingsHost_->setStartURL(model_->startURL());
        MainWindowModel* made = model_.get();
        connect(made, &MainWindowModel::startURLChanged, settingsHost_.get(), &CrawlSettingsStoresHost::setStartURL);
        // Two windows tell their sites apart in the window list.
        setWindowTitle(siteTitle(model_->startURL()));
        connect(made, &MainWindowModel::startURLChanged, this,
                [this](const QString& url) { setWindowTitle(siteTitle(url)); });
        settingsHost_->problemRulesApplied = [made] { made->problemRuleSettingsChanged(); };
        operations_ = options_.makeOperations ? options_.makeOperations(*made, *settingsHost_)
                                              : std::make_unique<ModelWindowOperations>(*made, *settingsHost_);
        buildContent();
        emit modelMade(made);
    }
    return *model_;
}

// Needs the model, operations and host, so it may be called only once model() has made them. The
// category is a snapshot of the selection at the time of the call, while the three bindings read
// the stored settings anew on each get and thus see what another window wrote.
ViewContext MainWindowView::viewContext(QWidget* parent) const {
    ViewContext context{*model_, *operations_, *settingsHost_, parent, std::nullopt, {}, {}, {}};
    if (model_->selection() && model_->selection()->kind() == SidebarItem::Case::diff) {
        context.category = model_->selection()->category();
    }
    context.linkMapDarstellung = Binding<QString>{[] {
                                                      QSettings settings;
                                                      return readLinkMap(settings);
                                                  },
                                                  [](QString value) {
                                                      Preferences().setString(QLatin1String(ViewSettings::linkMapKey), value);
                                                  }};
    context.alsTreemap = Binding<bool>{[] {
                                           QSettings settings;
                                           return settings.value(QLatin1String(ViewSettings::treemapKey), false).toBool();
                                       },
                                       [](bool value) {
                                           Preferences().setFlag(QLatin1String(ViewSettings::treemapKey), value);
                                       }};
    context.inspectorTab = Binding<QString>{[] {
                                                QSettings settings;
                                                return settings
                                                    .value(QLatin1String(ViewSettings::inspectorTabKey),
                                                           QStringLiteral("uebersicht"))
                                                    .toString();
                                            },
                                            [](QString value) {
                                                Preferences().setString(QLatin1String(ViewSettings::inspectorTabKey), value);
                                            }};
    return context;
}

// Runs once, from model(). inspector_, detail_ and detailLayout_ must exist before applyPanels(),
// which uses them without a check.
void MainWindowView::buildContent() {
    MainWindowModel& model = *model_;

    toolbar_ = new MainToolbar(Binding<bool>{[this] { return settings_.inspectorVisible; },
                                             [this](bool visible) { setInspectorVisible(visible); }},
                               Binding<bool>{[this] { return settings_.crawlLogVisible; },
                                             [this](bool visible) { setCrawlLogVisible(visible); }},
                               this);
    addToolBar(toolbar_);
    bindToolbar(*toolbar_, model, *operations_);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    // Columns cannot be dragged shut; the inspector disappears only through its visibility flag,
    // which keeps the flag and the screen in step.
    splitter_->setChildrenCollapsible(false);

    sidebar_ = new SidebarView(model.problemRuleStore(), splitter_);
    sidebar_->setMinimumWidth(SidebarView::columnMinimumWidth);
    sidebar_->setMaximumWidth(SidebarView::columnMaximumWidth);
    bindSidebar(*sidebar_, model);
    splitter_->addWidget(sidebar_);

    detail_ = new QWidget(splitter_);
    detailLayout_ = new QVBoxLayout(detail_);
    detailLayout_->setContentsMargins(0, 0, 0, 0);
    detailLayout_->setSpacing(0);
    // The centre view gets a host of its own, so replacing it leaves the divider and log panel
    // below in their places. Stretch 1 gives the host the spare height.
    centreHost_ = new QWidget(detail_);
    auto* centreLayout = new QVBoxLayout(centreHost_);
    centreLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout_->addWidget(centreHost_, 1);
    splitter_->addWidget(detail_);

    inspector_ = registry_.makeView(WindowView::inspector, viewContext(splitter_));
    inspector_->setParent(splitter_);
    splitter_->addWidget(inspector_);

    // Indices follow the order of the addWidget() calls: 0 sidebar, 1 detail, 2 inspector. Only
    // the detail column takes the extra width when the window grows.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setStretchFactor(2, 0);
    // Clamped again because settings given straight to the constructor need not have passed
    // through load().
    const int inspectorWidth =
        settings_.inspectorWidth > 0
            ? std::clamp(settings_.inspectorWidth, InspectorView::columnMinimumWidth, InspectorView::columnMaximumWidth)
            : InspectorView::columnIdealWidth;
    // The detail column gets the rest of the minimum width: with a sidebar of 250 and an inspector
    // of 300 that is 1080 - 250 - 300 = 530. QSplitter then fits these sizes to its real width.
    splitter_->setSizes({SidebarView::columnIdealWidth,
                         minimumContentWidth - SidebarView::columnIdealWidth - inspectorWidth, inspectorWidth});
    setCentralWidget(splitter_);
    // A width the user drags the inspector to is the width of every window opened after.
    connect(splitter_, &QSplitter::splitterMoved, this, [this](int, int handle) {
        // Handle n lies to the left of widget n, so the inspector's is handle 2 and a drag of the
        // sidebar's edge is ignored. A hidden inspector has size 0, which must not be stored as
        // its width.
        if (handle != splitter_->indexOf(inspector_) || !inspector_->isVisible()) return;
        settings_.inspectorWidth = splitter_->sizes().value(2);
        Preferences().setValue(QLatin1String(ViewSettings::inspectorWidthKey), settings_.inspectorWidth);
    });

    // The first centre view is made by hand from the current selection; the connection below
    // covers later changes.
    rebuildCentre();
    applyPanels();
    connect(&model, &MainWindowModel::selectionChanged, this, &MainWindowView::rebuildCentre);

    // The context is built when a sheet is made, not here, so it carries the selection of that
    // moment.
    sheets_ = new SheetPresenter(*this, model, [this](WindowSheet sheet) {
        return registry_.makeSheet(sheet, viewContext(this));
    });
}

// The new view is in place and in centre_ before the old one is deleted, so centreView() does not
// return a widget about to go. centre_ is a QPointer: a view already destroyed elsewhere reads as
// null and is not deleted twice.
void MainWindowView::rebuildCentre() {
    QWidget* previous = centre_.data();
    QWidget* next = registry_.makeView(centreViewFor(model_->selection()), viewContext(centreHost_));
    next->setParent(centreHost_);
    centreHost_->layout()->addWidget(next);
    centre_ = next;
    if (previous != nullptr) {
        centreHost_->layout()->removeWidget(previous);
        delete previous;
    }
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    next->show();
}

// Brings the panels in line with settings_ and can be called repeatedly. The inspector is merely
// hidden and keeps its state; the log panel is created and deleted, its QPointer telling whether
// it exists.
void MainWindowView::applyPanels() {
    if (!model_) return;
    inspector_->setVisible(settings_.inspectorVisible);
    if (settings_.crawlLogVisible && crawlLogPanel_.isNull()) {
        divider_ = new QFrame(detail_);
        divider_->setFrameShape(QFrame::HLine);
        divider_->setFrameShadow(QFrame::Sunken);
        // state refers to preferences, so preferences must be declared first. Both binding
        // functions share ownership of the pair, which keeps it alive as long as either of them
        // exists.
        struct Stored {
            Preferences preferences;
            CrawlLogViewState state{preferences};
        };
        auto stored = std::make_shared<Stored>();
        // The stored height goes to the panel as it is; the panel keeps its own limits.
        crawlLogPanel_ = new CrawlLogPanel(model_->crawlLog(),
                                           Binding<double>{[stored] { return stored->state.height(); },
                                                           [stored](double height) { stored->state.setHeight(height); }},
                                           nullptr, detail_);
        detailLayout_->addWidget(divider_);
        detailLayout_->addWidget(crawlLogPanel_);
    } else if (!settings_.crawlLogVisible && !crawlLogPanel_.isNull()) {
        // Deleting the widgets takes them out of the layout and resets both QPointers to null, so
        // the next request to show the log builds a new pair.
        delete divider_.data();
        delete crawlLogPanel_.data();
    }
    if (toolbar_ != nullptr) toolbar_->refreshPanelToggles();
}

// The value is stored before the signal because other windows reload it from the settings, and
// settings_ is updated before it so that this window's own handler finds no difference. Without a
// model applyPanels() does nothing, and buildContent() applies the flag later.
void MainWindowView::setInspectorVisible(bool visible) {
    Preferences().setFlag(QLatin1String(ViewSettings::inspectorVisibleKey), visible);
    settings_.inspectorVisible = visible;
    applyPanels();
    emit ViewSettingsBus::shared().changed();
}

void MainWindowView::setCrawlLogVisible(bool visible) {
    Preferences preferences;
    CrawlLogViewState(preferences).setVisible(visible);
    settings_.crawlLogVisible = visible;
    applyPanels();
    emit ViewSettingsBus::shared().changed();
}

// The content is made before the base class handles the event. Spontaneous events come from the
// window system, as when a minimised window is restored, and do not count as an appearance.
void MainWindowView::showEvent(QShowEvent* event) {
    model();
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) appear();
}

void MainWindowView::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    // A minimised window still runs its crawl and its tasks: only a real hide is a
    // disappearance.
    if (!event->spontaneous()) disappear();
}

void MainWindowView::closeEvent(QCloseEvent* event) {
    // A running or unsaved crawl goes with the window: only after the question.
    if (model_ && !mayDropCrawl(*model_, this, CrawlDrop::closing)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    // The hide event that follows an accepted close finds appeared_ already false and does nothing
    // more.
    if (event->isAccepted()) disappear();
}

// The flag is set before the work, so a nested show does not start the tasks twice; after a hide
// the next show runs all of this again. The waiting document is handed over before startTasks(),
// since firstShowStart() asks whether one was received.
void MainWindowView::appear() {
    if (appeared_) return;
    appeared_ = true;
    MainWindowModel& shown = model();
    ScriptingBridge::shared().model = &shown;
    DokumentEmpfang::shared().nachreichen();
    CrawlWache::melde(&shown);
    // If the window already has the focus, focusWindowChanged does not fire again, so the model is
    // published here.
    if (isActiveWindow()) MainWindowModelKey::publish(&shown);
    sheets_->presentRaised();
    startTasks();
}

// May be called repeatedly, by hide, close and destructor. A true appeared_ implies that appear()
// made the model, so model_ is not null below.
void MainWindowView::disappear() {
    if (!appeared_) return;
    appeared_ = false;
    for (const WindowTaskHandle& task : tasks_) task->cancel();
    tasks_.clear();
    CrawlWache::abmelden(model_.get());
}

void MainWindowView::startTasks() {
    MainWindowModel& model = *model_;
    WindowOperations& operations = *operations_;

    // 1 and 2 run while the window is shown.
    tasks_.push_back(model.makeTask());
    operations.trackLoad(tasks_.back());
    tasks_.push_back(model.makeTask());
    operations.runScheduler(tasks_.back());

    // 3 to 5 do their work once per appearance, after the window is on screen.
    const WindowTaskHandle once = model.makeTask();
    tasks_.push_back(once);
    // With the model as context the timer's call is dropped once the model is gone. Between the
    // steps the handle is checked again: if a step led to the window being hidden, disappear() has
    // cancelled it and the remaining steps are skipped.
    QTimer::singleShot(0, &model, [this, once] {
        if (!once->isLive()) return;
        if (runSchedule_) {
            const WindowTaskHandle scheduled = model_->makeTask();
            // Stored before the run starts, so that hiding the window cancels the run too.
            tasks_.push_back(scheduled);
            // The application ends, not just the window: the launch was for this run.
            auto quit = options_.quit ? options_.quit : [] { QCoreApplication::quit(); };
            operations_->runDueScheduleIfAny(scheduled, quit);
        }
        if (!once->isLive()) return;
        firstShowStart();
        if (!once->isLive()) return;
        scanForRecovery();
    });
}

void MainWindowView::firstShowStart() {
    // Only a window that could crawl at once and holds nothing, was not opened for a document
    // and does not run a scheduled plan starts by itself: in practice a test data set. A live
    // window's empty address would only fail. A window opened for a script's or a plan's crawl
    // already crawls by now.
    const MainWindowModel& model = *model_;
    // Despite the name this is reached on each appearance; a window that already has rows or crawl
    // progress stops here.
    if (model.holdsCrawl() || !canStartCrawl(model)) return;
    if (DokumentEmpfang::shared().hatEmpfangen() || runSchedule_) return;
    operations_->startCrawl(true);
}

void MainWindowView::scanForRecovery() {
    // A crawl killed before its first checkpoint left a folder with nothing to recover in it.
    (void)JournalStore::removeFoldersWithoutCheckpoint();
    // Read after the clean-up, so folders just removed are not in the list.
    std::vector<JournalStore::Zurueckgelassen> journals = JournalStore::abandoned();
    // A journal opened once is not offered again; "Unterbrochene Crawls…" still lists it.
    const bool offer = std::any_of(journals.begin(), journals.end(),
                                   [](const JournalStore::Zurueckgelassen& journal) { return !journal.geoeffnet; });
    // offer is worked out before the move empties journals, and the list is set before the sheet's
    // flag so that the sheet finds it. With two journals, one of them opened before, the sheet is
    // raised and the model gets both; with both opened before, the model gets the list but no
    // sheet is raised.
    model_->setAbandonedJournals(std::move(journals));
    if (offer) model_->setShowRecoverySheet(true);
}

}  // namespace pelmora
