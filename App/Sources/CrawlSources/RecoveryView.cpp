/*
 * Shows the interrupted crawls as rows in a modal-style sheet and passes the user's choice on
 * through signals; it opens, exports and discards nothing itself. The owner hands entries in
 * through setJournals, which rebuilds the rows and switches the stack between the list and the
 * empty state. Each showing emits rescanRequested, so the owner can answer with a fresh list. A
 * row's buttons emit their own copy of the entry, and only "Öffnen" also closes the sheet.
 */
#include <CrawlSources/RecoveryView.h>

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <Common/SheetParts.h>
#include <Common/SymbolIcon.h>
#include <Common/ChromeText.h>

namespace pelmora {

namespace {

using chrome::divider;
// Return belongs to "Schliessen", also while a row button has the focus.
using chrome::textButton;

}  // namespace

// Reduces a checkpoint to what a row needs: the stored row count and the number of pending items,
// not the items themselves. A manifest with 3 pending items gives pendingURLs 3.
RecoveryEntry RecoveryEntry::of(std::string directory, std::string name,
                                const tessel::engine::CrawlJournal::Recovered& checkpoint) {
    return {std::move(directory), std::move(name), checkpoint.manifest.storeRows,
            static_cast<std::int64_t>(checkpoint.manifest.pending.size())};
}

QString RecoveryView::countsLine(const RecoveryEntry& entry) {
    return chrome::groupedCount(entry.storeRows) + QStringLiteral(" Zeilen gesichert, ") +
           displayURLCount(entry.pendingURLs) + QStringLiteral(" offen");
}

RecoveryView::RecoveryView(QWidget* parent) : QDialog(parent) {
    QVBoxLayout* column = sheetColumn(*this, QStringLiteral("recoverySheet"), QStringLiteral("Unterbrochene Crawls"),
                                      QSize(sheetWidth, sheetHeight));
    column->addWidget(buildHeader());
    column->addWidget(chrome::divider(this));

    // ---- The list, or the empty state ----
    stack_ = new QStackedWidget(this);
    // rebuildRows picks the page by index, so the list has to enter the stack as page 0 before the
    // empty state follows as page 1.
    const ScrollingRows list = addScrollingRows(*stack_, QMargins(12, 0, 12, 0));
    rowsHost_ = list.host;
    rowsLayout_ = list.rows;
    emptyState_ = buildEmptyState();
    stack_->addWidget(emptyState_);
    column->addWidget(stack_, 1);

    column->addWidget(chrome::divider(this));
    column->addWidget(buildFooter());
    // Selects the empty state for the initially empty list. setJournals cannot do this later,
    // because it returns early when the first list it gets is empty too.
    rebuildRows();
}

QWidget* RecoveryView::buildHeader() {
    auto* header = new QWidget(this);
    auto* stack = new QVBoxLayout(header);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(4);
    QLabel* title = chrome::plainLabel(QStringLiteral("Unterbrochene Crawls"), Tone::primary, header, "title");
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setBold(true);
    title->setFont(titleFont);
    stack->addWidget(title);
    QLabel* explanation = chrome::plainLabel(QStringLiteral("Diese Läufe sind nicht sauber zu Ende gegangen. Ihr "
                                                            "letzter Prüfpunkt liegt noch vor."),
                                             Tone::secondary, header, "explanation");
    explanation->setFont(chrome::captionFont(explanation->font()));
    explanation->setWordWrap(true);
    stack->addWidget(explanation);
    return header;
}

QWidget* RecoveryView::buildEmptyState() {
    auto* empty = new QWidget(stack_);
    empty->setObjectName(QStringLiteral("emptyState"));
    auto* stack = new QVBoxLayout(empty);
    // This stretch and the equal one at the end share the spare height, which centres icon and
    // title vertically.
    stack->addStretch(1);
    auto* icon = new QLabel(empty);
    icon->setPixmap(symbolIcon("checkmark.circle").pixmap(40, 40));
    icon->setAlignment(Qt::AlignCenter);
    stack->addWidget(icon);
    QLabel* title = chrome::plainLabel(emptyTitle, Tone::secondary, empty, "emptyTitle");
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.25);
    title->setFont(bold);
    title->setAlignment(Qt::AlignCenter);
    stack->addWidget(title);
    stack->addStretch(1);
    return empty;
}

QWidget* RecoveryView::buildFooter() {
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(12, 12, 12, 12);
    lastOperation_ = chrome::plainLabel(QString(), Tone::secondary, footer, "lastOperation");
    lastOperation_->setFont(chrome::captionFont(lastOperation_->font()));
    lastOperation_->setWordWrap(true);
    row->addWidget(lastOperation_, 1, Qt::AlignVCenter);
    closeButton_ = new QPushButton(QStringLiteral("Schliessen"), footer);
    closeButton_->setObjectName(QStringLiteral("Schliessen"));
    closeButton_->setDefault(true);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(closeButton_, 0, Qt::AlignVCenter);
    return footer;
}

QWidget* RecoveryView::makeRow(const RecoveryEntry& entry, QWidget* parent) {
    auto* rowWidget = new QWidget(parent);
    // The key by which rowFor finds this row again; it goes through the same UTF-8 conversion
    // there.
    rowWidget->setProperty("directory", chrome::fromUTF8(entry.directory));
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 4, 0, 4);

    // ---- Left: name, counts, note ----
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* name = chrome::plainLabel(chrome::fromUTF8(entry.name), Tone::primary, rowWidget, "name");
    name->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    name->setToolTip(chrome::plainToolTip(chrome::fromUTF8(entry.directory)));
    texts->addWidget(name);
    QLabel* counts = chrome::plainLabel(countsLine(entry), Tone::secondary, rowWidget, "counts");
    counts->setFont(chrome::captionFont(counts->font()));
    texts->addWidget(counts);
    QLabel* noteLabel = chrome::plainLabel(note, Tone::tertiary, rowWidget, "note");
    // The caption step is applied twice, so the note is set one step further down than the counts
    // line.
    noteLabel->setFont(chrome::captionFont(chrome::captionFont(noteLabel->font())));
    texts->addWidget(noteLabel);
    row->addLayout(texts);
    row->addStretch(1);

    // ---- Right: the three actions ----
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(4);
    QPushButton* open = textButton(QStringLiteral("Öffnen"), rowWidget);
    // The entry is captured by value: the reference points into journals_, which setJournals
    // replaces while old buttons may still exist. The signal goes out before accept, so directly
    // connected receivers run while the sheet is still open.
    connect(open, &QPushButton::clicked, this, [this, entry] {
        emit openRequested(entry);
        accept();
    });
    buttons->addWidget(open, 0, Qt::AlignRight);
    QPushButton* save = textButton(QStringLiteral("Offene URLs sichern…"), rowWidget);
    // With 0 pending URLs there is nothing to export, so the button is enabled from 1 upwards.
    save->setEnabled(entry.pendingURLs > 0);
    connect(save, &QPushButton::clicked, this, [this, entry] { emit exportPendingRequested(entry); });
    buttons->addWidget(save, 0, Qt::AlignRight);
    QPushButton* discard = textButton(QStringLiteral("Verwerfen"), rowWidget);
    chrome::setTextTone(discard, Tone::red);
    // The palette is read after setTextTone, so writing it back keeps that call's changes and
    // replaces just the button text colour.
    QPalette palette = discard->palette();
    palette.setColor(QPalette::ButtonText, toneColor(Tone::red, palette));
    discard->setPalette(palette);
    connect(discard, &QPushButton::clicked, this, [this, entry] { emit discardRequested(entry); });
    buttons->addWidget(discard, 0, Qt::AlignRight);
    row->addLayout(buttons);
    return rowWidget;
}

// An unchanged list keeps the existing row widgets, so a rescan that finds nothing new does not
// disturb the sheet. The comparison includes the order; the same entries in another order cause a
// rebuild.
void RecoveryView::setJournals(const std::vector<RecoveryEntry>& journals) {
    if (journals == journals_) return;
    journals_ = journals;
    rebuildRows();
}

// The layout's last item is never removed, and new rows are inserted in front of it. Two entries
// give row 0, divider 1, row 2, with the kept item behind them at 3.
void RecoveryView::rebuildRows() {
    // Rows are rebuilt, not patched: the list is short and changes only on a
    // user's action.
    while (rowsLayout_->count() > 1) {
        QLayoutItem* item = rowsLayout_->takeAt(0);
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, so the old row is hidden at once. It must wait,
            // because a receiver of discardRequested may call setJournals while the clicked button
            // in this very row is still emitting.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over the layout item, and deleting it does not delete its widget; both need
        // their own release.
        delete item;
    }
    int position = 0;
    for (const RecoveryEntry& entry : journals_) {
        if (position > 0) rowsLayout_->insertWidget(position++, chrome::divider(rowsHost_));
        rowsLayout_->insertWidget(position++, makeRow(entry, rowsHost_));
    }
    stack_->setCurrentIndex(journals_.empty() ? 1 : 0);
}

void RecoveryView::setLastOperation(const QString& text) { lastOperation_->setText(text); }

// Searches the layout instead of the host's children, so rows already taken out but not yet
// deleted are not found. Returns null for an unknown directory.
QWidget* RecoveryView::rowFor(const std::string& directory) const {
    const QString wanted = chrome::fromUTF8(directory);
    for (int i = 0; i < rowsLayout_->count(); ++i) {
        QWidget* widget = rowsLayout_->itemAt(i)->widget();
        if (widget != nullptr && widget->property("directory").toString() == wanted) return widget;
    }
    return nullptr;
}

// findChild compares object names, so the title must match the button's object name exactly,
// including the ellipsis. The pointer holds only until the next rebuild.
QPushButton* RecoveryView::buttonFor(const std::string& directory, const QString& title) const {
    QWidget* row = rowFor(directory);
    return row != nullptr ? row->findChild<QPushButton*>(title) : nullptr;
}

bool RecoveryView::showsEmptyState() const { return stack_->currentWidget() == emptyState_; }

// Qt can deliver show events more than once per opening, for instance after minimising, so
// receivers must cope with repeated requests.
void RecoveryView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    emit rescanRequested();
}

}  // namespace pelmora
