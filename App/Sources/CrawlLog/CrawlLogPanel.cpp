#include <CrawlLog/CrawlLogPanel.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include <Common/DisplayFormat.h>
#include <Common/ToneColor.h>
#include <CrawlLog/CrawlLogModel.h>
#include <CrawlLog/CrawlLogProblemFilter.h>
#include <CrawlLog/CrawlLogResizeStrip.h>
#include <CrawlLog/CrawlLogTableModel.h>

namespace pelmora {

namespace {

// The two text sizes of the panel: headings a little below the body size, captions (counts,
// header, rows) clearly below it.
QFont subheadlineFont() {
    QFont font = QApplication::font();
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 0.95);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont captionFont(bool semibold = false) {
    QFont font = QApplication::font();
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 0.85);
    if (semibold) font.setWeight(QFont::DemiBold);
    return font;
}

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

void setTextTone(QWidget* widget, Tone tone) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, toneColor(tone, palette));
    widget->setPalette(palette);
}

}  // namespace

CrawlLogPanel::CrawlLogPanel(CrawlLogModel& log, Binding<double> height, std::shared_ptr<const tessel::net::Clock> clock,
                             QWidget* parent)
    : QWidget(parent), log_(log), height_(std::move(height)), clock_(std::move(clock)) {
    if (!clock_) clock_ = tessel::net::SteadyClock::shared();

    // ---- models ----
    tableModel_ = new CrawlLogTableModel(log_, this);
    filter_ = new CrawlLogProblemFilter(this);
    filter_->setSourceModel(tableModel_);

    // ---- children: drag strip over either the empty hint or the table ----
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    strip_ = new CrawlLogResizeStrip(this);
    strip_->setObjectName(QStringLiteral("CrawlLog.Griff"));
    root->addWidget(strip_);
    stack_ = new QStackedWidget(this);
    root->addWidget(stack_, 1);
    buildEmptyHint();
    buildTable();

    // ---- connections ----
    // The log keeps only the newest lines; the problems of every line are counted here as they
    // arrive, the lines by their running ids.
    allProblems_ = log_.problemCount();
    connect(&log_, &CrawlLogModel::cleared, this, [this] { allProblems_ = 0; });
    connect(&log_, &CrawlLogModel::appended, this, [this] {
        if (!log_.isEmpty() && log_.at(log_.count() - 1).problem.isProblem()) ++allProblems_;
    });
    // Connected after the table model, so the rows are in place when the panel reacts.
    connect(&log_, &CrawlLogModel::entriesChanged, this, &CrawlLogPanel::refreshTexts);
    connect(&log_, &CrawlLogModel::cleared, this, &CrawlLogPanel::onLogChanged);
    connect(&log_, &CrawlLogModel::appended, this, &CrawlLogPanel::onLogChanged);
    connect(problemsOnlyBox_, &QCheckBox::toggled, filter_, &CrawlLogProblemFilter::setProblemsOnly);
    connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this, &CrawlLogPanel::onScrollValueChanged);
    connect(table_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &CrawlLogPanel::onScrollRangeChanged);
    connect(strip_, &CrawlLogResizeStrip::dragged, this, &CrawlLogPanel::onDragged);
    connect(strip_, &CrawlLogResizeStrip::dragEnded, this, [this] { dragStartHeight_.reset(); });

    // ---- first state: no scroll on first show ----
    seenCount_ = log_.count();
    seenNextID_ = log_.nextID();
    refreshTexts();
    refreshHeight();
}

CrawlLogPanel::~CrawlLogPanel() = default;

void CrawlLogPanel::buildEmptyHint() {
    auto* hint = new QWidget(stack_);
    hint->setObjectName(QStringLiteral("CrawlLog.Hinweis"));
    auto* layout = new QVBoxLayout(hint);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);
    layout->addWidget(plainLabel(QStringLiteral("Crawl-Log"), subheadlineFont(), hint));
    QLabel* caption = plainLabel(QStringLiteral("Noch keine Zeile gecrawlt."), captionFont(), hint);
    setTextTone(caption, Tone::secondary);
    layout->addWidget(caption);
    layout->addStretch(1);
    stack_->addWidget(hint);
}

void CrawlLogPanel::buildTable() {
    auto* page = new QWidget(stack_);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Title bar: heading, counts of all kept lines, the filter switch.
    auto* titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(12, 6, 12, 6);
    titleBar->setSpacing(8);
    titleBar->addWidget(plainLabel(QStringLiteral("Crawl-Log"), subheadlineFont(), page));
    countLabel_ = plainLabel(QString(), captionFont(), page);
    countLabel_->setObjectName(QStringLiteral("CrawlLog.Zaehler"));
    setTextTone(countLabel_, Tone::secondary);
    titleBar->addWidget(countLabel_);
    titleBar->addStretch(1);
    problemsOnlyBox_ = new QCheckBox(QStringLiteral("Nur Probleme"), page);
    problemsOnlyBox_->setObjectName(QStringLiteral("CrawlLog.NurProbleme"));
    problemsOnlyBox_->setFont(captionFont());
    titleBar->addWidget(problemsOnlyBox_);
    layout->addLayout(titleBar);

    auto* divider = new QFrame(page);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    setTextTone(divider, Tone::tertiary);
    layout->addWidget(divider);

    // The table: fixed columns around an address column that takes the rest; fixed row height
    // (one line of caption text plus 3 pixels above and below), so layout never measures rows.
    table_ = new QTableView(page);
    table_->setObjectName(QStringLiteral("CrawlLog.Tabelle"));
    table_->setModel(filter_);
    table_->setFont(captionFont());
    table_->setFrameShape(QFrame::NoFrame);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setStyleSheet(QStringLiteral("QTableView::item { border-bottom: 1px solid palette(midlight); }"));
    QHeaderView* rows = table_->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(QFontMetrics(captionFont()).height() + 6);
    QHeaderView* header = table_->horizontalHeader();
    header->setFont(captionFont(true));
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setStretchLastSection(false);
    for (int c = 0; c < CrawlLogTableModel::columnTotal; ++c) {
        const auto& column = CrawlLogTableModel::columns[static_cast<std::size_t>(c)];
        if (column.width == 0) {
            header->setSectionResizeMode(c, QHeaderView::Stretch);
        } else {
            header->setSectionResizeMode(c, QHeaderView::Fixed);
            header->resizeSection(c, column.width);
        }
    }
    layout->addWidget(table_, 1);
    stack_->addWidget(page);
}

double CrawlLogPanel::shownHeight(double stored) noexcept {
    // NaN (a damaged stored value) shows as the shortest panel.
    if (!(stored >= shortestHeight)) return shortestHeight;
    return std::min(stored, tallestHeight);
}

bool CrawlLogPanel::problemsOnly() const noexcept { return filter_->problemsOnly(); }

void CrawlLogPanel::refreshHeight() { setFixedHeight(static_cast<int>(std::lround(shownHeight(height_.get())))); }

QString CrawlLogPanel::countText(std::int64_t kept, std::int64_t all, std::int64_t problems) {
    const QString lines = kept < all ? QStringLiteral("die neuesten ") + displayCount(kept) + QStringLiteral(" von ") +
                                           displayCount(all) + QStringLiteral(" Zeilen")
                                     : displayCount(kept) + QStringLiteral(" Zeilen");
    return lines + QStringLiteral(" \u00B7 ") + displayCount(problems) + QStringLiteral(" Probleme");
}

void CrawlLogPanel::refreshTexts() {
    stack_->setCurrentIndex(log_.isEmpty() ? 0 : 1);
    countLabel_->setText(countText(static_cast<std::int64_t>(log_.count()), log_.nextID(), allProblems_));
}

// ---- following the newest line ----

void CrawlLogPanel::onLogChanged() {
    // The number of kept lines stops changing once the log is full, while the filtered view
    // still grows at its end; a different newest line is therefore a trigger as well.
    const bool changed = log_.count() != seenCount_ || log_.nextID() != seenNextID_;
    seenCount_ = log_.count();
    seenNextID_ = log_.nextID();
    if (changed && following_) scrollToNewest();
}

bool CrawlLogPanel::scrolledToEnd() const {
    const QScrollBar* bar = table_->verticalScrollBar();
    return bar->value() >= bar->maximum() - followTolerance;
}

void CrawlLogPanel::onScrollValueChanged() { setFollowing(scrolledToEnd()); }

void CrawlLogPanel::onScrollRangeChanged() {
    // New rows lengthen the content before the throttled scroll catches up; that must not
    // count as the user leaving the end. A shorter content can bring the end into view.
    if (scrolledToEnd()) setFollowing(true);
}

void CrawlLogPanel::setFollowing(bool following) {
    if (following == following_) return;
    following_ = following;
    if (following_) scrollToNewest();
}

void CrawlLogPanel::scrollToNewest() {
    const tessel::net::Instant now = clock_->now();
    if (lastAutoScrollAt_ && now - *lastAutoScrollAt_ < autoScrollInterval) return;
    lastAutoScrollAt_ = now;
    table_->scrollToBottom();
    emit autoScrolledToNewest();
}

// ---- resizing ----

void CrawlLogPanel::onDragged(double translationY) {
    if (!dragStartHeight_) dragStartHeight_ = height_.get();
    // Dragging upwards (negative translation) makes the panel taller.
    height_.set(std::clamp(*dragStartHeight_ - translationY, shortestHeight, tallestHeight));
    refreshHeight();
}

}  // namespace pelmora
