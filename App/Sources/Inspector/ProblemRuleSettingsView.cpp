/*
 * Builds a fixed-size dialog with a row of controls for each catalogue rule and keeps those
 * controls in step with the store. Data runs in a circle: a control's signal calls a store setter,
 * the store reports the change, and refresh() copies the store's state back into the rows and the
 * status line. Because that last step sets controls from code, the switch and the severity box are
 * filled with their signals blocked. Rows are created once in the constructor and refilled in
 * place after that.
 */
#include <Inspector/ProblemRuleSettingsView.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <Common/Confirmation.h>
#include <Common/DisplayFormat.h>
#include <Common/ToneColor.h>
#include <Inspector/InspectorChrome.h>
#include <ProblemRules/ProblemRuleStore.h>
#include <Common/ChromeText.h>

namespace pelmora {

namespace {

QString plain(const std::string& text) { return chrome::fromUTF8(text); }

QIcon severityDot(Tone tone, const QPalette& palette) {
    QPixmap dot(8, 8);
    // A new QPixmap holds undefined pixels, so without this fill the corners around the circle
    // would show whatever was in memory.
    dot.fill(Qt::transparent);
    QPainter p(&dot);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(toneColor(tone, palette));
    p.drawEllipse(QRectF(0, 0, 8, 8));
    return QIcon(dot);
}

}  // namespace

// Lays out header, scrolling rule list and footer first and connects the store last, because
// refresh() dereferences status_ and the widgets of each row.
ProblemRuleSettingsView::ProblemRuleSettingsView(ProblemRuleStore& store, std::function<void()> settingsChanged,
                                                 QWidget* parent)
    : QDialog(parent), store_(store), settingsChanged_(std::move(settingsChanged)) {
    setWindowTitle(QStringLiteral("Regeleinstellungen"));
    setFixedSize(sheetWidth, sheetHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 16, 16, 16);
    headerColumn->setSpacing(4);
    QLabel* title = chrome::plainLabel(QStringLiteral("Regeleinstellungen"), Tone::primary, header, "sheetTitle");
    QFont titleFont = title->font();
    // pointSizeF() is -1 for a font sized in pixels, so 10 stands in then. A 13 pt font becomes 15
    // pt; the fallback gives about 11.5 pt.
    titleFont.setPointSizeF((titleFont.pointSizeF() > 0 ? titleFont.pointSizeF() : 10) * 15 / 13);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    headerColumn->addWidget(title);
    QLabel* intro = chrome::captionLabel(
        QStringLiteral("Schweregrad, Ein/Aus und Schwellwerte je Problemregel — übersteht einen Neustart und lässt "
                       "sich als Datei sichern, um dieselbe Zusammenstellung über mehrere Projekte zu fahren."),
        Tone::secondary, header, "sheetIntro");
    intro->setWordWrap(true);
    headerColumn->addWidget(intro);
    column->addWidget(header);
    column->addWidget(chrome::divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(16, 0, 16, 0);
    listColumn->setSpacing(0);
    // rows_ grows only here, during construction, so the pointers that row() hands out stay valid
    // for the dialog's life.
    rows_.reserve(ProblemRule::all().size());
    // The address of each rule is kept in its row and in the signal handlers, so the catalogue has
    // to outlive the dialog.
    for (const ProblemRule& rule : ProblemRule::all()) addRow(rule, list);
    // The stretch comes after the last row, which keeps the rows packed at the top.
    listColumn->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    column->addWidget(chrome::divider(this));

    auto* footer = new QWidget(this);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(16, 16, 16, 16);
    footerColumn->setSpacing(6);
    status_ = chrome::captionLabel(QString(), Tone::secondary, footer, "statusLine");
    status_->setWordWrap(true);
    footerColumn->addWidget(status_);
    auto* buttons = new QHBoxLayout;
    auto* resetAll = new QPushButton(QStringLiteral("Auf Vorgaben zurücksetzen"), footer);
    // Push buttons in a QDialog are auto-default by themselves, and a focused one would take
    // Return. It is switched off here and for load and save, so Return stays with "Fertig".
    resetAll->setAutoDefault(false);
    connect(resetAll, &QPushButton::clicked, this, [this] {
        // Overrides can be many and took care to set: they go only after the question.
        const auto overrides = static_cast<std::int64_t>(store_.settings().size());
        if (overrides > 0) {
            Confirmation::Question question;
            question.text = QStringLiteral("Alle Regeln auf Vorgaben zurücksetzen?");
            question.detail = QStringLiteral("Die eigenen Einstellungen von ") + displayCount(overrides) +
                              (overrides == 1 ? QStringLiteral(" Regel gehen verloren.")
                                              : QStringLiteral(" Regeln gehen verloren."));
            question.discardLabel = QStringLiteral("Zurücksetzen");
            question.offersSave = false;
            // Any answer but discard, including closing the question, leaves the overrides as they
            // are.
            if (Confirmation::ask(this, question) != Confirmation::Answer::discard) return;
        }
        store_.resetAllToDefaults();
    });
    buttons->addWidget(resetAll);
    buttons->addStretch(1);
    auto* load = new QPushButton(QStringLiteral("Datei laden…"), footer);
    load->setAutoDefault(false);
    // The handler uses no result of the call: rows and status line follow through the store's two
    // signals, as they do after saving.
    connect(load, &QPushButton::clicked, this, [this] { store_.importFromFile(); });
    buttons->addWidget(load);
    auto* save = new QPushButton(QStringLiteral("Datei speichern…"), footer);
    save->setAutoDefault(false);
    connect(save, &QPushButton::clicked, this, [this] { store_.exportToFile(); });
    buttons->addWidget(save);
    auto* rule = new QFrame(footer);
    rule->setFrameShape(QFrame::VLine);
    rule->setFixedHeight(16);
    buttons->addWidget(rule);
    auto* done = new QPushButton(QStringLiteral("Fertig"), footer);
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done);
    footerColumn->addLayout(buttons);
    column->addWidget(footer);

    // Only real changes arrive here (the store stays silent for an equal map).
    connect(&store_, &ProblemRuleStore::settingsChanged, this, [this] {
        // The rows are brought up to date before the callback runs, so a recount started there
        // finds the dialog already showing the new values. The callback may be empty.
        refresh();
        if (settingsChanged_) settingsChanged_();
    });
    connect(&store_, &ProblemRuleStore::lastMessageChanged, this, &ProblemRuleSettingsView::refresh);
    // addRow() leaves the controls without values; this first call fills them and sets the status
    // line.
    refresh();
}

// Creates the widgets of one rule, wires them to the store and appends the row. It sets no values,
// which is refreshRow()'s part. The parent must already have a QVBoxLayout, and `rule` must be a
// lasting catalogue element because the handlers capture it by reference.
void ProblemRuleSettingsView::addRow(const ProblemRule& rule, QWidget* parent) {
    Row row;
    row.rule = &rule;
    row.widget = new QWidget(parent);
    row.widget->setObjectName(plain(rule.id));
    // Needed on each row: refreshRow() and opacity() cast graphicsEffect() back to this type
    // without testing for null. The widget takes ownership of the effect.
    row.widget->setGraphicsEffect(new QGraphicsOpacityEffect(row.widget));
    auto* line = new QHBoxLayout(row.widget);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(12);

    row.enabled = new QCheckBox(row.widget);
    row.enabled->setObjectName(QStringLiteral("enabled"));
    // toggled also fires when the state is set from code, which is why refreshRow() blocks it.
    connect(row.enabled, &QCheckBox::toggled, this, [this, &rule](bool on) { store_.setEnabled(on, rule); });
    line->addWidget(row.enabled, 0, Qt::AlignTop);

    row.details = new QWidget(row.widget);
    auto* details = new QVBoxLayout(row.details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(4);
    details->addWidget(chrome::plainLabel(plain(rule.title), Tone::primary, row.details, "ruleTitle"));
    if (rule.kind.kind == ProblemRule::Kind::Case::unavailable && !rule.kind.reason.empty()) {
        details->addWidget(chrome::captionLabel(plain(rule.kind.reason), Tone::tertiary, row.details, "ruleReason"));
    }
    // Without a unit the rule gets no threshold line, and both row.threshold and row.defaultNote
    // stay null. refreshRow() tests the first for both.
    if (rule.thresholdUnit) {
        auto* thresholdLine = new QHBoxLayout;
        thresholdLine->setSpacing(6);
        thresholdLine->addWidget(chrome::captionLabel(QStringLiteral("Schwelle:"), Tone::secondary, row.details));
        row.threshold = new QLineEdit(row.details);
        row.threshold->setObjectName(QStringLiteral("threshold"));
        row.threshold->setFixedWidth(70);
        // Committed on Return or when the field loses focus: each commit recounts the rows.
        const std::size_t index = rows_.size();
        // The handler keeps an index because `row` is a local that is copied into rows_ at the
        // end. rows_.size() at this point is the place it will get: 0 for the first rule, 1 for
        // the second.
        connect(row.threshold, &QLineEdit::editingFinished, this, [this, index] { commitThreshold(rows_[index]); });
        thresholdLine->addWidget(row.threshold);
        thresholdLine->addWidget(chrome::captionLabel(plain(*rule.thresholdUnit), Tone::secondary, row.details));
        row.defaultNote = chrome::plainLabel(QString(), Tone::tertiary, row.details, "defaultNote");
        row.defaultNote->setFont(chrome::styledFont(chrome::TextStyle::caption2, row.details->font()));
        thresholdLine->addWidget(row.defaultNote);
        thresholdLine->addStretch(1);
        details->addLayout(thresholdLine);
    }
    line->addWidget(row.details, 0, Qt::AlignTop);
    line->addStretch(1);

    row.severity = new QComboBox(row.widget);
    row.severity->setObjectName(QStringLiteral("severity"));
    row.severity->setFixedWidth(130);
    // The order has to match ProblemRule::allSeverities and the numeric values of the severity
    // enum. Picking "Warnung" sends index 1 and stores allSeverities[1]; refreshRow() casts the
    // stored severity back to an index. Reordering one of the three would show or store the wrong
    // level.
    const std::pair<const char*, Tone> severities[] = {
        {"Kritisch", Tone::red}, {"Warnung", Tone::orange}, {"Hinweis", Tone::secondary}};
    for (const auto& [name, tone] : severities) row.severity->addItem(severityDot(tone, palette()), QString::fromUtf8(name));
    // activated reports picks by the user and not setCurrentIndex(), so refreshing the row does
    // not write to the store.
    connect(row.severity, &QComboBox::activated, this, [this, &rule](int index) {
        store_.setSeverity(ProblemRule::allSeverities[static_cast<std::size_t>(index)], rule);
    });
    line->addWidget(row.severity, 0, Qt::AlignTop);

    row.reset = inspector::linkButton(QStringLiteral("Zurücksetzen"), row.widget);
    row.reset->setObjectName(QStringLiteral("reset"));
    connect(row.reset, &QAbstractButton::clicked, this, [this, &rule] { store_.resetToDefault(rule); });
    line->addWidget(row.reset, 0, Qt::AlignTop);

    static_cast<QVBoxLayout*>(parent->layout())->addWidget(row.widget);
    rows_.push_back(row);
}

// Returns null for an ID that is not in the catalogue, so callers have to test the result.
const ProblemRuleSettingsView::Row* ProblemRuleSettingsView::row(std::string_view ruleID) const {
    for (const Row& r : rows_)
        if (r.rule->id == ruleID) return &r;
    return nullptr;
}

double ProblemRuleSettingsView::opacity(const Row& row) {
    return static_cast<QGraphicsOpacityEffect*>(row.widget->graphicsEffect())->opacity();
}

// Searches all descendants for an exact text and returns the first hit, or null. Texts need not be
// unique: each row creates its own "Zurücksetzen" button.
QAbstractButton* ProblemRuleSettingsView::button(const QString& text) const {
    for (QAbstractButton* b : findChildren<QAbstractButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// Runs after a settings change and after a message change alike, and refills the rows in both
// cases. Without a message the status line is hidden and takes no room in the footer.
void ProblemRuleSettingsView::refresh() {
    for (Row& r : rows_) refreshRow(r);
    const auto& message = store_.lastMessage();
    status_->setVisible(message.has_value());
    status_->setText(message.value_or(QString()));
}

void ProblemRuleSettingsView::refreshRow(Row& row) {
    const ProblemRule& rule = *row.rule;
    const auto& settings = store_.settings();
    const auto it = settings.find(rule.id);
    // The map holds entries just for overridden rules. For the others an equivalent entry is made
    // up from the defaults, so the code below need not tell the two cases apart.
    const ProblemRuleSetting entry = it != settings.end()
                                         ? it->second
                                         : ProblemRuleSetting{true, rule.defaultSeverity, rule.defaultThreshold};
    {
        // Without the blocker setChecked() would emit toggled and write the value just read back
        // into the store.
        QSignalBlocker block(row.enabled);
        row.enabled->setChecked(entry.enabled);
    }
    row.enabled->setToolTip(entry.enabled ? QStringLiteral("Regel deaktivieren") : QStringLiteral("Regel aktivieren"));
    // A switched-off rule keeps its switch and its reset usable.
    row.details->setEnabled(entry.enabled);
    row.severity->setEnabled(entry.enabled);
    // Dims the whole row, switch and reset included, although those two stay clickable.
    static_cast<QGraphicsOpacityEffect*>(row.widget->graphicsEffect())->setOpacity(entry.enabled ? 1.0 : disabledOpacity);
    {
        QSignalBlocker block(row.severity);
        row.severity->setCurrentIndex(static_cast<int>(entry.severity));
    }
    if (row.threshold) {
        // The own value wins, then the rule's default, then 0 for a rule that has neither.
        const std::int64_t shown = entry.threshold.value_or(rule.defaultThreshold.value_or(0));
        // setText() would move the cursor, so a focused field is left alone while its text already
        // means the shown number. Text that means another number, or none, is replaced even with
        // focus.
        if (!row.threshold->hasFocus() || parseDisplayCount(row.threshold->text()) != shown)
            row.threshold->setText(displayCount(shown));
        // The note appears when the own value differs from the default. With a default of 60, an
        // entry of 80 shows "(Vorgabe: 60)" and an entry of 60 shows nothing.
        const bool note = entry.threshold && (!rule.defaultThreshold || *rule.defaultThreshold != *entry.threshold);
        row.defaultNote->setVisible(note);
        row.defaultNote->setText(note ? QStringLiteral("(Vorgabe: %1)").arg(rule.defaultThreshold.value_or(0))
                                      : QString());
    }
}

void ProblemRuleSettingsView::commitThreshold(const Row& row) {
    // An entry that does not parse is not applied; the field shows the stored value again.
    // Leaving the field unchanged is no edit (it would create an entry and a recount).
    const auto value = parseDisplayCount(row.threshold->text());
    // A successful set comes back through settingsChanged and refreshes the rows before the next
    // line runs.
    if (value && *value != store_.threshold(*row.rule)) store_.setThreshold(*value, *row.rule);
    // Reads the store again instead of using `value`, so the field shows what is in force: with 60
    // stored, an entry that yields no number turns back into 60.
    row.threshold->setText(displayCount(store_.threshold(*row.rule)));
}

}  // namespace pelmora
