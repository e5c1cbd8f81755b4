/*
 * Draws the matched rules, problem groups and observation groups of one row as cards of clickable
 * rows. New content and toggled groups both end in redraw(), which throws the whole widget tree
 * away and builds it again from content_ and expanded_. Those two members are therefore the entire
 * state, and a change to either needs a redraw to show. Clicks and menu entries go out through the
 * callbacks in actions_ or through the desktop, while a click on a group row comes back into
 * toggle().
 */
#include <Inspector/InspectorFindingsSection.h>

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <Common/Desktop.h>
#include <Common/ToneColor.h>
#include <Inspector/InspectorFindingRow.h>
#include <Inspector/InspectorSectionCard.h>
#include <ProblemRules/ProblemRuleStore.h>
#include <Common/ChromeText.h>

namespace pelmora {

using AggregatedLine = InspectorFindings::AggregatedLine;
using DetailGroup = InspectorFindings::DetailGroup;
using Severity = ProblemRule::Severity;

namespace {

// The length is passed explicitly because a string_view need not end in a null byte.
QString kindKey(InspectorFindingKind kind) {
    const std::string_view raw = rawValue(kind);
    return QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()));
}

}  // namespace

// Sets up an empty layout and draws nothing: body_ stays null until the first setContent() or
// toggle() runs redraw().
InspectorFindingsSection::InspectorFindingsSection(const ProblemRuleStore& rules, Desktop& desktop, Actions actions,
                                                   QWidget* parent)
    : QWidget(parent), rules_(rules), desktop_(desktop), actions_(std::move(actions)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

// expanded_ is left alone, so a kind opened on one row is open again on the next row that has it,
// even if rows without that kind were shown in between.
void InspectorFindingsSection::setContent(Content content) {
    content_ = std::move(content);
    redraw();
}

// erase() returns how many entries it removed: 1 means the group was open and is now closed, 0
// means it was closed and has to be inserted.
void InspectorFindingsSection::toggle(InspectorFindingKind kind) {
    const std::string raw(rawValue(kind));
    if (!expanded_.erase(raw)) expanded_.insert(raw);
    redraw();
}

std::optional<QUrl> InspectorFindingsSection::browserAddress(const std::optional<std::string>& subject) {
    if (!subject) return std::nullopt;
    // The scheme as written, case and all: "HTTPS:" is not the scheme the menu promises.
    const std::string_view text = *subject;
    if (!text.starts_with("http:") && !text.starts_with("https:")) return std::nullopt;
    const QUrl address(chrome::fromUTF8(*subject), QUrl::StrictMode);
    // The prefix test alone would let "http:b.png" through, which has a scheme but no host to
    // open.
    if (!address.isValid() || address.host().isEmpty()) return std::nullopt;
    return address;
}

QString InspectorFindingsSection::lineText(const AggregatedLine& line) {
    if (const auto shortSubject = line.shortSubject()) {
        return chrome::fromUTF8(*shortSubject) + QStringLiteral(": ") +
               chrome::fromUTF8(line.line.detail ? *line.line.detail : line.line.text);
    }
    return chrome::fromUTF8(line.line.text);
}

void InspectorFindingsSection::redraw() {
    // The previous drawing goes as a whole; its widgets hold no state of their own.
    delete body_;
    // Deleting the old body also took it out of layout_, so the new one added at the end is the
    // sole item there. On the first call body_ is null and the delete does nothing.
    body_ = new QWidget(this);
    auto* stack = new QVBoxLayout(body_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);

    // The pointers refer into content_.groups, which must not change while this function runs.
    // Splitting in one pass keeps the given order within both lists.
    std::vector<const DetailGroup*> problems;
    std::vector<const DetailGroup*> observations;
    for (const DetailGroup& group : content_.groups) (group.isProblem ? problems : observations).push_back(&group);

    // Observations do not count here: a row that has nothing else gets the "Keine Regel" text with
    // the "Nur erfasst" card below it.
    if (!content_.rules.empty() || !problems.empty()) {
        auto* card = new InspectorSectionCard(QStringLiteral("Zu beheben"), false, body_);
        card->setObjectName(QStringLiteral("zuBeheben"));
        // Rules come before groups, both in the order they were given; nothing is sorted here.
        for (const auto& match : content_.rules) card->addWidget(ruleRow(match, card));
        for (const DetailGroup* group : problems) card->addWidget(groupRow(*group, card));
        stack->addWidget(card);
    } else {
        QLabel* none = chrome::plainLabel(QStringLiteral("Keine Regel und kein Befund trifft auf diese Zeile zu"),
                                          Tone::secondary, body_, "keineBefunde");
        none->setFont(chrome::styledFont(chrome::TextStyle::callout, font()));
        none->setWordWrap(true);
        none->setContentsMargins(0, 4, 0, 0);
        stack->addWidget(none);
    }
    if (!observations.empty()) {
        auto* card = new InspectorSectionCard(QStringLiteral("Nur erfasst"), false, body_);
        card->setObjectName(QStringLiteral("nurErfasst"));
        for (const DetailGroup* group : observations) card->addWidget(groupRow(*group, card));
        stack->addWidget(card);
    }
    layout_->addWidget(body_);
}

QWidget* InspectorFindingsSection::ruleRow(const InspectorFindings::RuleMatch& match, QWidget* parent) {
    InspectorFindingRow::Content content;
    // The severity comes from the match, where the user's override is already applied, and not
    // from the rule itself.
    switch (match.severity) {
    case Severity::critical:
        content.icon = "exclamationmark.octagon.fill";
        content.iconColor = toneColor(Tone::red, palette());
        break;
    case Severity::warning:
        content.icon = "exclamationmark.triangle.fill";
        content.iconColor = toneColor(Tone::orange, palette());
        break;
    case Severity::notice:
        content.icon = "info.circle";
        content.iconColor = toneColor(Tone::secondary, palette());
        break;
    }
    // The title is built with the threshold currently in the rule store. The same string is shown
    // and copied, so the clipboard matches the row.
    const QString title = chrome::fromUTF8(match.rule->displayTitle(rules_.threshold(*match.rule)));
    content.title = title;
    auto* row = new InspectorFindingRow(content, parent);
    row->setObjectName(QStringLiteral("rule:") + QString::fromStdString(match.rule->id));
    row->setToolTip(QStringLiteral("Alle Seiten mit diesem Befund im Grid zeigen"));
    const std::string id = match.rule->id;
    // Shared by the click and the first menu entry so both do the same. The id is captured by
    // value, and the check is needed because calling an empty std::function throws.
    const auto showRule = [this, id] {
        if (actions_.showRule) actions_.showRule(id);
    };
    connect(row, &QAbstractButton::clicked, this, showRule);
    // With this policy Qt builds the context menu from the widget's own actions, so addActions()
    // below is all it takes. The actions are children of the row and go with it on the next
    // redraw.
    row->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* show = new QAction(QStringLiteral("Alle Seiten mit diesem Befund zeigen"), row);
    connect(show, &QAction::triggered, this, showRule);
    auto* copy = new QAction(QStringLiteral("Titel kopieren"), row);
    connect(copy, &QAction::triggered, this, [this, title] { desktop_.copyText(title); });
    row->addActions({show, copy});
    return row;
}

QWidget* InspectorFindingsSection::groupRow(const DetailGroup& group, QWidget* parent) {
    // Open groups are looked up by the kind's raw value, the same key toggle() stores; the two
    // have to agree or a click would have no visible effect.
    const bool open = expanded_.contains(std::string(group.identity()));
    auto* column = new QWidget(parent);
    column->setObjectName(QStringLiteral("group:") + kindKey(group.kind));
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    InspectorFindingRow::Content content;
    content.icon = group.alarming ? "exclamationmark.triangle.fill" : "info.circle";
    content.iconColor = toneColor(group.alarming ? Tone::orange : Tone::secondary, palette());
    content.title = chrome::fromUTF8(group.title);
    // Counts raw lines, not folded ones: three equal lines show 3 here and a single line marked "·
    // 3×" below. A lone line gets no count.
    if (group.lines.size() >= 2) content.count = static_cast<std::int64_t>(group.lines.size());
    content.showsDisclosure = true;
    content.isExpanded = open;
    auto* row = new InspectorFindingRow(content, column);
    row->setObjectName(QStringLiteral("groupRow"));
    // Copied out because the queued call runs later, when the group it came from may already have
    // been replaced.
    const InspectorFindingKind kind = group.kind;
    // Queued: the click's row is part of what the toggle redraws.
    connect(row, &QAbstractButton::clicked, this, [this, kind] { toggle(kind); }, Qt::QueuedConnection);
    stack->addWidget(row);

    // A closed group builds no line widgets and skips the aggregation.
    if (!open) return column;
    auto* lines = new QWidget(column);
    lines->setObjectName(QStringLiteral("lines"));
    auto* list = new QVBoxLayout(lines);
    list->setContentsMargins(22, 6, 10, 6);
    list->setSpacing(3);
    // Not const, because the list is moved into the sheet further down, after the loop has drawn
    // from it.
    std::vector<AggregatedLine> folded = InspectorFindings::aggregate(group.lines);
    for (std::size_t i = 0; i < folded.size() && i < shownLines; ++i) list->addWidget(lineView(folded[i], lines));
    // The limit is tested on folded lines while the label counts raw ones. With 12 raw lines
    // folding to 9, eight are drawn and the link reads "Alle 12 ansehen…"; with 12 folding to 5,
    // all five are drawn and there is no link.
    if (folded.size() > shownLines) {
        auto* all = new QPushButton(QStringLiteral("Alle ") + chrome::groupedCount(static_cast<std::int64_t>(group.lines.size())) +
                                        QStringLiteral(" ansehen\u2026"),
                                    lines);
        all->setObjectName(QStringLiteral("alleAnsehen"));
        all->setFlat(true);
        all->setCursor(Qt::PointingHandCursor);
        all->setFont(chrome::styledFont(chrome::TextStyle::caption, font()));
        chrome::setTextTone(all, Tone::accent);
        // ButtonText is the palette role a push button draws its label with.
        QPalette link = all->palette();
        link.setColor(QPalette::ButtonText, toneColor(Tone::accent, palette()));
        all->setPalette(link);
        all->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 0 0 0; text-align: left; }"));
        // The sheet takes the complete folded list, including the eight lines already drawn. The
        // closure owns it, so it does not depend on content_, and a click passes on a copy so the
        // link can be used again.
        InspectorFindingSheet sheet{group.kind, group.title, std::move(folded)};
        connect(all, &QPushButton::clicked, this, [this, sheet] {
            if (actions_.openSheet) actions_.openSheet(sheet);
        });
        list->addWidget(all, 0, Qt::AlignLeft);
    }
    stack->addWidget(lines);
    return column;
}

QWidget* InspectorFindingsSection::lineView(const AggregatedLine& line, QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("line"));
    auto* row = new QHBoxLayout(view);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The label may show the shortened form from lineText(); the tooltip and "Kopieren" use this
    // full text instead.
    const QString full = chrome::fromUTF8(line.line.text);
    QLabel* text = chrome::plainLabel(lineText(line), line.line.alarming ? Tone::orange : Tone::primary, view, "lineText");
    text->setFont(chrome::styledFont(chrome::TextStyle::caption, font()));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The line's menu, not the label's own selection menu.
    text->setContextMenuPolicy(Qt::NoContextMenu);
    row->addWidget(text, 1, Qt::AlignTop);
    // A line that occurs once carries no marker, since "· 1×" would add nothing.
    if (line.occurrences >= 2) {
        QLabel* times = chrome::plainLabel(QStringLiteral("\u00B7 ") + chrome::groupedCount(line.occurrences) +
                                               QStringLiteral("\u00D7"),
                                           Tone::tertiary, view, "lineOccurrences");
        times->setFont(chrome::styledFont(chrome::TextStyle::caption2, font()));
        row->addWidget(times, 0, Qt::AlignTop);
    }
    view->setToolTip(chrome::plainToolTip(full));
    text->setToolTip(view->toolTip());
    // The label's NoContextMenu policy defers the right click to its parent, so this menu also
    // opens over the text.
    view->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction(QStringLiteral("Kopieren"), view);
    connect(copy, &QAction::triggered, this, [this, full] { desktop_.copyText(full); });
    view->addAction(copy);
    // The browser entry is left out altogether when the subject is absent or not a web address.
    // The parsed address is captured by value because the line itself does not outlive the
    // drawing.
    if (const auto address = browserAddress(line.line.subject)) {
        auto* open = new QAction(QStringLiteral("Im Browser öffnen"), view);
        connect(open, &QAction::triggered, this, [this, address = *address] { (void)desktop_.openAddress(address); });
        view->addAction(open);
    }
    return view;
}

}  // namespace pelmora
