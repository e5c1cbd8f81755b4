/*
 * Builds the semantic pane and keeps it in step with the controller. The constructor puts a
 * placeholder and a scrolling column into a stack, fills the column through builder methods,
 * connects the controller's signals and then runs the show methods once. User input goes to the
 * controller or to the callbacks in window_; the show methods read the controller's state back
 * into the widgets. They touch widgets from several builders, so they must not run before all
 * builders have. No signal is connected to refresh here, so switching between placeholder and
 * column takes a call to it.
 */
#include <Semantic/SemanticView.h>

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

#include <Common/ElidedLabel.h>
#include <Common/SymbolIcon.h>
#include <Common/UnavailableContent.h>
#include <Semantic/APIKeyField.h>
#include <Semantic/SemanticClusterPane.h>
#include <Semantic/SemanticRows.h>
#include <Common/ChromeText.h>

namespace pelmora {

using semantic::columnLayout;
using semantic::rowLayout;

namespace {

using tessel::integrations::EmbeddingProvider;
using tessel::integrations::EmbeddingProviders;

// mitAnbieter recognises an unedited model by these two names. If one of them is changed, settings
// that hold the old name count as the user's own choice and no longer follow the provider.
const std::string ollamaModel = "nomic-embed-text";
const std::string openAIModel = "text-embedding-3-small";

// A segment of a segmented picker: a checkable button in an exclusive group.
QPushButton* segment(const QString& title, QButtonGroup* group, int id, QWidget* parent) {
    auto* button = chrome::textButton(title, parent);
    button->setCheckable(true);
    // The id is what idClicked reports and what checkSegment looks up, so it has to be unique
    // within its group.
    group->addButton(button, id);
    return button;
}

// Checks the segment `id`, or none when no segment has it.
void checkSegment(QButtonGroup* group, int id) {
    QAbstractButton* wanted = group->button(id);
    if (wanted != nullptr) {
        // setChecked does not emit idClicked, which follows clicks, so showing a state here does
        // not write it back to the controller.
        wanted->setChecked(true);
        return;
    }
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // for the loop and restored afterwards.
    group->setExclusive(false);
    for (QAbstractButton* button : group->buttons()) button->setChecked(false);
    group->setExclusive(true);
}

}  // namespace

QString SemanticView::modusTitel(Modus modus) {
    return modus == Modus::suche ? QStringLiteral("Suche") : QStringLiteral("Cluster");
}

// The settings hold the provider as a string. The pane decides by this one question, so whatever
// fromRaw does not read as OpenAI is shown and handled as Ollama.
bool SemanticView::istOpenAI(const std::string& providerRaw) {
    return EmbeddingProviders::fromRaw(providerRaw) == EmbeddingProvider::openAI;
}

SemanticController::Settings SemanticView::mitAnbieter(SemanticController::Settings settings,
                                                       EmbeddingProvider provider) {
    // Only a model that is one of the two defaults follows the provider: switching to OpenAI turns
    // nomic-embed-text into text-embedding-3-small, while a name the user typed, or an empty one,
    // stays as it is.
    if (settings.model == ollamaModel || settings.model == openAIModel) {
        settings.model = provider == EmbeddingProvider::openAI ? openAIModel : ollamaModel;
    }
    // Settings came in by value, so the caller's object is untouched until it stores the result;
    // fields other than model and provider carry over.
    settings.providerRaw = std::string(EmbeddingProviders::rawValue(provider));
    return settings;
}

// The controller is held by reference and has to outlive the pane. The callbacks storeRows, focus,
// search and ensureEmbedded may be empty, since each is tested before it is called.
SemanticView::SemanticView(SemanticController& controller, SemanticPaneWindow window, QWidget* parent)
    : QWidget(parent), controller_(controller), window_(std::move(window)) {
    setObjectName(QStringLiteral("SemanticView"));
    setMinimumWidth(minimumPaneWidth);
    // On the next turn of the event loop: focusing switches the window to the grid, which
    // deletes this pane, and the clicked row must not be deleted inside its own click.
    if (window_.focus) {
        // The original callback is moved into the wrapper before the wrapper takes its place, so
        // the wrapper does not call itself. The queued lambda carries its own copy of the
        // callback, because the call may delete the pane and window_ with it. With `this` as the
        // context, a call still waiting when the pane goes away is dropped.
        window_.focus = [this, focus = std::move(window_.focus)](tessel::store::URLID id) {
            QMetaObject::invokeMethod(this, [focus, id] { focus(id); }, Qt::QueuedConnection);
        };
    }
    stack_ = new QStackedLayout(this);

    placeholder_ = new UnavailableContent(this);
    placeholder_->setObjectName(QStringLiteral("keineSemantik"));
    placeholder_->present("point.3.connected.trianglepath.dotted", QStringLiteral("Keine Semantik"),
                          QStringLiteral("Noch kein Crawl geladen."));
    // The first widget added becomes the current one, so the stack stands on the placeholder until
    // refresh chooses.
    stack_->addWidget(placeholder_);

    // The scrolling column: at most 1080 wide plus its padding, centred in the full width.
    scroll_ = new QScrollArea(this);
    // Lets the page follow the width of the viewport; without it the page would keep its own size
    // and the centring below would have no spare width to share out.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll_);
    auto* centring = rowLayout(page, 0);
    auto* column = new QWidget(page);
    column->setObjectName(QStringLiteral("spalte"));
    // The 40 is the sum of the left and right margins of 20 set below, so the two have to change
    // together.
    column->setMaximumWidth(columnMaxWidth + 40);
    QVBoxLayout* content = columnLayout(column, 16);
    content->setContentsMargins(20, 20, 20, 20);
    // The column has the only stretch factor and takes the width up to its maximum; what is left
    // goes to the two side stretches evenly. A page 1520 wide gives a column of 1120 and 200 on
    // each side.
    centring->addStretch(0);
    centring->addWidget(column, 1);
    centring->addStretch(0);

    // The group's title with its symbol: a group box title carries no icon.
    auto* group = new QGroupBox(column);
    group->setObjectName(QStringLiteral("einstellungen"));
    // The box has no title text of its own, so assistive tools get the name from here.
    group->setAccessibleName(QStringLiteral("Embedding-Einstellungen"));
    QVBoxLayout* groupColumn = columnLayout(group, 0);
    auto* heading = new QWidget(group);
    QHBoxLayout* headingRow = rowLayout(heading, 6);
    headingRow->setContentsMargins(8, 8, 8, 0);
    auto* symbol = new QLabel(heading);
    symbol->setPixmap(symbolIcon("gearshape.2", style()).pixmap(16, 16));
    headingRow->addWidget(symbol);
    QLabel* title = chrome::plainLabel(QStringLiteral("Embedding-Einstellungen"), Tone::primary, heading, "gruppentitel");
    title->setFont(chrome::styledFont(chrome::TextStyle::headline, font()));
    headingRow->addWidget(title);
    headingRow->addStretch(1);
    groupColumn->addWidget(heading);
    groupColumn->addWidget(einstellungen(group));
    content->addWidget(group);
    content->addWidget(vektorisieren(column));
    content->addWidget(chrome::divider(column));
    content->addWidget(modusWahl(column));
    content->addWidget(suche(column));
    // Created after window_.focus was wrapped above, so a page opened from the cluster pane goes
    // through the queued call too.
    clusterPane_ = new SemanticClusterPane(controller_, {window_.cluster, window_.focus}, column);
    content->addWidget(clusterPane_);
    content->addStretch(1);
    scroll_->setWidget(page);
    stack_->addWidget(scroll_);

    // Connected only now, because the slots use widgets from several builders: showSettings, for
    // example, also writes the hint that vektorisieren creates.
    connect(&controller_, &SemanticController::settingsChanged, this, &SemanticView::showSettings);
    for (auto signal : {&SemanticController::isBusyChanged, &SemanticController::progressDoneChanged,
                        &SemanticController::progressTotalChanged, &SemanticController::statusChanged}) {
        connect(&controller_, signal, this, &SemanticView::showEmbedding);
    }
    // The busy state drives two slots: showEmbedding for the buttons and the progress, and this
    // one because the "not yet embedded" notice gives way while a pass runs.
    connect(&controller_, &SemanticController::isBusyChanged, this, &SemanticView::showResultArea);
    connect(&controller_, &SemanticController::embeddedPagesChanged, this, &SemanticView::showResultArea);
    connect(&controller_, &SemanticController::searchResultsChanged, this, &SemanticView::showHits);
    connect(&controller_, &SemanticController::queryChanged, this, [this] {
        const QString query = chrome::fromUTF8(controller_.query());
        // Text typed here can come back through this signal; it then matches the field already,
        // and setting it again would send the cursor to the end.
        if (queryField_->text() != query) queryField_->setText(query);
    });
    connect(&controller_, &SemanticController::searchLimitChanged, this, [this] {
        // The spin box holds the value to its range, so a limit of 500 shows as 100. It emits
        // valueChanged only when the value differs, so a limit that came from the box itself ends
        // here.
        limitStepper_->setValue(static_cast<int>(controller_.searchLimit()));
    });

    // The signals report only later changes, so the state the controller already has is shown once
    // by hand.
    showSettings();
    showEmbedding();
    showHits();
    // Also hides the cluster pane, which up to here would be visible together with the search.
    setModus(Modus::suche);
    refresh();
}

void SemanticView::refresh() {
    // Without a storeRows callback the pane counts as empty and shows the placeholder.
    const bool rows = window_.storeRows && window_.storeRows() > 0;
    // The cast gives both branches a common type, since the two members point to different widget
    // classes.
    stack_->setCurrentWidget(rows ? static_cast<QWidget*>(scroll_) : placeholder_);
}

bool SemanticView::showsPlaceholder() const { return stack_->currentWidget() == placeholder_; }

// ---- settings ----

QWidget* SemanticView::zeile(const QString& label, QWidget* control, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* row = rowLayout(line, 12);
    QLabel* title = chrome::plainLabel(label, Tone::secondary, line);
    // One label width for all lines makes the controls start at the same x position.
    title->setFixedWidth(settingsLabelWidth);
    row->addWidget(title, 0, Qt::AlignVCenter);
    // The controls are created as children of the settings box; from here on the line owns them,
    // so hiding or deleting the line takes label and control along.
    control->setParent(line);
    row->addWidget(control, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return line;
}

// The field starts empty and is filled by showSettings. That uses setText, which does not emit
// textEdited, so only what the user types reaches the setting.
QLineEdit* SemanticView::settingsField(Binding<std::string> bound, const QString& toolTip, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setMaximumWidth(fieldMaxWidth);
    // Equal minimum and maximum fix the width, whatever the layout has to spare.
    field->setMinimumWidth(fieldMaxWidth);
    field->setToolTip(toolTip);
    // Typing writes through at once; a change from elsewhere is shown without moving the cursor
    // of a field that already holds it.
    connect(field, &QLineEdit::textEdited, this, [bound](const QString& text) { bound.set(text.toStdString()); });
    return field;
}

// Builds the settings lines and keeps pointers to the widgets that showSettings later updates; no
// current values are read here.
QWidget* SemanticView::einstellungen(QWidget* parent) {
    auto* box = new QWidget(parent);
    QVBoxLayout* rows = columnLayout(box, 10);
    rows->setContentsMargins(8, 8, 8, 8);

    auto* providerPicker = new QWidget(box);
    auto* providerRow = rowLayout(providerPicker, 0);
    providers_ = new QButtonGroup(providerPicker);
    providerRow->addWidget(segment(QStringLiteral("Ollama (lokal)"), providers_,
                                   static_cast<int>(EmbeddingProvider::ollama), providerPicker));
    providerRow->addWidget(
        segment(QStringLiteral("OpenAI"), providers_, static_cast<int>(EmbeddingProvider::openAI), providerPicker));
    connect(providers_, &QButtonGroup::idClicked, this, [this](int id) {
        const auto provider = static_cast<EmbeddingProvider>(id);
        // A click on the segment that is already chosen still arrives here; returning early avoids
        // storing and persisting unchanged settings.
        if ((provider == EmbeddingProvider::openAI) == istOpenAI(controller_.settings().providerRaw)) return;
        // Provider and model are replaced in one call, so no state in between pairs the new
        // provider with the old default model.
        controller_.setSettings(mitAnbieter(controller_.settings(), provider));
        controller_.persist();
    });
    rows->addWidget(zeile(QStringLiteral("Anbieter"), providerPicker, box));

    modelField_ = settingsField(binding(&SemanticController::Settings::model, controller_),
                                QStringLiteral("Das Embedding-Modell des Anbieters. Ollama verlangt, dass es lokal "
                                               "gezogen ist (ollama pull)."),
                                box);
    modelField_->setObjectName(QStringLiteral("modell"));
    rows->addWidget(zeile(QStringLiteral("Modell"), modelField_, box));

    baseURLField_ = settingsField(binding(&SemanticController::Settings::baseURL, controller_),
                                  QStringLiteral("Leer = Anbieter-Default. Für Ollama ein eigener Endpoint, für "
                                                 "OpenAI ein kompatibler Server."),
                                  box);
    baseURLField_->setObjectName(QStringLiteral("basisURL"));
    baseURLField_->setPlaceholderText(QStringLiteral("Standard des Anbieters"));
    rows->addWidget(zeile(QStringLiteral("Basis-URL"), baseURLField_, box));

    keyField_ = new APIKeyField(controller_, box);
    // The whole line is kept, not just the field, so that showSettings can hide label and field
    // together for Ollama.
    keyRow_ = zeile(QStringLiteral("API-Schlüssel"), keyField_, box);
    rows->addWidget(keyRow_);

    auto* samplePicker = new QWidget(box);
    auto* sampleRow = rowLayout(samplePicker, 0);
    samples_ = new QButtonGroup(samplePicker);
    // The sample size itself serves as the button id: idClicked then delivers the value to store,
    // and showSettings finds the button without a table. Each size therefore has to fit into an
    // int.
    for (const std::int64_t size : stichprobenGroessen) {
        sampleRow->addWidget(
            segment(QString::number(size) + QStringLiteral(" Seiten"), samples_, static_cast<int>(size), samplePicker));
    }
    connect(samples_, &QButtonGroup::idClicked, this, [this](int size) {
        binding(&SemanticController::Settings::sampleSize, controller_).set(size);
    });
    rows->addWidget(zeile(QStringLiteral("Stichprobe"), samplePicker, box));
    return box;
}

// Shows the complete settings after any change, including changes made in this pane, which is why
// the text fields are compared before they are written.
void SemanticView::showSettings() {
    const SemanticController::Settings& settings = controller_.settings();
    const bool openAI = istOpenAI(settings.providerRaw);
    checkSegment(providers_, static_cast<int>(openAI ? EmbeddingProvider::openAI : EmbeddingProvider::ollama));
    const QString model = chrome::fromUTF8(settings.model);
    if (modelField_->text() != model) modelField_->setText(model);
    // The default name appears only while the field is empty and is not stored in the settings by
    // being shown.
    modelField_->setPlaceholderText(chrome::fromUTF8(openAI ? openAIModel : ollamaModel));
    const QString baseURL = chrome::fromUTF8(settings.baseURL);
    if (baseURLField_->text() != baseURL) baseURLField_->setText(baseURL);
    keyRow_->setVisible(openAI);
    // The search compares in 64 bits before anything is narrowed: 4294967346 cast to int would be
    // 50 and could check a wrong segment. A size without a segment becomes -1, which no button
    // has, so checkSegment clears them all.
    const bool known = std::ranges::find(stichprobenGroessen, settings.sampleSize) != stichprobenGroessen.end();
    checkSegment(samples_, known ? static_cast<int>(settings.sampleSize) : -1);
    providerHint_->setText(
        openAI ? QStringLiteral("Je Seite eine Anfrage gegen dein OpenAI-Konto — die Inhalte gehen an den Anbieter. "
                                "Kosten trägst du.")
               : QStringLiteral("Läuft auf diesem Rechner über Ollama — die Seiteninhalte verlassen ihn nicht. "
                                "Voraussetzung: Ollama läuft, und das Modell ist gezogen."));
}

QAbstractButton* SemanticView::providerButton(EmbeddingProvider provider) const {
    return providers_->button(static_cast<int>(provider));
}

// Null for a size that has no segment.
QAbstractButton* SemanticView::sampleButton(std::int64_t size) const {
    return samples_->button(static_cast<int>(size));
}

// ---- embedding row ----

QWidget* SemanticView::vektorisieren(QWidget* parent) {
    auto* block = new QWidget(parent);
    QVBoxLayout* column = columnLayout(block, 8);

    auto* line = new QWidget(block);
    auto* row = rowLayout(line, 10);
    embedButton_ = chrome::textButton(QStringLiteral("Vektorisieren"), line);
    embedButton_->setIcon(symbolIcon("waveform.path.ecg", style()));
    embedButton_->setToolTip(QStringLiteral("Vektorisiert die Stichprobe. Jede Seite ist ein Modellaufruf — lokal bei "
                                            "Ollama, sonst gegen das eingestellte Konto."));
    connect(embedButton_, &QPushButton::clicked, this, [this] {
        // The pane only asks for the pass; busy state, progress and status come back through the
        // controller's signals and showEmbedding.
        if (window_.ensureEmbedded) window_.ensureEmbedded();
    });
    row->addWidget(embedButton_);
    progressBar_ = new QProgressBar(line);
    progressBar_->setObjectName(QStringLiteral("fortschritt"));
    progressBar_->setFixedWidth(140);
    progressBar_->setTextVisible(false);
    row->addWidget(progressBar_);
    progressCounter_ = chrome::plainLabel(QString(), Tone::secondary, line, "zaehler");
    progressCounter_->setFont(chrome::styledFont(chrome::TextStyle::caption, font()));
    row->addWidget(progressCounter_);
    // This stretch and the status share the free width equally. When the status is hidden the
    // stretch takes all of it, so the button and the progress stay at the left.
    row->addStretch(1);
    statusLabel_ = new ElidedLabel(QString(), Qt::ElideRight, line);
    statusLabel_->setObjectName(QStringLiteral("status"));
    chrome::setTextStyle(statusLabel_, chrome::TextStyle::caption, Tone::secondary);
    row->addWidget(statusLabel_, 1);
    column->addWidget(line);

    providerHint_ = chrome::plainLabel(QString(), Tone::tertiary, block, "anbieterHinweis");
    providerHint_->setFont(chrome::styledFont(chrome::TextStyle::caption, font()));
    providerHint_->setWordWrap(true);
    column->addWidget(providerHint_);
    return block;
}

// Serves four signals and rebuilds the row from the controller's current state each time, so the
// order in which they arrive does not matter.
void SemanticView::showEmbedding() {
    const bool busy = controller_.isBusy();
    embedButton_->setEnabled(!busy);
    // The button belongs to the search area, so suche must have run before the first call.
    searchButton_->setEnabled(!busy);
    // Progress only while a pass with a known size runs.
    const bool counting = busy && controller_.progressTotal() > 0;
    // A total of 0 keeps both hidden; QProgressBar would draw a range of 0 to 0 as an endless busy
    // indicator.
    progressBar_->setVisible(counting);
    progressCounter_->setVisible(counting);
    if (counting) {
        // The bar counts in ints; a pass is a sample of at most a few hundred pages.
        progressBar_->setRange(0, static_cast<int>(std::min<std::int64_t>(controller_.progressTotal(), INT32_MAX)));
        // QProgressBar ignores a value outside its range, so done is capped at the total: at 51 of
        // 50 the bar stands full instead of keeping its last value. The counter beside it shows
        // the numbers uncapped.
        progressBar_->setValue(static_cast<int>(std::min(controller_.progressDone(), controller_.progressTotal())));
        progressCounter_->setText(QString::number(controller_.progressDone()) + QLatin1Char('/') +
                                  QString::number(controller_.progressTotal()));
    }
    const std::optional<QString>& status = controller_.status();
    // No status hides the label, while a status holding an empty string leaves it visible but
    // blank.
    statusLabel_->setVisible(status.has_value());
    statusLabel_->setFullText(status.value_or(QString()));
}

// ---- mode and search ----

QWidget* SemanticView::modusWahl(QWidget* parent) {
    auto* picker = new QWidget(parent);
    picker->setMaximumWidth(320);
    auto* row = rowLayout(picker, 0);
    modi_ = new QButtonGroup(picker);
    for (const Modus modus : alleModi) row->addWidget(segment(modusTitel(modus), modi_, static_cast<int>(modus), picker));
    // A click takes the same path as a call from code, so picker, modus_ and panes cannot drift
    // apart.
    connect(modi_, &QButtonGroup::idClicked, this, [this](int id) { setModus(static_cast<Modus>(id)); });
    return picker;
}

QAbstractButton* SemanticView::modusButton(Modus modus) const { return modi_->button(static_cast<int>(modus)); }

// The mode lives only in this view and is not passed to the controller. Both panes stay alive and
// are merely shown or hidden, so the query, the hits and the cluster pane's widgets survive a
// switch. Both must exist before the first call.
void SemanticView::setModus(Modus modus) {
    modus_ = modus;
    // After a click the segment is already checked; this line is for calls from code, such as the
    // constructor's.
    checkSegment(modi_, static_cast<int>(modus));
    searchPane_->setVisible(modus == Modus::suche);
    clusterPane_->setVisible(modus == Modus::cluster);
}

QWidget* SemanticView::suche(QWidget* parent) {
    searchPane_ = new QWidget(parent);
    searchPane_->setObjectName(QStringLiteral("suche"));
    QVBoxLayout* column = columnLayout(searchPane_, 12);

    auto* line = new QWidget(searchPane_);
    auto* row = rowLayout(line, 8);
    queryField_ = new QLineEdit(line);
    queryField_->setObjectName(QStringLiteral("anfrage"));
    queryField_->setPlaceholderText(QStringLiteral("Wonach suchst du?"));
    queryField_->setText(chrome::fromUTF8(controller_.query()));
    connect(queryField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { controller_.setQuery(text.toStdString()); });
    // Return searches in every state; the controller decides what a search during a pass does.
    connect(queryField_, &QLineEdit::returnPressed, this, [this] {
        // The query is not passed along: each edit has already gone to the controller through
        // setQuery.
        if (window_.search) window_.search();
    });
    row->addWidget(queryField_, 1);
    limitStepper_ = new QSpinBox(line);
    limitStepper_->setObjectName(QStringLiteral("treffer"));
    // Has to come before setValue: a spin box starts with a range of 0 to 99 and would cut a limit
    // of 100 to 99.
    limitStepper_->setRange(1, 100);
    limitStepper_->setSingleStep(1);
    limitStepper_->setSuffix(QStringLiteral(" Treffer"));
    limitStepper_->setGroupSeparatorShown(false);
    // Clamped in 64 bits before the cast, so a huge limit cannot wrap around. valueChanged is
    // connected only further down, so this first value is not written back to the controller as if
    // the user had chosen it.
    limitStepper_->setValue(static_cast<int>(std::clamp<std::int64_t>(controller_.searchLimit(), 1, 100)));
    limitStepper_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(limitStepper_, &QSpinBox::valueChanged, this, [this](int limit) { controller_.setSearchLimit(limit); });
    row->addWidget(limitStepper_);
    searchButton_ = chrome::textButton(QStringLiteral("Suchen"), line);
    searchButton_->setToolTip(QStringLiteral("Vektorisiert die Anfrage und sucht die ähnlichsten Seiten der Stichprobe."));
    connect(searchButton_, &QPushButton::clicked, this, [this] {
        if (window_.search) window_.search();
    });
    row->addWidget(searchButton_);
    column->addWidget(line);

    // This notice, the query hint and the hit list share the space below the search line;
    // showResultArea makes exactly one of them visible.
    notEmbedded_ = new UnavailableContent(searchPane_);
    notEmbedded_->setObjectName(QStringLiteral("nochNichtVektorisiert"));
    notEmbedded_->present("waveform.path.ecg", QStringLiteral("Noch nicht vektorisiert"),
                          QStringLiteral("Erst „Vektorisieren“ drücken — danach lässt sich die Stichprobe durchsuchen."));
    column->addWidget(notEmbedded_);
    queryHint_ = chrome::plainLabel(QStringLiteral("Eine Anfrage eintippen und „Suchen“ drücken."), Tone::secondary,
                                    searchPane_, "anfrageHinweis");
    queryHint_->setFont(chrome::styledFont(chrome::TextStyle::callout, font()));
    column->addWidget(queryHint_);
    hitList_ = new QWidget(searchPane_);
    hitList_->setObjectName(QStringLiteral("trefferListe"));
    hitLayout_ = columnLayout(hitList_, 2);
    column->addWidget(hitList_);
    return searchPane_;
}

void SemanticView::showHits() {
    // The rows are deleted at once, not on a later turn, so this must not run inside the click of
    // one of them; the queued focus call keeps that from happening. Deleting a row also takes it
    // out of hitLayout_, and the pointers are cleared before new ones are added.
    for (semantic::ErgebnisZeile* row : hitRows_) delete row;
    hitRows_.clear();
    for (const SemanticController::Match& match : controller_.searchResults()) {
        auto* row = new semantic::ErgebnisZeile(match, semantic::trefferMass, hitList_);
        // Copied because `match` refers into the controller's results, which may have been
        // replaced by the time the row is clicked.
        const tessel::store::URLID id = match.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] {
            if (window_.focus) window_.focus(id);
        });
        hitLayout_->addWidget(row);
        hitRows_.push_back(row);
    }
    // Called here because the choice between hint and list depends on whether there are hits.
    showResultArea();
}

void SemanticView::showResultArea() {
    // While the first pass runs the area already shows the hint or the hits.
    const bool notYet = controller_.embeddedPages().empty() && !controller_.isBusy();
    // Results alone do not bring up the list. With no embedded pages and no pass running, the
    // notice wins and old hits stay hidden; during a pass without hits the query hint shows;
    // otherwise the hits do, if there are any.
    const bool noHits = controller_.searchResults().empty();
    notEmbedded_->setVisible(notYet);
    queryHint_->setVisible(!notYet && noHits);
    hitList_->setVisible(!notYet && !noHits);
}

}  // namespace pelmora
