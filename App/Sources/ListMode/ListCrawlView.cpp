/*
 * Builds and drives the dialog for a list crawl: an input page with an editor, a progress page and
 * a verification report, stacked between a header and a footer. The view holds no crawl state of
 * its own; buttons call the coordinator, its change signals come back to refresh(), and refresh()
 * picks the page, the texts and the visible buttons from the current phase. The report is costly
 * to build, so signals only mark it stale and refresh() rebuilds it once the phase is done. List
 * files are read on a worker thread and return as a finished text document, guarded by a
 * generation counter so that only the latest choice reaches the editor. All widgets are touched on
 * the GUI thread only.
 */
#include <ListMode/ListCrawlView.h>

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>

#include <TesselCore/Text.h>

#include <Common/AdaptiveGridLayout.h>
#include <Common/SymbolIcon.h>
#include <Common/ChromeText.h>
#include <Common/FileDialogs.h>
#include <ListMode/ListCrawlCoordinator.h>

namespace pelmora {

namespace {

using Outcome = tessel::engine::Verification::Outcome;
using Phase = ListCrawlCoordinator::Phase;

constexpr int margin = 16;

// A font sized in pixels reports a point size of -1, so scaling it would give nonsense; such a
// base gets the fixed 13 points instead. A 12 point base becomes 15.
QFont titleFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() * 1.25 : 13);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Same guard as titleFont for bases sized in pixels, here with 10 points as the fallback.
QFont calloutFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() * 0.95 : 10);
    return font;
}

// Takes only the point size from `sized`; family and weight come from the system's fixed font. A
// base without a point size leaves the system font's own size in place.
QFont monospaced(const QFont& sized) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (sized.pointSizeF() > 0) font.setPointSizeF(sized.pointSizeF());
    return font;
}

// Digits without group separators, for status codes and running text.
QString plainCount(std::int64_t count) { return QString::number(count); }

// The switch has no default label, so a compiler that checks enum switches can point out an
// outcome added later. The return after it serves only values outside the enumerators.
Tone outcomeTone(Outcome outcome) {
    switch (outcome) {
    case Outcome::nichtAbgerufen: return Tone::secondary;
    case Outcome::notFound: return Tone::red;
    case Outcome::korrekt: return Tone::green;
    case Outcome::kette:
    case Outcome::falschesZiel: return Tone::orange;
    }
    return Tone::secondary;
}

// These are the labels of single rows; the tiles in rebuildReport() carry their own titles, partly
// in the plural, so a renamed outcome has to be changed in both places.
QString outcomeLabel(Outcome outcome) {
    switch (outcome) {
    case Outcome::korrekt: return QStringLiteral("Korrekt");
    case Outcome::notFound: return QStringLiteral("404");
    case Outcome::kette: return QStringLiteral("Kette");
    case Outcome::falschesZiel: return QStringLiteral("Falsches Ziel");
    case Outcome::nichtAbgerufen: return QStringLiteral("Nicht abgerufen");
    }
    return {};
}

// Formats a colour for a Qt style sheet, whose alpha is written here as an integer from 0 to 255.
// The product is truncated: 0.12 gives 30 (from 30.6) and 0.3 gives 76 (from 76.5).
QString rgba(const QColor& colour, double opacity) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(static_cast<int>(opacity * 255));
}

// One traffic-light tile: title, and below it the count in the tile's colour, on that colour
// at 12 % opacity.
QWidget* tile(const QString& title, std::int64_t count, Tone tone, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("ampelKachel"));
    const QColor colour = toneColor(tone, frame->palette());
    // The rule is bound to the object name because QLabel derives from QFrame: a plain QFrame
    // selector would also paint the background and corners onto the labels inside the tile.
    frame->setStyleSheet(QStringLiteral("QFrame#ampelKachel { background: %1; border-radius: 8px; }")
                             .arg(rgba(colour, 0.12)));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(3);
    layout->addWidget(chrome::captionLabel(title, Tone::secondary, frame, "kachelTitel"));
    QLabel* figure = chrome::plainLabel(chrome::groupedCount(count), tone, frame, "kachelZahl");
    // The bold weight of titleFont does not survive monospaced(); only the enlarged size does.
    figure->setFont(monospaced(titleFont(figure->font())));
    layout->addWidget(figure);
    return frame;
}

// One result row: outcome dot, old address, outcome label, final status when there is one.
QWidget* resultRow(const tessel::engine::Verification::Result& result, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("ergebnisZeile"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* dot = new QLabel(row);
    dot->setFixedSize(7, 7);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;")
                           .arg(toneColor(outcomeTone(result.outcome), row->palette()).name()));
    layout->addWidget(dot, 0, Qt::AlignVCenter);

    const QString address = chrome::fromUTF8(result.oldURL.absoluteString());
    QLabel* url = chrome::plainLabel(address, Tone::primary, row, "alteURL");
    // The font has to be set before the text is shortened below, since the cut is measured with
    // this label's font metrics.
    url->setFont(monospaced(chrome::captionFont(url->font())));
    // With an ignored horizontal size hint, a long address cannot widen the row or push the
    // outcome label out of the sheet; the stretch factor gives the label whatever width is left.
    url->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The tooltip gets the full address because the label may show only a shortened one.
    url->setToolTip(chrome::plainToolTip(address));
    // One line: too long an address is cut in the middle of its path, not wrapped.
    url->setText(url->fontMetrics().elidedText(address, Qt::ElideMiddle, 420));
    layout->addWidget(url, 1);
    layout->addSpacing(8);

    layout->addWidget(chrome::captionLabel(outcomeLabel(result.outcome), Tone::secondary, row, "befund"));
    // Without a final status no label is added at all, so in such a row the outcome label sits at
    // the right edge.
    if (result.finalStatus) {
        QLabel* status = chrome::captionLabel(plainCount(*result.finalStatus), Tone::secondary, row, "status");
        status->setFont(monospaced(status->font()));
        // A fixed width with right alignment lines the status codes up from row to row.
        status->setFixedWidth(32);
        status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(status);
    }
    return row;
}

}  // namespace

// Builds the whole widget tree first and connects to the coordinator last, because refresh()
// writes to widgets of all three pages and of the footer without checking them for null.
ListCrawlView::ListCrawlView(ListCrawlCoordinator& coordinator, FileDialogs& dialogs,
                             ExportVerification exportVerification, QWidget* parent)
    : QDialog(parent), coordinator_(&coordinator), dialogs_(dialogs), exportVerification_(std::move(exportVerification)) {
    setObjectName(QStringLiteral("ListCrawlView"));
    setWindowTitle(QStringLiteral("Liste crawlen"));
    setFixedSize(sheetWidth, sheetHeight);

    // ---- one column without spacing: header, middle part by phase, footer ----
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(chrome::divider(this));
    middle_ = new QStackedWidget(this);
    inputPage_ = makeInputPage();
    runningPage_ = makeRunningPage();
    reportPage_ = makeReportPage();
    middle_->addWidget(inputPage_);
    middle_->addWidget(runningPage_);
    middle_->addWidget(reportPage_);
    layout->addWidget(middle_, 1);
    layout->addWidget(chrome::divider(this));
    // refreshInput() sets the state of buttons made here, yet the editor is already connected to
    // it since makeInputPage(). The editor's text must therefore not be changed before this line.
    layout->addWidget(makeFooter());

    // ---- the sheet follows the coordinator ----
    connect(&coordinator, &ListCrawlCoordinator::phaseChanged, this, &ListCrawlView::refresh);
    connect(&coordinator, &ListCrawlCoordinator::invalidLinesChanged, this, &ListCrawlView::refresh);
    // Marks the report before refreshing. The coordinator emits summaryChanged while the phase is
    // still running and sets the done phase afterwards, so the first refresh leaves the flag
    // standing and the one caused by phaseChanged does the rebuild.
    const auto stale = [this] {
        reportStale_ = true;
        refresh();
    };
    connect(&coordinator, &ListCrawlCoordinator::summaryChanged, this, stale);
    connect(&coordinator, &ListCrawlCoordinator::hasImplicitTargetsChanged, this, stale);
    // The coordinator outlives single phases and may already be running or done when the dialog
    // opens; no signal would announce that state, so it is read once here.
    refresh();
}

ListCrawlView::~ListCrawlView() = default;

// Copies the whole document, which is why refreshInput() walks the blocks instead of calling this
// on each edit.
QString ListCrawlView::listText() const { return editor_->toPlainText(); }

// Replacing the text fires the editor's textChanged, so the line count and the buttons follow
// without a further call.
void ListCrawlView::setListText(const QString& text) { editor_->setPlainText(text); }

// Counts the lines holding at least one character, by the same rule as refreshInput(). For "a", CR
// LF, LF, "b": the first line ends at 1 and the next starts at 3, the empty one there is not
// counted, "b" starts at 4, and the result is 2.
int ListCrawlView::lineCount(const QString& text) {
    int count = 0;
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start <= size) {
        qsizetype end = start;
        while (end < size && text[end] != u'\n' && text[end] != u'\r') ++end;
        // Only empty lines are left out; a line of blanks or one starting with "#" counts,
        // although the parser ignores both.
        if (end > start) ++count;
        if (end >= size) break;
        // CR LF is one break.
        start = end + (text[end] == u'\r' && end + 1 < size && text[end + 1] == u'\n' ? 2 : 1);
    }
    return count;
}

// An empty text is blank too, since all_of holds for an empty range. A list made only of "#" lines
// is not blank: it can be started and then fails in the coordinator for want of a valid line.
bool ListCrawlView::isBlank(const QString& text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; });
}

// ---- parts ------------------------------------------------------------------------------------

QWidget* ListCrawlView::makeHeader() {
    auto* header = new QWidget(this);
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(4);
    QLabel* title = chrome::plainLabel(QStringLiteral("Liste crawlen"), Tone::primary, header, "titel");
    title->setFont(titleFont(title->font()));
    layout->addWidget(title);
    QLabel* help = chrome::captionLabel(
        QStringLiteral("Für die Verifikation nach dem Go-Live: eine URL je Zeile, wahlweise mit "
                       "erwartetem Ziel dahinter — alte-url, dann per -> (Pfeil), Tab oder Komma getrennt die neue-url."),
        Tone::secondary, header, "hilfe");
    help->setWordWrap(true);
    layout->addWidget(help);
    return header;
}

QWidget* ListCrawlView::makeInputPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("eingabe"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(8);

    // ---- the failure of the last start, and the lines it skipped ----
    failureRow_ = new QWidget(page);
    auto* failureLayout = new QHBoxLayout(failureRow_);
    failureLayout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(failureRow_);
    icon->setPixmap(symbolIcon("exclamationmark.triangle", style()).pixmap(14, 14));
    failureLayout->addWidget(icon);
    // Created empty; refresh() fills it with the message of a failed phase and hides the whole row
    // otherwise.
    failureLabel_ = chrome::plainLabel({}, Tone::red, failureRow_, "fehlermeldung");
    failureLabel_->setFont(calloutFont(failureLabel_->font()));
    failureLabel_->setWordWrap(true);
    failureLayout->addWidget(failureLabel_, 1);
    layout->addWidget(failureRow_);
    skippedLabel_ = chrome::captionLabel({}, Tone::orange, page, "uebersprungen");
    layout->addWidget(skippedLabel_);

    // ---- the editor ----
    editor_ = new QPlainTextEdit(page);
    editor_->setObjectName(QStringLiteral("listeneditor"));
    editor_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    editor_->setPlaceholderText(QStringLiteral("https://alt.example.de/seite\n"
                                               "https://alt.example.de/andere -> https://neu.example.com/ziel"));
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; }")
                               .arg(rgba(toneColor(Tone::secondary, editor_->palette()), 0.3)));
    layout->addWidget(editor_, 1);
    connect(editor_, &QPlainTextEdit::textChanged, this, &ListCrawlView::refreshInput);

    // ---- file chooser, file name, line count ----
    auto* row = new QHBoxLayout();
    auto* choose = new QPushButton(QStringLiteral("Datei wählen…"), page);
    choose->setObjectName(QStringLiteral("dateiWaehlen"));
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter could open the
    // file chooser. The other buttons switch this off as well, which leaves Crawlen as the
    // default.
    choose->setAutoDefault(false);
    connect(choose, &QPushButton::clicked, this, &ListCrawlView::chooseFile);
    row->addWidget(choose);
    fileNameLabel_ = chrome::captionLabel({}, Tone::secondary, page, "dateiname");
    row->addWidget(fileNameLabel_);
    row->addStretch(1);
    lineCountLabel_ = chrome::captionLabel({}, Tone::secondary, page, "zeilenzahl");
    row->addWidget(lineCountLabel_);
    layout->addLayout(row);
    // Why a chosen file was not loaded (too large, not UTF-8, unreadable), or that it is read.
    fileProblemLabel_ = chrome::captionLabel({}, Tone::orange, page, "dateiproblem");
    fileProblemLabel_->setWordWrap(true);
    fileProblemLabel_->setVisible(false);
    layout->addWidget(fileProblemLabel_);
    return page;
}

QWidget* ListCrawlView::makeRunningPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("laeuft"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(12);
    layout->addStretch(1);
    progress_ = new QProgressBar(page);
    progress_->setObjectName(QStringLiteral("fortschritt"));
    progress_->setFixedWidth(280);
    // The bar counts in thousandths, matching the factor 1000 in refresh(); the two have to change
    // together.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    layout->addWidget(progress_, 0, Qt::AlignHCenter);
    statusLabel_ = chrome::plainLabel({}, Tone::secondary, page, "statuszeile");
    statusLabel_->setFont(calloutFont(statusLabel_->font()));
    layout->addWidget(statusLabel_, 0, Qt::AlignHCenter);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), page);
    cancel->setObjectName(QStringLiteral("abbrechen"));
    cancel->setAutoDefault(false);
    // cancel() sets the idle phase itself, and the resulting phaseChanged brings the input page
    // back, so nothing is switched here.
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (coordinator_) coordinator_->cancel();
    });
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

// Returns an empty scroll area; rebuildReport() supplies its content and relies on the type, as it
// casts this page back to QScrollArea.
QWidget* ListCrawlView::makeReportPage() {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("bericht"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A scroll bar that is always present keeps the width for the content the same, whether the
    // report is short or long.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

QWidget* ListCrawlView::makeFooter() {
    auto* footer = new QWidget(this);
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(margin, margin, margin, margin);
    // The text is decoded as UTF-8 because a label contains an ellipsis character; the object
    // names are plain ASCII.
    const auto button = [footer](const char* text, const char* name) {
        auto* made = new QPushButton(QString::fromUtf8(text), footer);
        made->setObjectName(QString::fromLatin1(name));
        made->setAutoDefault(false);
        return made;
    };
    exportButton_ = button("Als CSV exportieren…", "exportieren");
    newListButton_ = button("Neue Liste", "neueListe");
    closeButton_ = button("Schliessen", "schliessen");
    crawlButton_ = button("Crawlen", "crawlen");
    retryButton_ = button("Erneut versuchen", "erneutVersuchen");
    crawlButton_->setDefault(true);
    layout->addWidget(exportButton_);
    layout->addStretch(1);
    layout->addWidget(newListButton_);
    layout->addWidget(closeButton_);
    layout->addWidget(crawlButton_);
    layout->addWidget(retryButton_);

    // The button does nothing when no export callback was passed in or no summary exists; the
    // callback receives the coordinator's own summary.
    connect(exportButton_, &QPushButton::clicked, this, [this] {
        if (coordinator_ && coordinator_->summary() && exportVerification_) exportVerification_(*coordinator_->summary());
    });
    // A finished report leads back to the input, with the editor text kept.
    connect(newListButton_, &QPushButton::clicked, this, [this] {
        if (coordinator_) coordinator_->returnToInput();
    });
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(crawlButton_, &QPushButton::clicked, this, &ListCrawlView::startCrawl);
    connect(retryButton_, &QPushButton::clicked, this, &ListCrawlView::startCrawl);
    return footer;
}

// ---- actions ----------------------------------------------------------------------------------

void ListCrawlView::chooseFile() {
    const std::optional<QString> path = dialogs_.openFile(
        QStringLiteral("Datei wählen…"), {QStringLiteral("Text oder CSV (*.txt *.text *.csv *.tsv)")});
    // A dismissed dialog leaves the generation as it is, so a read already under way still
    // delivers its file.
    if (!path) return;
    // Read and checked off the GUI thread: a list file may be large.
    const std::uint64_t generation = ++fileReadGeneration_;
    fileProblemLabel_->setText(QStringLiteral("Lese ") + QFileInfo(*path).fileName() + QStringLiteral(" …"));
    fileProblemLabel_->setVisible(true);
    const QPointer<ListCrawlView> self(this);
    // The editor's document is built there too: filling an editor with 200,000 lines takes
    // seconds, attaching a finished document well under a tenth of one.
    const QFont font = editor_->font();
    (void)QtConcurrent::run([self, generation, path = *path, font] {
        // Runs on the worker thread from here on. It uses only its captured copies, among them the
        // font taken beforehand, and never touches the view or the editor.
        auto read = std::make_shared<ListCrawlInput::FileText>(
            ListCrawlInput::readFile(QFile::encodeName(path).toStdString()));
        // The unique_ptr sits inside a shared_ptr because a move-only capture would make the
        // lambda posted below non-copyable.
        auto document = std::make_shared<std::unique_ptr<QTextDocument>>();
        if (read->text) {
            auto& built = *document;
            built = std::make_unique<QTextDocument>();
            built->setDefaultFont(font);
            // Undo is off while the text is filled in and on again afterwards, so the loaded list
            // is the starting point of the history and an undo cannot empty the editor.
            built->setUndoRedoEnabled(false);
            built->setPlainText(QString::fromStdString(*read->text));
            built->setUndoRedoEnabled(true);
            // The editor's layout gives every line a text layout of its own when it is attached;
            // made here, attaching finds them ready.
            built->setDocumentLayout(new QPlainTextDocumentLayout(built.get()));
            for (QTextBlock block = built->begin(); block.isValid(); block = block.next()) (void)block.layout();
            // The document holds the text now; the bytes need not wait for the GUI thread.
            read->text.emplace();
            // An object can only be pushed to another thread from the one it lives in, so the
            // worker has to do this, as its last access to the document. The layout is a child of
            // the document and moves along.
            built->moveToThread(qApp->thread());
        }
        // Posted to the application object rather than to the view, because the view may be
        // destroyed while the file is being read.
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, path, read, document] {
                // The pointer is tested on the GUI thread, where the view is also destroyed, so it
                // cannot vanish between test and call. If file A is chosen and then B, A's
                // generation is one behind when it arrives, and its result is dropped even if it
                // comes last.
                if (self && generation == self->fileReadGeneration_) self->fileRead(path, *read, std::move(*document));
            },
            Qt::QueuedConnection);
    });
}

// Receives the result of the latest chosen file on the GUI thread. A failure shows only the
// reason; the editor text and the name of an earlier file stay as they were.
void ListCrawlView::fileRead(const QString& path, const ListCrawlInput::FileText& read,
                             std::unique_ptr<QTextDocument> document) {
    // The worker empties the text once the document is built but leaves the optional set, so this
    // asks whether the read succeeded and not whether the text has content. An empty file
    // therefore loads as an empty document.
    if (!read.text || !document) {
        fileProblemLabel_->setText(QString::fromStdString(read.problem));
        fileProblemLabel_->setVisible(true);
        return;
    }
    fileProblemLabel_->clear();
    fileProblemLabel_->setVisible(false);
    fileName_ = QFileInfo(path).fileName();
    // The editor owns the new document from here. The one it replaces is deleted by the editor
    // when it was the editor's first, by us when an earlier file brought it.
    QTextDocument* previous = editor_->document();
    // This has to be worked out before setDocument(), which may already delete the previous
    // document; afterwards its parent could no longer be asked.
    const bool previousIsOurs = previous && previous->parent() == editor_;
    QTextDocument* next = document.release();
    next->setParent(editor_);
    // QPlainTextEdit requires a document whose layout is a QPlainTextDocumentLayout, which the
    // worker has installed.
    editor_->setDocument(next);
    if (previousIsOurs) previous->deleteLater();
    // Called directly, so that the count, the file name and the buttons do not depend on the swap
    // of documents emitting textChanged.
    refreshInput();
}

// Serves both Crawlen and Erneut versuchen, so a retry crawls the text as it now stands in the
// editor, including corrections made since the failure.
void ListCrawlView::startCrawl() {
    if (!coordinator_ || isBlank(listText())) return;
    // start() returns at once and changes the phase itself; the sheet switches pages through the
    // signals.
    coordinator_->start(listText().toStdString());
}

// ---- following the coordinator ----------------------------------------------------------------

void ListCrawlView::refresh() {
    if (!coordinator_) return;
    const Phase& phase = coordinator_->phase();
    // A failure shares the input page with idle, so the list can be corrected right below the
    // message.
    switch (phase.kind) {
    case Phase::Kind::idle:
    case Phase::Kind::failed: middle_->setCurrentWidget(inputPage_); break;
    case Phase::Kind::running: middle_->setCurrentWidget(runningPage_); break;
    case Phase::Kind::done: middle_->setCurrentWidget(reportPage_); break;
    }

    // ---- input ----
    failureRow_->setVisible(phase.kind == Phase::Kind::failed);
    failureLabel_->setText(phase.kind == Phase::Kind::failed ? chrome::fromUTF8(phase.text) : QString());
    // The rejected lines belong to the last start and stay with the coordinator after a cancel or
    // a finished report, so the note is still shown back on the input page.
    const auto skipped = static_cast<std::int64_t>(coordinator_->invalidLines().size());
    skippedLabel_->setVisible(skipped > 0);
    skippedLabel_->setText(plainCount(skipped) + QStringLiteral(" Zeile(n) übersprungen — keine gültige URL."));

    // ---- running ----
    if (phase.kind == Phase::Kind::running) {
        // A total below 1 gives 0 instead of a division by zero, and the cap is needed because the
        // engine may report more fetches than there are entries. 30 of 120 gives 0.25 and a bar
        // value of 250; 150 of 120 is capped at 1000, while the status text still shows 150.
        const double fraction =
            phase.total < 1 ? 0.0 : std::min(1.0, static_cast<double>(phase.fetched) / static_cast<double>(phase.total));
        progress_->setValue(static_cast<int>(fraction * 1000));
        statusLabel_->setText(chrome::fromUTF8(phase.text) + QStringLiteral(" · ") +
                              chrome::groupedCount(phase.fetched) + QStringLiteral(" von ") +
                              chrome::groupedCount(phase.total));
    }

    // ---- report ----
    if (phase.kind == Phase::Kind::done && reportStale_) rebuildReport();

    // ---- footer ----
    exportButton_->setVisible(phase.kind == Phase::Kind::done);
    // Each phase has its own set: done shows export and new list, idle shows Crawlen, failed shows
    // the retry, and while running only Schliessen is left.
    newListButton_->setVisible(phase.kind == Phase::Kind::done);
    crawlButton_->setVisible(phase.kind == Phase::Kind::idle);
    retryButton_->setVisible(phase.kind == Phase::Kind::failed);
    refreshInput();
}

void ListCrawlView::refreshInput() {
    // Counted over the document's lines: copying a list of 200,000 lines out of the editor on
    // every keystroke would cost a quarter of a second each time.
    int lines = 0;
    // Stays true until a line with visible content turns up; an empty document therefore disables
    // both start buttons.
    bool blank = true;
    for (QTextBlock block = editor_->document()->begin(); block.isValid(); block = block.next()) {
        if (block.length() <= 1) continue;  // the length counts the line's break
        ++lines;
        // Once one line has content the test is skipped, so block.text() is not copied for the
        // remaining lines.
        if (blank && !isBlank(block.text())) blank = false;
    }
    crawlButton_->setEnabled(!blank);
    retryButton_->setEnabled(!blank);
    lineCountLabel_->setText(plainCount(lines) + QStringLiteral(" Zeile(n)"));
    fileNameLabel_->setVisible(fileName_.has_value());
    fileNameLabel_->setText(fileName_.value_or(QString()));
}

void ListCrawlView::rebuildReport() {
    // Cleared before the early return below, so a done phase without a summary is not rebuilt on
    // every refresh; the next summaryChanged sets it again.
    reportStale_ = false;
    auto* scroll = static_cast<QScrollArea*>(reportPage_);
    report_ = new QWidget();
    report_->setObjectName(QStringLiteral("berichtInhalt"));
    // The layout has to be in place before setWidget(), since a scroll area does not show a widget
    // that gets its layout later. Both members already point to the new report when the old one is
    // deleted.
    reportLayout_ = new QVBoxLayout(report_);
    reportLayout_->setContentsMargins(margin, margin, margin, margin);
    reportLayout_->setSpacing(14);
    scroll->setWidget(report_);  // deletes the previous report
    if (!coordinator_ || !coordinator_->summary()) return;
    const tessel::engine::Verification::Summary& summary = *coordinator_->summary();

    // For a line without a target the parser sets the old address as the expected one, so
    // "korrekt" there says nothing about a redirect; the note makes that plain above the figures.
    if (coordinator_->hasImplicitTargets()) {
        QLabel* note = chrome::captionLabel(QStringLiteral("Zeilen ohne angegebenes Ziel gelten als korrekt, wenn sie unverändert "
                                              "unter derselben Adresse erreichbar sind — nicht als Beleg für eine "
                                              "funktionierende Weiterleitung."),
                               Tone::secondary, report_, "hinweisOhneZiel");
        note->setWordWrap(true);
        reportLayout_->addWidget(note);
    }

    // ---- traffic-light tiles ----
    auto* tiles = new AdaptiveGridLayout(minimumTileWidth, 10);
    tiles->addWidget(tile(QStringLiteral("Korrekt"), summary.korrekt(), Tone::green, report_));
    tiles->addWidget(tile(QStringLiteral("404"), summary.notFound(), Tone::red, report_));
    tiles->addWidget(tile(QStringLiteral("Ketten"), summary.ketten(), Tone::orange, report_));
    tiles->addWidget(tile(QStringLiteral("Falsches Ziel"), summary.falscheZiele(), Tone::orange, report_));
    tiles->addWidget(tile(QStringLiteral("Nicht abgerufen"), summary.nichtAbgerufen(), Tone::secondary, report_));
    reportLayout_->addLayout(tiles);

    // All four numbers go into one arg() call, which replaces the placeholders in a single pass.
    // Wrong targets and entries not fetched are left to the tiles.
    QLabel* sentence = chrome::plainLabel(QStringLiteral("%1 von %2 alten URLs leiten korrekt weiter, %3 liefern 404, "
                                                         "%4 laufen in Ketten.")
                                              .arg(plainCount(summary.korrekt()), plainCount(summary.total()),
                                                   plainCount(summary.notFound()), plainCount(summary.ketten())),
                                          Tone::primary, report_, "zusammenfassung");
    sentence->setFont(calloutFont(sentence->font()));
    sentence->setWordWrap(true);
    reportLayout_->addWidget(sentence);
    reportLayout_->addWidget(chrome::divider(report_));

    // ---- result rows, in list order ----
    auto* rows = new QVBoxLayout();
    rows->setSpacing(4);
    // Every row is made of several widgets, so a long list is cut off at maxResultRows. The loop
    // indexes `results` up to this bound and so needs total() to be no larger than the number of
    // results.
    const auto shown = std::min<std::int64_t>(summary.total(), maxResultRows);
    for (std::int64_t i = 0; i < shown; ++i) {
        rows->addWidget(resultRow(summary.results[static_cast<std::size_t>(i)], report_));
    }
    // With seven results more than maxResultRows, the closing line names 7 further ones; at
    // exactly the limit it is left out.
    if (summary.total() > maxResultRows) {
        rows->addWidget(chrome::captionLabel(QStringLiteral("… und ") + plainCount(summary.total() - maxResultRows) +
                                    QStringLiteral(" weitere. Vollständig als CSV exportierbar."),
                                Tone::tertiary, report_, "weitere"));
    }
    reportLayout_->addLayout(rows);
    // Takes up the spare height, so a short report stays at the top instead of being spread over
    // the page.
    reportLayout_->addStretch(1);
}

}  // namespace pelmora
