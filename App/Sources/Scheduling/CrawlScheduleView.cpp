/*
 * Builds the dialog that edits crawl plans, one row of widgets a plan, and that installs or
 * removes the background agent. The store is the only holder of the plans: an edit goes through
 * write, which copies the plan by id, changes the copy and hands it to the store, whose signal
 * leads back to refresh and from there into the widgets. Rows are rebuilt when the sequence of ids
 * differs and otherwise updated in place, so typing is not interrupted. Agent operations run in
 * the background and return a message, with a run counter that discards outdated answers.
 */
#include <Scheduling/CrawlScheduleView.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

#include <Common/Confirmation.h>
#include <Common/SheetParts.h>
#include <Common/SymbolIcon.h>
#include <CrawlSettings/CrawlProfileStore.h>
#include <System/CrawlNotifier.h>
#include <Common/ChromeText.h>
#include <Window/MainWindowModel.h>

namespace pelmora {

// The widgets of one plan's row; the plan's id is the row's identity.
struct CrawlScheduleView::Row {
    std::string id;
    // The pointers here do not own anything: the widgets belong to their Qt parents, and dropRows
    // schedules this top one, and with it its children, for deletion.
    QWidget* widget = nullptr;
    QGraphicsOpacityEffect* opacity = nullptr;
    QCheckBox* enabled = nullptr;
    QLineEdit* name = nullptr;
    QLineEdit* startURL = nullptr;
    QToolButton* remove = nullptr;
    QComboBox* interval = nullptr;
    QComboBox* profile = nullptr;
    QComboBox* limit = nullptr;
    QLabel* status = nullptr;
};

namespace {

// Starts empty; the refresh functions supply the text. With `wrap` false a long text stays on one
// line.
QLabel* captionLabel(QWidget* parent, const char* objectName, bool wrap) {
    QLabel* label = chrome::plainLabel(QString(), Tone::secondary, parent, objectName);
    label->setFont(chrome::captionFont(label->font()));
    label->setWordWrap(wrap);
    return label;
}

// Aligned to the top so that the icon stays beside the first line when the text next to it wraps.
QLabel* iconLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignTop);
    return label;
}

void showSymbol(QLabel* label, std::string_view symbol) {
    label->setPixmap(symbolIcon(symbol, label->style()).pixmap(14, 14));
    // The name is kept as a property because it cannot be read back from the pixmap. The size is
    // passed along since a string_view need not end in a zero byte.
    label->setProperty("symbol", QString::fromLatin1(symbol.data(), static_cast<qsizetype>(symbol.size())));
}

QPushButton* textButton(const QString& title, QWidget* parent, const char* objectName) {
    auto* button = new QPushButton(title, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    // Push buttons in a dialog are auto-default; with the focus on one of these, Return would
    // trigger it instead of the default button.
    button->setAutoDefault(false);
    return button;
}

QString intervalTitle(CrawlSchedule::Interval interval) {
    switch (interval) {
        case CrawlSchedule::Interval::hourly: return QStringLiteral("stündlich");
        case CrawlSchedule::Interval::daily: return QStringLiteral("täglich");
        case CrawlSchedule::Interval::weekly: return QStringLiteral("wöchentlich");
    }
    return QString();
}

}  // namespace

// ---- texts ----

QString CrawlScheduleView::formatted(PlanTime time) {
    // A date that cannot be shown, such as NaN from a damaged list, becomes a dash. Others are
    // written in the German short form, whatever the system's locale.
    const std::optional<QDateTime> moment = planDateTime(time);
    if (!moment) return QStringLiteral("—");
    return QLocale(QLocale::German, QLocale::Germany).toString(*moment, QLocale::ShortFormat);
}

QString CrawlScheduleView::statusText(const CrawlSchedule& plan) {
    // A paused plan shows no next date. The last result appears only behind a last run, so a full
    // text reads: next run, date, last run, date, colon, result.
    QString text =
        plan.enabled ? QStringLiteral("nächster Lauf ") + formatted(plan.nextRun) : QStringLiteral("ausgesetzt");
    if (plan.lastRun) {
        text += QStringLiteral(" · zuletzt ") + formatted(*plan.lastRun);
        if (plan.lastResult) text += QStringLiteral(": ") + chrome::fromUTF8(*plan.lastResult);
    }
    return text;
}

// ---- construction ----

CrawlScheduleView::CrawlScheduleView(MainWindowModel& model, ScheduleAgent::Environment agent, QWidget* parent)
    : QDialog(parent),
      model_(model),
      agent_(std::move(agent)) {
    // Widgets come first, then the connections, then one refresh that fills everything; refresh
    // writes to the labels of header and footer and therefore needs both built.
    QVBoxLayout* column = sheetColumn(*this, QStringLiteral("CrawlScheduleView"), QStringLiteral("Geplante Crawls"),
                                      QSize(sheetWidth, sheetHeight));
    column->addWidget(buildHeader());
    column->addWidget(chrome::divider(this));

    // ---- the plan list, or the empty state ----
    stack_ = new QStackedWidget(this);
    // The list page has to be the first in the stack: refreshRows selects it as widget 0.
    const ScrollingRows list = addScrollingRows(*stack_, QMargins(16, 4, 16, 4));
    rowsHost_ = list.host;
    rowsLayout_ = list.rows;
    emptyState_ = chrome::plainLabel(QStringLiteral("Noch kein Plan angelegt."), Tone::secondary, stack_, "leer");
    static_cast<QLabel*>(emptyState_)->setAlignment(Qt::AlignCenter);
    stack_->addWidget(emptyState_);
    column->addWidget(stack_, 1);

    column->addWidget(chrome::divider(this));
    column->addWidget(buildFooter());

    CrawlScheduleStore& store = model_.scheduleStore();
    // Both store signals lead to a full refresh. The end of a run can emit both, so refresh has to
    // bear being called twice in a row.
    connect(&store, &CrawlScheduleStore::schedulesChanged, this, &CrawlScheduleView::refresh);
    connect(&store, &CrawlScheduleStore::lastMessageChanged, this, &CrawlScheduleView::refresh);
    connect(&model_.profileStore(), &CrawlProfileStore::profilesChanged, this, [this] {
        // The profile pickers list the profiles: made anew with the rows.
        dropRows();
        // With rows_ emptied, the id comparison in refreshRows fails for any existing plan, and
        // the new rows list the current profiles.
        refreshRows();
    });
    connect(&model_.notifier(), &CrawlNotifier::availabilityChanged, this, &CrawlScheduleView::refreshNotifier);
    refresh();
}

// Title, the line on the background agent and the notification line. The texts of the last two are
// left empty here and set by refreshAgent and refreshNotifier.
QWidget* CrawlScheduleView::buildHeader() {
    auto* header = new QWidget(this);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(6);

    auto* title = new QLabel(QStringLiteral("Geplante Crawls"), header);
    QFont font = title->font();
    // A font sized in pixels reports a point size of -1, for which 13 is used; 10 points become
    // 12.5.
    font.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 1.25 : 13);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    column->addWidget(title);

    auto* agentRow = new QHBoxLayout;
    agentRow->setSpacing(6);
    agentIcon_ = iconLabel(header);
    agentLine_ = captionLabel(header, "agentLine", true);
    agentRow->addWidget(agentIcon_);
    agentRow->addWidget(agentLine_, 1);
    column->addLayout(agentRow);

    // A widget of its own rather than a bare layout, so icon and text can be hidden with one call.
    notificationRow_ = new QWidget(header);
    auto* notificationRow = new QHBoxLayout(notificationRow_);
    notificationRow->setContentsMargins(0, 0, 0, 0);
    notificationRow->setSpacing(6);
    auto* bell = iconLabel(notificationRow_);
    showSymbol(bell, "bell.slash");
    notificationLine_ = captionLabel(notificationRow_, "notificationLine", true);
    notificationRow->addWidget(bell);
    notificationRow->addWidget(notificationLine_, 1);
    column->addWidget(notificationRow_);
    return header;
}

QWidget* CrawlScheduleView::buildFooter() {
    auto* footer = new QWidget(this);
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(6);

    // The two messages are separate: this one comes from the store, the next one from the agent
    // operations of this dialog. Both are hidden by refresh while there is nothing to say.
    lastMessage_ = captionLabel(footer, "lastMessage", false);
    column->addWidget(lastMessage_);
    agentMessage_ = captionLabel(footer, "agentMessage", true);
    column->addWidget(agentMessage_);

    // ---- the agent ----
    auto* agentRow = new QHBoxLayout;
    agentRow->addStretch(1);
    // Gets its title from refreshAgent, which picks it by whether the agent is installed.
    agentButton_ = textButton(QString(), footer, "agentInstall");
    agentButton_->setToolTip(ScheduleAgent::toolTip);
    connect(agentButton_, &QPushButton::clicked, this, [this] {
        // The plans are copied at the click, so the background operation works on a fixed list and
        // does not reach into the store, which belongs to the GUI thread.
        runAgent([plans = model_.scheduleStore().schedules()](const ScheduleAgent::Environment& agent) {
            return ScheduleAgent::reinstall(agent, plans);
        });
    });
    removeAgentButton_ = textButton(QStringLiteral("Agent entfernen"), footer, "agentRemove");
    connect(removeAgentButton_, &QPushButton::clicked, this,
            [this] { runAgent([](const ScheduleAgent::Environment& agent) { return ScheduleAgent::uninstall(agent); }); });
    agentRow->addWidget(agentButton_);
    agentRow->addWidget(removeAgentButton_);
    column->addLayout(agentRow);

    // ---- adding and closing ----
    auto* closingRow = new QHBoxLayout;
    addButton_ = textButton(QStringLiteral("Plan hinzufügen"), footer, "planAdd");
    addButton_->setIcon(symbolIcon("plus", style()));
    connect(addButton_, &QPushButton::clicked, this, &CrawlScheduleView::addPlan);
    doneButton_ = new QPushButton(QStringLiteral("Fertig"), footer);
    doneButton_->setObjectName(QStringLiteral("fertig"));
    doneButton_->setDefault(true);  // Return
    connect(doneButton_, &QPushButton::clicked, this, &QDialog::accept);
    closingRow->addWidget(addButton_);
    closingRow->addStretch(1);
    closingRow->addWidget(doneButton_);
    column->addLayout(closingRow);
    return footer;
}

// Defined here because Row is complete only in this file, and destroying the unique_ptr members
// needs the complete type.
CrawlScheduleView::~CrawlScheduleView() = default;

// Creates the widgets and their connections but sets no plan values; refreshRow does that next.
// The handlers capture the id and look the plan up when they run, as the plan may have changed or
// gone by then.
std::unique_ptr<CrawlScheduleView::Row> CrawlScheduleView::makeRow(const CrawlSchedule& plan) {
    auto row = std::make_unique<Row>();
    row->id = plan.id;
    row->widget = new QWidget(rowsHost_);
    row->widget->setObjectName(QString::fromStdString(plan.id));
    row->opacity = new QGraphicsOpacityEffect(row->widget);
    // The widget takes ownership of the effect; the row keeps the pointer to change the opacity
    // later.
    row->widget->setGraphicsEffect(row->opacity);
    auto* column = new QVBoxLayout(row->widget);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(6);
    // A copy for the handlers: `plan` refers into the store's list, which any edit can change.
    const std::string id = plan.id;

    // ---- line 1: switch, name, address, remove ----
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    row->enabled = new QCheckBox(row->widget);
    row->enabled->setObjectName(QStringLiteral("aktiv"));
    // toggled also fires when code changes the box, which is why refreshRow blocks its signals.
    // The other inputs use textEdited and activated, which report the user's actions alone.
    connect(row->enabled, &QCheckBox::toggled, this,
            [this, id](bool on) { write(id, [on](CrawlSchedule& p) { p.enabled = on; }); });
    row->name = new QLineEdit(row->widget);
    row->name->setObjectName(QStringLiteral("name"));
    row->name->setPlaceholderText(QStringLiteral("Name"));
    row->name->setFixedWidth(160);
    // Each keystroke goes to the store and is written there at once, and the resulting refresh
    // runs while the field is being edited. Capturing the text by reference is enough because
    // write calls the change before it returns.
    connect(row->name, &QLineEdit::textEdited, this,
            [this, id](const QString& text) { write(id, [&](CrawlSchedule& p) { p.name = text.toStdString(); }); });
    row->startURL = new QLineEdit(row->widget);
    row->startURL->setObjectName(QStringLiteral("startURL"));
    row->startURL->setPlaceholderText(QStringLiteral("https://www.beispiel.de/"));
    connect(row->startURL, &QLineEdit::textEdited, this,
            [this, id](const QString& text) { write(id, [&](CrawlSchedule& p) { p.startURL = text.toStdString(); }); });
    row->remove = new QToolButton(row->widget);
    row->remove->setObjectName(QStringLiteral("entfernen"));
    row->remove->setIcon(symbolIcon("minus.circle", style()));
    row->remove->setText(QStringLiteral("Entfernen"));
    row->remove->setToolTip(QStringLiteral("Entfernen"));
    row->remove->setAccessibleName(QStringLiteral("Entfernen"));
    row->remove->setToolButtonStyle(Qt::ToolButtonIconOnly);
    row->remove->setAutoRaise(true);
    connect(row->remove, &QToolButton::clicked, this, [this, id] {
        const auto& plans = model_.scheduleStore().schedules();
        const auto plan = std::find_if(plans.begin(), plans.end(), [&id](const CrawlSchedule& p) { return p.id == id; });
        // The plan was removed in the meantime; there is nothing to ask about.
        if (plan == plans.end()) return;
        Confirmation::Question question;
        // A plan without a name is called by its address, and one with neither gets the general
        // question. The reference points into the store's list and is used before the question
        // opens, not after, since the list may change while the user decides.
        const std::string& named = !plan->name.empty() ? plan->name : plan->startURL;
        question.text = named.empty() ? QStringLiteral("Den Plan löschen?")
                                      : QStringLiteral("Den Plan \u201E") + QString::fromStdString(named) +
                                            QStringLiteral("\u201C löschen?");
        question.detail = QStringLiteral("Er startet dann keinen Crawl mehr; seine Einstellungen gehen verloren.");
        question.discardLabel = QStringLiteral("Löschen");
        question.offersSave = false;
        // Any answer but the explicit one to delete keeps the plan.
        if (Confirmation::ask(this, question) != Confirmation::Answer::discard) return;
        // The store's signal drops this very row while its button is still handling the click;
        // dropRows therefore defers the deletion of the widgets.
        model_.scheduleStore().remove(id);
    });
    first->addWidget(row->enabled);
    first->addWidget(row->name);
    first->addWidget(row->startURL, 1);
    first->addWidget(row->remove);
    column->addLayout(first);

    // ---- line 2: interval, profile, limit ----
    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    row->interval = new QComboBox(row->widget);
    row->interval->setObjectName(QStringLiteral("intervall"));
    row->interval->setFixedWidth(130);
    // Filled in the order of allIntervals, so an item's index is the index into that array, both
    // here and in refreshRow.
    for (const auto interval : CrawlSchedule::allIntervals) row->interval->addItem(intervalTitle(interval));
    connect(row->interval, &QComboBox::activated, this, [this, id](int index) {
        if (index < 0 || index >= static_cast<int>(std::size(CrawlSchedule::allIntervals))) return;
        write(id, [index](CrawlSchedule& p) { p.interval = CrawlSchedule::allIntervals[index]; });
    });
    row->profile = new QComboBox(row->widget);
    row->profile->setObjectName(QStringLiteral("profil"));
    row->profile->setFixedWidth(200);
    // Item 0 stands for no profile and carries no data. The others carry the profile's id, because
    // names may repeat and do not identify a profile.
    row->profile->addItem(QStringLiteral("Aktuelle Einstellungen"));
    for (const CrawlProfile& profile : model_.profileStore().profiles()) {
        row->profile->addItem(chrome::fromUTF8(profile.name), QString::fromStdString(profile.id));
    }
    connect(row->profile, &QComboBox::activated, this, [this, id, box = row->profile](int index) {
        const QString chosen = box->itemData(index).toString();
        write(id, [&](CrawlSchedule& p) {
            // Clears the id for item 0, so the plan runs with the window's settings; any later
            // item stores its own id.
            p.profileID = index <= 0 ? std::nullopt : std::optional<std::string>(chosen.toStdString());
        });
    });
    row->limit = new QComboBox(row->widget);
    row->limit->setObjectName(QStringLiteral("obergrenze"));
    row->limit->setFixedWidth(150);
    // As with the intervals, the item's index is the index into the array, so the two must keep
    // the same order.
    for (const std::int64_t limit : limits) row->limit->addItem(displayURLCount(limit));
    connect(row->limit, &QComboBox::activated, this, [this, id](int index) {
        // The bounds check also turns away -1, the index of a box without a selection.
        if (index < 0 || index >= static_cast<int>(std::size(limits))) return;
        write(id, [index](CrawlSchedule& p) { p.maxURLs = limits[index]; });
    });
    second->addWidget(row->interval);
    second->addWidget(row->profile);
    second->addWidget(row->limit);
    second->addStretch(1);
    column->addLayout(second);

    // ---- line 3: status ----
    row->status = captionLabel(row->widget, "status", false);
    column->addWidget(row->status);
    return row;
}

// ---- bindings ----

std::optional<CrawlSchedule> CrawlScheduleView::current(const std::string& id) const {
    // Returns a copy, which stays valid when the store's list changes, or nothing for an unknown
    // id.
    const auto& plans = model_.scheduleStore().schedules();
    const auto found = std::find_if(plans.begin(), plans.end(), [&](const CrawlSchedule& p) { return p.id == id; });
    return found != plans.end() ? std::optional<CrawlSchedule>(*found) : std::nullopt;
}

// The copy is taken from the store at the moment of the edit, not from the row, so a change to one
// field leaves the others at their latest values. The update signals before it returns, which
// means the rows have been refreshed when write is done.
template <class Change>
void CrawlScheduleView::write(const std::string& id, Change&& change) {
    std::optional<CrawlSchedule> plan = current(id);
    if (!plan) return;  // removed meanwhile: the edit has nothing left to change
    change(*plan);
    model_.scheduleStore().update(*plan);
}

void CrawlScheduleView::addPlan() {
    // The new id comes from the member's default initialiser.
    CrawlSchedule plan;
    plan.name = "Neuer Plan";
    plan.startURL = model_.startURL().toStdString();
    plan.interval = CrawlSchedule::Interval::daily;
    // One of the offered limits, so the row's box can show it as selected.
    plan.maxURLs = limits[0];
    plan.enabled = true;
    // The first run is an hour away: a plan added at 10:00 is due at 11:00, which leaves time to
    // edit or pause it.
    plan.nextRun = model_.scheduleStore().now() + 3600;
    model_.scheduleStore().add(std::move(plan));
}

void CrawlScheduleView::setAgentMessage(const QString& message) {
    agentMessageText_ = message;
    refresh();
}

// Runs one agent operation off the GUI thread and shows its message. The operation receives a copy
// of the agent environment and must not touch the dialog.
void CrawlScheduleView::runAgent(std::function<QString(const ScheduleAgent::Environment&)> operation) {
    // Each start takes a new number; the answer of an earlier run no longer matches and is
    // ignored.
    const std::uint64_t run = ++agentRun_;
    // Set before the message, because setAgentMessage refreshes the buttons and they must come out
    // disabled.
    agentBusy_ = true;
    setAgentMessage(QStringLiteral("systemd wird gefragt…"));
    // Becomes null if the dialog is deleted while the operation runs; the answer is then dropped.
    QPointer<CrawlScheduleView> view(this);
    model_.runInBackground<QString>(
        model_.makeTask(),
        [operation = std::move(operation), agent = agent_](std::stop_token) { return operation(agent); },
        [view, run](MainWindowModel&, QString message) {
            if (!view || view->agentRun_ != run) return;
            // Cleared before the message for the same reason as above: the refresh that follows
            // enables the buttons again.
            view->agentBusy_ = false;
            view->setAgentMessage(message);
        });
}

// ---- showing the state ----

void CrawlScheduleView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Permission to notify is requested when the dialog is shown, not when it is built.
    model_.notifier().requestAuthorizationIfNeeded();
    refresh();
}

void CrawlScheduleView::paintEvent(QPaintEvent* event) {
    // The installed state can change outside this dialog and sends no signal here, so it is looked
    // up at each paint. refreshAgent must settle after one change, or painting would trigger
    // itself endlessly.
    refreshAgent();
    QDialog::paintEvent(event);
}

// Brings the whole dialog in line with store, agent and notifier. It sets values without writing
// to the store, so it can follow any signal.
void CrawlScheduleView::refresh() {
    refreshRows();
    refreshAgent();
    refreshNotifier();
    const auto& last = model_.scheduleStore().lastMessage();
    lastMessage_->setVisible(last.has_value());
    lastMessage_->setText(last.value_or(QString()));
    agentMessage_->setVisible(agentMessageText_.has_value());
    agentMessage_->setText(agentMessageText_.value_or(QString()));
}

void CrawlScheduleView::refreshRows() {
    const std::vector<CrawlSchedule>& plans = model_.scheduleStore().schedules();
    // Compares the ids in order. Changing a name keeps rows A, B and thus the cursor in the field;
    // adding C, removing one or swapping two rebuilds all rows.
    const bool sameIDs =
        plans.size() == rows_.size() &&
        std::equal(plans.begin(), plans.end(), rows_.begin(),
                   [](const CrawlSchedule& plan, const std::unique_ptr<Row>& row) { return plan.id == row->id; });
    if (!sameIDs) {
        dropRows();
        for (const CrawlSchedule& plan : plans) {
            std::unique_ptr<Row> row = makeRow(plan);
            // Inserted before the layout's last item, which stays at the end while the rows follow
            // in plan order.
            rowsLayout_->insertWidget(rowsLayout_->count() - 1, row->widget);
            rows_.push_back(std::move(row));
        }
    }
    // Rows and plans now match by position, whether the rows were kept or rebuilt.
    for (std::size_t i = 0; i < plans.size(); ++i) refreshRow(*rows_[i], plans[i]);
    stack_->setCurrentWidget(plans.empty() ? emptyState_ : stack_->widget(0));
}

void CrawlScheduleView::dropRows() {
    // Gone at the next turn of the event loop: an edit already on its way finds no plan.
    for (const std::unique_ptr<Row>& row : rows_) {
        // Hidden at once, since the deferred deletion would otherwise leave old rows visible
        // beside the new ones for a moment.
        row->widget->hide();
        row->widget->deleteLater();
    }
    // Frees the Row records right away while the widgets live on until the event loop runs. A
    // handler must therefore not hold a pointer to its Row.
    rows_.clear();
}

// Copies the plan's values into the widgets without causing a write back to the store.
void CrawlScheduleView::refreshRow(Row& row, const CrawlSchedule& plan) {
    row.opacity->setOpacity(plan.enabled ? 1.0 : disabledOpacity);
    {
        // Without the blocker a changed box would emit toggled, and that would write to the store
        // and refresh again from inside this refresh.
        const QSignalBlocker quiet(row.enabled);
        row.enabled->setChecked(plan.enabled);
    }
    row.enabled->setToolTip(plan.enabled ? QStringLiteral("Plan aussetzen") : QStringLiteral("Plan aktivieren"));
    // Only a different text is set, so the field being typed in keeps its cursor.
    if (row.name->text() != chrome::fromUTF8(plan.name)) row.name->setText(chrome::fromUTF8(plan.name));
    if (row.startURL->text() != chrome::fromUTF8(plan.startURL)) row.startURL->setText(chrome::fromUTF8(plan.startURL));
    const auto interval =
        std::find(std::begin(CrawlSchedule::allIntervals), std::end(CrawlSchedule::allIntervals), plan.interval);
    row.interval->setCurrentIndex(static_cast<int>(interval - std::begin(CrawlSchedule::allIntervals)));
    // Looks for the id in the item data; findData returns -1 for a profile that no longer exists,
    // while a plan without one gets item 0.
    const int profile = plan.profileID ? row.profile->findData(QString::fromStdString(*plan.profileID)) : 0;
    row.profile->setCurrentIndex(std::max(profile, 0));  // an unknown profile runs with the current settings
    const auto limit = std::find(std::begin(limits), std::end(limits), plan.maxURLs);
    // A limit that is not on offer leaves the box without a selection, and the plan keeps its
    // value until the user picks another.
    row.limit->setCurrentIndex(limit == std::end(limits) ? -1 : static_cast<int>(limit - std::begin(limits)));
    row.status->setText(statusText(plan));
}

void CrawlScheduleView::refreshAgent() {
    const bool installed = ScheduleAgent::isInstalled(agent_);
    const auto& plans = model_.scheduleStore().schedules();
    // Installing needs at least one enabled plan and no operation in progress.
    agentButton_->setEnabled(!agentBusy_ &&
                             std::any_of(plans.begin(), plans.end(), [](const CrawlSchedule& p) { return p.enabled; }));
    // Removal is offered only while the agent is installed. This and the lines around it run at
    // each call; setting an unchanged value has no effect in Qt.
    removeAgentButton_->setVisible(installed);
    removeAgentButton_->setEnabled(!agentBusy_);
    const QString line =
        installed ? QStringLiteral(
                        "Ein Hintergrundagent startet Pelmora zu den Terminen — die App muss dafür nicht offen "
                        "sein. Wer Pläne ändert, aktualisiert ihn unten.")
                  : QStringLiteral(
                        "Pläne laufen, solange Pelmora offen ist — nicht bei geschlossener App. Ein fälliger "
                        "Plan startet spätestens eine Minute nach dem nächsten Öffnen. Mit dem "
                        "Hintergrundagenten unten läuft er auch ohne offene App.");
    if (agentLine_->text() == line) return;  // nothing changed: a paint must not cause another
    // Reached on the first call, when the label is still empty, and whenever the installed state
    // has flipped. The text serves as the memory of the last state, so the two variants must
    // differ.
    agentLine_->setText(line);
    chrome::setTextTone(agentLine_, installed ? Tone::secondary : Tone::orange);
    showSymbol(agentIcon_, installed ? "checkmark.circle" : "exclamationmark.triangle");
    agentButton_->setText(installed ? QStringLiteral("Hintergrundagent aktualisieren")
                                    : QStringLiteral("Im Hintergrund laufen lassen…"));
}

void CrawlScheduleView::refreshNotifier() {
    const CrawlNotifier& notifier = model_.notifier();
    // The line needs both the unavailable state and a reason to show; without a reason the row
    // stays hidden, and the optional is read only after this check.
    const bool unavailable =
        notifier.availability() == CrawlNotifier::Availability::unavailable && notifier.unavailableReason().has_value();
    notificationLine_->setText(unavailable ? *notifier.unavailableReason() : QString());
    notificationRow_->setVisible(unavailable);
}

// The pointer is good until the rows are next dropped, so callers should ask again after a change;
// an unknown id gives null.
QWidget* CrawlScheduleView::rowFor(const std::string& id) const {
    for (const std::unique_ptr<Row>& row : rows_) {
        if (row->id == id) return row->widget;
    }
    return nullptr;
}

bool CrawlScheduleView::showsEmptyState() const { return stack_->currentWidget() == emptyState_; }

}  // namespace pelmora
