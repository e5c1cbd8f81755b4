/*
 * Shows one category of a crawl comparison: a header with actions above a stack that holds either
 * a placeholder or a list of differences. The constructor builds the widgets once; from then on
 * refresh() reads the coordinator and the window's callbacks and sets texts, button states, list
 * contents and the visible page from them. The buttons do not touch the display: they call the
 * coordinator or the window, and the pane follows when a coordinator signal or the window runs
 * refresh(). Row data travels from the model through item roles to the delegate, which paints each
 * row into a height fixed by the category.
 */
#include <Comparison/DiffView.h>

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include <Comparison/DiffCoordinator.h>
#include <Comparison/DiffListModel.h>
#include <Common/SymbolIcon.h>
#include <Common/UnavailableContent.h>
#include <Sidebar/DiffCounts.h>
#include <Common/ChromeText.h>

namespace pelmora {

using tessel::store::URLStore;

namespace {

// Used for the note lines only. sizeHint() reserves a full caption line for each of them, so this
// smaller type fits into the reserved height.
QFont smallerCaptionFont(const QFont& base) {
    QFont font = chrome::captionFont(base);
    font.setPointSizeF(font.pointSizeF() * 0.9);
    return font;
}

// How many text lines a row of the category holds: the path; the lost fields or the redirect
// kind; "vorher: …" or up to two lines of the hop chain. Every row of a list has the height of
// the tallest, so the view lays out a million rows without asking one of them.
int linesOf(DiffCategory category) {
    switch (category) {
    case DiffCategory::missing:
    case DiffCategory::added: return 1;
    // paint() gives the note whatever remains after the path and detail lines: 3 - 2 = 1 line
    // here, 4 - 2 = 2 lines for redirects. Changing a number here changes both the row height and
    // the wrapping of the note.
    case DiffCategory::changed: return 3;
    case DiffCategory::redirects: return 4;
    }
    return 1;
}

// The first part of `text` that fits `width`, and the rest.
std::pair<QString, QString> splitToFit(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) return {text, {}};
    // Binary search for the longest prefix that fits, which relies on longer prefixes not being
    // narrower. With 10 characters of which 6 fit, it tries 5 (fits), 8 (too wide), 6 (fits) and 7
    // (too wide), and ends with fits = 6. If not even one character fits, the first part is empty
    // and the rest is the whole text.
    qsizetype fits = 0;
    qsizetype low = 0, high = text.size();
    while (low <= high) {
        const qsizetype middle = (low + high) / 2;
        if (metrics.horizontalAdvance(text.left(middle)) <= width) {
            fits = middle;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return {text.left(fits), text.mid(fits)};
}

// Paints one row: the path on one line, elided in the middle, with the status texts at the right;
// below it the detail line and the note in smaller, fainter type.
class DiffRowDelegate final : public QStyledItemDelegate {
public:
    DiffRowDelegate(DiffCategory category, QObject* parent) : QStyledItemDelegate(parent), lines_(linesOf(category)) {}

    // The 6 pixels are the 3 above and 3 below that paint() cuts off the row. With a body line of
    // 16 pixels and a caption line of 13, a redirects row is 6 + 16 + 3 * 13 = 61 pixels high. The
    // width is left at 0, since paint() works with the width of the rectangle it is given.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const QFontMetrics body(option.font);
        const QFontMetrics caption(chrome::captionFont(option.font));
        return {0, 6 + body.height() + (lines_ - 1) * caption.height()};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        // The style draws only the background and the selection; with the text left in, it would
        // appear a second time beneath the lines painted below.
        item.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget != nullptr ? widget->style() : nullptr;
        // Without a widget there is no style to ask, so the background is skipped and the texts
        // are still painted.
        if (style != nullptr) style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

        // Font and pen are changed many times below, and the view uses the same painter for other
        // rows, so each way out of this method needs the matching restore().
        painter->save();
        const QRect area = option.rect.adjusted(8, 3, -8, -3);
        const QPalette& palette = option.palette;
        const auto pen = [&](Tone tone) { painter->setPen(toneColor(tone, palette)); };
        const QString path = index.data(Qt::DisplayRole).toString();
        QFont body = option.font;

        // A section heading has just its title, centred over the full row height, because it is as
        // tall as the rows beneath it.
        if (index.data(DiffListModel::IsSectionRole).toBool()) {
            body.setBold(true);
            painter->setFont(body);
            pen(Tone::secondary);
            painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, path);
            painter->restore();
            return;
        }

        // Line 1: path, then right-aligned the status texts.
        const QFontMetrics bodyMetrics(body);
        QRect line(area.left(), area.top(), area.width(), bodyMetrics.height());
        int right = line.right();
        const QString inlinks = index.data(DiffListModel::InlinksRole).toString();
        if (!inlinks.isEmpty()) {
            const QFont caption = chrome::captionFont(body);
            painter->setFont(caption);
            pen(Tone::tertiary);
            const int width = QFontMetrics(caption).horizontalAdvance(inlinks);
            painter->drawText(QRect(right - width, line.top(), width, line.height()), Qt::AlignRight | Qt::AlignVCenter,
                              inlinks);
            right -= width + 8;
        }
        const QString trailing = index.data(DiffListModel::TrailingRole).toString();
        if (!trailing.isEmpty()) {
            QFont digits = body;
            // Only the font families are replaced, so the fixed-pitch text keeps the size and
            // weight of the body font.
            digits.setFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
            painter->setFont(digits);
            // The model hands the tone over as an int, so the numbers it stores must be those of
            // the Tone enumeration.
            pen(static_cast<Tone>(index.data(DiffListModel::TrailingToneRole).toInt()));
            const int width = QFontMetrics(digits).horizontalAdvance(trailing);
            painter->drawText(QRect(right - width, line.top(), width, line.height()), Qt::AlignRight | Qt::AlignVCenter,
                              trailing);
            right -= width + 12;
        }
        painter->setFont(body);
        // Only the path switches to the selection's text colour; the other texts of the row keep
        // their tones.
        painter->setPen(palette.color((option.state & QStyle::State_Selected) != 0 ? QPalette::HighlightedText
                                                                                    : QPalette::Text));
        // In a narrow pane the texts at the right can use up the whole line, which would make the
        // remaining width negative.
        const int pathWidth = std::max(0, right - line.left());
        painter->drawText(QRect(line.left(), line.top(), pathWidth, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          bodyMetrics.elidedText(path, Qt::ElideMiddle, pathWidth));

        // Line 2: the detail.
        int top = line.bottom() + 1;
        const QString detail = index.data(DiffListModel::DetailRole).toString();
        if (!detail.isEmpty()) {
            const QFont caption = chrome::captionFont(body);
            const QFontMetrics metrics(caption);
            painter->setFont(caption);
            pen(static_cast<Tone>(index.data(DiffListModel::DetailToneRole).toInt()));
            painter->drawText(QRect(area.left(), top, area.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(detail, Qt::ElideRight, area.width()));
            top += metrics.height();
        }

        // Lines 3 and 4: the note, at most two lines.
        const QString note = index.data(DiffListModel::NoteRole).toString();
        if (!note.isEmpty()) {
            const QFont small = smallerCaptionFont(body);
            const QFontMetrics metrics(small);
            painter->setFont(small);
            pen(Tone::tertiary);
            const int noteLines = std::max(1, lines_ - 2);
            auto [first, rest] = splitToFit(note, metrics, area.width());
            // With a single line, or a note that fits, the whole note is elided rather than the
            // fitted prefix; painting the prefix alone would cut the text off without an ellipsis.
            if (noteLines < 2 || rest.isEmpty()) first = metrics.elidedText(note, Qt::ElideMiddle, area.width());
            painter->drawText(QRect(area.left(), top, area.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              first);
            if (noteLines >= 2 && !rest.isEmpty()) {
                // The second line takes everything left over. Eliding it in the middle keeps the
                // end of a long hop chain visible.
                painter->drawText(QRect(area.left(), top + metrics.height(), area.width(), metrics.height()),
                                  Qt::AlignLeft | Qt::AlignVCenter,
                                  metrics.elidedText(rest, Qt::ElideMiddle, area.width()));
            }
        }
        painter->restore();
    }

private:
    int lines_;
};

}  // namespace

QString DiffView::title(DiffCategory category) {
    // The namespace has to be spelled out, because inside the class the name title finds the
    // static member and hides the free function.
    const std::string_view text = pelmora::title(category);
    // The length is passed along because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString DiffView::vergleichsBeschriftung(const std::optional<QString>& previousName, std::int64_t previousRows,
                                         std::int64_t openRows) {
    // Without a name neither row count is used.
    if (!previousName) {
        return QStringLiteral("Kein Vergleichsstand geladen. \u201EVergleichsstand\u2026\" öffnet einen früheren Crawl "
                              "als .tessel-Datei.");
    }
    return QStringLiteral("vorher: ") + *previousName + QStringLiteral(" (") + chrome::groupedCount(previousRows) +
           QStringLiteral(" Zeilen)") + QStringLiteral("  \u00B7  nachher: der offene Crawl ") + QStringLiteral("(") +
           chrome::groupedCount(openRows) + QStringLiteral(" Zeilen)");
}

// The coordinator is kept by reference and must outlive the view. The header leaves its changing
// labels empty, so the refresh() at the end is what gives the pane its first valid state.
DiffView::DiffView(DiffCoordinator& coordinator, DiffCategory category, DiffPaneWindow window, QWidget* parent)
    : QWidget(parent), coordinator_(coordinator), category_(category), window_(std::move(window)) {
    setObjectName(QStringLiteral("diffView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(chrome::divider(this));

    // ---- The placeholder, or the list ----
    stack_ = new QStackedWidget(this);
    placeholder_ = buildPlaceholder();
    stack_->addWidget(placeholder_);
    buildList();
    column->addWidget(stack_, 1);

    // ---- Followed state ----
    for (const auto signal : {&DiffCoordinator::previousStoreChanged, &DiffCoordinator::previousNameChanged,
                              &DiffCoordinator::previousRowCountChanged, &DiffCoordinator::resultChanged,
                              &DiffCoordinator::isRunningChanged, &DiffCoordinator::statusChanged}) {
        // Each signal runs a complete refresh, so refresh() has to stay repeatable and must not
        // depend on which value changed or in what order the signals arrive.
        connect(&coordinator_, signal, this, &DiffView::refresh);
    }
    refresh();
}

QWidget* DiffView::buildHeader() {
    auto* header = new QWidget(this);
    auto* rows = new QVBoxLayout(header);
    rows->setContentsMargins(12, 12, 12, 12);
    rows->setSpacing(8);

    // Row 1: title, hit count, the three actions.
    auto* first = new QHBoxLayout;
    first->setSpacing(12);
    title_ = chrome::plainLabel(title(category_), Tone::primary, header, "diffTitle");
    QFont headline = title_->font();
    headline.setBold(true);
    // pointSizeF() is -1 for a font sized in pixels, hence the fixed 12 points in that case;
    // otherwise a 10 point font becomes 11.5.
    headline.setPointSizeF(headline.pointSizeF() > 0 ? headline.pointSizeF() * 1.15 : 12);
    title_->setFont(headline);
    hitCount_ = chrome::plainLabel({}, Tone::secondary, header, "diffHitCount");
    load_ = chrome::textButton(QStringLiteral("Vergleichsstand\u2026"), header);
    compare_ = chrome::textButton(QStringLiteral("Vergleichen"), header);
    redirectMap_ = chrome::textButton(QStringLiteral("Redirect-Map\u2026"), header);
    first->addWidget(title_);
    first->addWidget(hitCount_);
    first->addStretch(1);
    first->addWidget(load_);
    first->addWidget(compare_);
    first->addWidget(redirectMap_);
    rows->addLayout(first);

    // Row 2: which crawls are compared, and the remove button.
    auto* second = new QHBoxLayout;
    second->setSpacing(6);
    label_ = chrome::plainLabel({}, Tone::secondary, header, "diffLabel");
    label_->setFont(chrome::captionFont(label_->font()));
    remove_ = new QToolButton(header);
    remove_->setObjectName(QStringLiteral("Entfernen"));
    remove_->setText(QStringLiteral("Entfernen"));
    remove_->setToolTip(QStringLiteral("Entfernen"));
    remove_->setAccessibleName(QStringLiteral("Entfernen"));
    remove_->setIcon(symbolIcon("xmark.circle.fill", style()));
    // The text is not drawn in this style, so the tooltip and the accessible name are what tell
    // users the button's purpose.
    remove_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    remove_->setAutoRaise(true);
    chrome::setTextTone(remove_, Tone::tertiary);
    second->addWidget(label_);
    second->addWidget(remove_);
    second->addStretch(1);
    rows->addLayout(second);

    // Row 3: the coordinator's status.
    status_ = chrome::plainLabel({}, Tone::secondary, header, "diffStatus");
    status_->setFont(chrome::captionFont(status_->font()));
    status_->setWordWrap(true);
    rows->addWidget(status_);

    // ---- Actions ----
    connect(load_, &QPushButton::clicked, this, [this] { coordinator_.loadPrevious(); });
    connect(compare_, &QPushButton::clicked, this, [this] {
        // The callback may be unset, and calling an empty std::function throws.
        if (window_.compare) window_.compare();
    });
    connect(redirectMap_, &QPushButton::clicked, this, [this] {
        // The store is asked for at the click, not when the button is built, so the export gets
        // the store the window has open at that moment.
        coordinator_.exportRedirectMap(window_.store ? window_.store() : nullptr);
    });
    connect(remove_, &QToolButton::clicked, this, [this] { coordinator_.clearPrevious(); });
    return header;
}

QWidget* DiffView::buildPlaceholder() {
    auto* area = new UnavailableContent(stack_);
    area->setObjectName(QStringLiteral("diffPlaceholder"));
    area->present("arrow.left.arrow.right", placeholderTitle, placeholderDescription);
    return area;
}

void DiffView::buildList() {
    model_ = new DiffListModel(category_, this);
    auto* tree = new QTreeView(stack_);
    tree->setObjectName(QStringLiteral("diffList"));
    tree->setHeaderHidden(true);
    // Lets the tree take one row's height for all of them, which holds only because the delegate's
    // sizeHint() ignores the index.
    tree->setUniformRowHeights(true);
    tree->setRootIsDecorated(false);
    // Stops the user from folding sections; expandAll() still works from code.
    tree->setItemsExpandable(false);
    tree->setTextElideMode(Qt::ElideMiddle);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setItemDelegate(new DiffRowDelegate(category_, tree));
    // Has to come before the modelReset connection below. Slots run in connection order, so the
    // tree first handles the reset itself, losing its expanded state, and then opens the sections
    // again.
    tree->setModel(model_);
    // The two sections of "changed" are always open.
    connect(model_, &QAbstractItemModel::modelReset, tree, &QTreeView::expandAll);
    list_ = tree;
    stack_->addWidget(list_);
}

bool DiffView::showsPlaceholder() const { return stack_->currentWidget() == placeholder_; }

void DiffView::refresh() {
    // A result is shown only with the store it was computed against: while the window swaps its
    // store, the coordinator may not have dropped the old result yet.
    const std::shared_ptr<const URLStore> current = window_.store ? window_.store() : nullptr;
    // Stores are compared by identity, not by content. The check for a null current store matters:
    // with no store on either side, two null pointers would count as a match.
    const std::shared_ptr<const tessel::diff::DiffResult> result =
        current && coordinator_.comparedStore() == current ? coordinator_.result() : nullptr;
    const bool loaded = coordinator_.previousStore() != nullptr;
    const std::int64_t total = window_.total ? window_.total() : 0;

    hitCount_->setVisible(result != nullptr);
    // Without a result the counts stay absent; the hit label still gets a text then, but is
    // hidden.
    const std::optional<DiffCounts> counts =
        result ? std::optional<DiffCounts>(DiffCoordinator::countsOf(*result)) : std::nullopt;
    hitCount_->setText(chrome::groupedCount(diffCategoryCount(category_, counts)) +
                       QStringLiteral(" Treffer"));
    // A comparison needs a loaded earlier crawl, at least one row in the open one and no
    // comparison already running.
    compare_->setEnabled(loaded && total > 0 && !coordinator_.isRunning());
    redirectMap_->setEnabled(result != nullptr);
    label_->setText(vergleichsBeschriftung(coordinator_.previousName(), coordinator_.previousRowCount(), total));
    remove_->setVisible(loaded);
    status_->setVisible(coordinator_.status().has_value());
    status_->setText(coordinator_.status().value_or(QString()));

    // The open crawl's store is handed over only together with a result, so without one the model
    // gets null for both.
    model_->setSource(result, coordinator_.previousStore(), result ? current : nullptr);
    stack_->setCurrentWidget(result ? static_cast<QWidget*>(list_) : placeholder_);
}

}  // namespace pelmora
