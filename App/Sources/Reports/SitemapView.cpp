/*
 * Shows one of four stacked pages for the sitemap comparison held by a controller that outlives no
 * call made here. Controller signals drive the display: new lists or a new result pass through
 * loadPage into the list model, and refresh then derives the state, the visible page and the
 * header texts from the controller. Requests go the other way through evaluate, which carries a
 * stop token tied to the time the panel is shown. Showing the panel makes a fresh stop source
 * before asking, and hiding or destroying it requests the stop.
 */
#include <Reports/SitemapView.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include <TesselCore/PrintfFormat.h>

#include <Common/UnavailableContent.h>
#include <Reports/SitemapController.h>
#include <Reports/SitemapPageModel.h>
#include <Reports/SitemapRowDelegate.h>
#include <Common/ChromeText.h>

namespace pelmora {

// The controller is kept by reference and must live as long as the panel. The stack is complete
// before loadPage runs at the end, since that call already picks a page and writes the header
// labels.
SitemapView::SitemapView(SitemapController& controller, SitemapPaneSource source, QWidget* parent)
    : QWidget(parent), controller_(controller), source_(std::move(source)) {
    setObjectName(QStringLiteral("SitemapView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    emptyState_ = new UnavailableContent(stack_);
    emptyState_->present("map", QStringLiteral("Kein Sitemap-Abgleich"),
                            QStringLiteral("Der Abgleich gehört zu einem Crawl, der Sitemaps gelesen hat \u2014 "
                                           "\u201ESitemaps als Startpunkte\u201C oder eine Sitemap-URL in den "
                                           "Crawl-Einstellungen. Ein geöffneter Bestand trägt sie nicht."));
    stack_->addWidget(emptyState_);
    comparing_ = buildProgress(QStringLiteral("Wird abgeglichen \u2026"));
    stack_->addWidget(comparing_);
    waiting_ = buildProgress(QString());
    stack_->addWidget(waiting_);
    results_ = buildResults();
    stack_->addWidget(results_);
    column->addWidget(stack_);

    // ---- Following the controller ----
    connect(&controller_, &SitemapController::listsChanged, this, [this] {
        loadPage();
        evaluate();
    });
    connect(&controller_, &SitemapController::resultChanged, this, &SitemapView::loadPage);
    connect(&controller_, &SitemapController::lastBuildMSChanged, this, &SitemapView::refresh);
    // Queued: the controller is still inside its comparison's last step when it announces the
    // end; a comparison dropped for replaced data is asked for again with the current store.
    connect(
        &controller_, &SitemapController::isLoadingChanged, this,
        [this](bool loading) {
            if (!loading) evaluate();
        },
        Qt::QueuedConnection);
    // Second connection to the same signal, not queued: the page changes as soon as loading starts
    // or ends, while the renewed request above waits for the event loop.
    connect(&controller_, &SitemapController::isLoadingChanged, this, &SitemapView::refresh);
    loadPage();
}

// Destroying a stop_source does not stop its tokens, so the request has to be made here for a
// panel that goes without a hideEvent.
SitemapView::~SitemapView() { presence_.request_stop(); }

QWidget* SitemapView::buildProgress(const QString& label) {
    auto* page = new QWidget(stack_);
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    auto* spinner = new QProgressBar(page);
    // An empty range turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(64, 10);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    // The waiting page passes an empty label and so gets the bar alone.
    if (!label.isEmpty()) {
        QLabel* caption = chrome::plainLabel(label, Tone::secondary, page, "progressLabel");
        caption->setAlignment(Qt::AlignCenter);
        column->addWidget(caption);
    }
    column->addStretch(1);
    return page;
}

QWidget* SitemapView::buildResults() {
    auto* page = new QWidget(stack_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(12);

    // ---- Header: "<n> URLs in der Sitemap" and the comparison's time ----
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 16, 0);
    header->setSpacing(8);
    headerCount_ = chrome::plainLabel(QString(), Tone::primary, page, "headerCount");
    QFont headline = headerCount_->font();
    headline.setBold(true);
    headerCount_->setFont(headline);
    header->addWidget(headerCount_);
    header->addStretch(1);
    headerTime_ = chrome::plainLabel(QString(), Tone::tertiary, page, "headerTime");
    // Fixed-pitch digits keep the width steady when the time changes; the size is taken from the
    // caption font so that the label matches other small text.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(chrome::captionFont(font()).pointSizeF());
    headerTime_->setFont(digits);
    header->addWidget(headerTime_);
    column->addLayout(header);

    // ---- The sections: one list over one model ----
    pageModel_ = new SitemapPageModel(this);
    delegate_ = new SitemapRowDelegate(font(), this);
    // Laid out in batches: the first paint waits for the first batch only, and the rest of a
    // million rows follows over the next turns of the event loop, a few milliseconds each.
    list_ = new QListView(page);
    list_->setObjectName(QStringLiteral("sitemapSections"));
    // Lets the view measure one row and use that size for the rest. It holds only while the
    // delegate gives all rows the same size.
    list_->setUniformItemSizes(true);
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(layoutBatch);
    // Per pixel: scrolling per item keeps a map of every laid-out row, rebuilt after each batch.
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setModel(pageModel_);
    list_->setItemDelegate(delegate_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A permanent bar keeps the viewport width constant while the batches extend the content.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setMouseTracking(true);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        const auto kind = static_cast<SitemapPageModel::RowKind>(index.data(SitemapPageModel::KindRole).toInt());
        if (kind != SitemapPageModel::RowKind::storeRow || !source_.focus) return;
        const QVariant id = index.data(SitemapPageModel::URLIDRole);
        // A row can be of the store kind and still carry no id; there is then nothing to focus.
        if (!id.isValid()) return;
        // Queued: focusing switches the centre pane to the grid, which deletes this panel, and
        // the list is still inside its mouse handler.
        QMetaObject::invokeMethod(
            this, [focus = source_.focus, row = tessel::store::URLID{id.value<quint32>()}] { focus(row); },
            Qt::QueuedConnection);
    });
    auto* copy = new QAction(QStringLiteral("Kopieren"), list_);
    copy->setShortcut(QKeySequence::Copy);
    // Copy acts while the list or a child of it has the focus, so it does not take the shortcut
    // from the rest of the window.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, &SitemapView::copySelection);
    list_->addAction(copy);
    column->addWidget(list_, 1);
    return page;
}

void SitemapView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A stopped source cannot be reset, and its tokens would arrive already cancelled. It is
    // therefore replaced before evaluate takes a token.
    presence_ = std::stop_source();
    evaluate();
}

void SitemapView::hideEvent(QHideEvent* event) {
    // The panel's request goes with it; a comparison already begun still completes.
    presence_.request_stop();
    QWidget::hideEvent(event);
}

// Asks for the comparison over the store as it is at this moment; without a store function, or
// while hidden, nothing is requested.
void SitemapView::evaluate() {
    if (!isVisible() || !source_.store) return;
    controller_.evaluateIfNeeded(source_.store(), presence_.get_token());
}

// Hands result, failures and store to the model together, then updates page and header, so the
// list and the state come from the same moment.
void SitemapView::loadPage() {
    pageModel_->setContent(controller_.result(), controller_.failures(), source_.store ? source_.store() : nullptr);
    refresh();
}

// Derives the state anew from the controller on each call. With no addresses and 2 failures it is
// results; with 500 addresses it is comparing while loading, results once a result exists, and
// waiting otherwise.
void SitemapView::refresh() {
    const bool noData = controller_.sitemapURLs().empty() && controller_.failures().empty();
    if (noData) {
        state_ = State::empty;
    } else if (controller_.isLoading()) {
        state_ = State::comparing;
    } else if (controller_.result() || controller_.sitemapURLs().empty()) {
        // Read failures alone: nothing to compare, but the failures must be seen.
        state_ = State::results;
    } else {
        state_ = State::waiting;
    }
    // Indexed by State, so the order must follow the enum: empty 0, comparing 1, results 2,
    // waiting 3. The order in which the pages were added to the stack differs and does not matter
    // here.
    QWidget* const pages[] = {emptyState_, comparing_, results_, waiting_};
    stack_->setCurrentWidget(pages[static_cast<int>(state_)]);

    headerCount_->setText(displayURLCount(static_cast<std::int64_t>(controller_.sitemapURLs().size())) +
                          QStringLiteral(" in der Sitemap"));
    const double ms = controller_.lastBuildMS();
    headerTime_->setText(ms > 0 ? QString::fromStdString(tessel::core::printfFormat("%.0f ms", {ms})) : QString());
    headerTime_->setVisible(ms > 0);
}

void SitemapView::copySelection() const {
    QModelIndexList selected = list_->selectionModel()->selectedIndexes();
    // The selection model returns indexes in no particular order; sorting by row makes the copied
    // lines follow the list.
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex& index : selected) lines.push_back(index.data().toString());
    // An empty selection leaves the clipboard as it was.
    if (!lines.isEmpty()) QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

}  // namespace pelmora
