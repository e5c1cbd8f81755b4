/*
 * Builds the sheet once, in the constructor, and from then on rewrites the same widgets from the
 * coordinator, its data store and the window model. Input travels one way: a widget's handler
 * calls the coordinator, whose change signals lead back to the refresh methods, each repainting
 * one group of widgets. The builders fill two tables those methods walk: settingFields_, which
 * ties a text field to a settings member, and rows_, which holds the controls of each service.
 * Typed API keys take a side path through apiKeyDrafts_ until they are saved. The builders must
 * all run before the first refresh, and each new presentation resets the drafts.
 */
#include <Integrations/IntegrationsView.h>

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <TesselIntegrations/OAuthFlow.h>

#include <Common/SheetParts.h>
#include <Common/SymbolIcon.h>
#include <Export/ExportCoordinator.h>
#include <Common/ChromeText.h>
#include <Window/MainWindowModel.h>

namespace pelmora {

namespace ti = tessel::integrations;
using Service = ti::IntegrationService;
using Settings = IntegrationsCoordinator::Settings;

namespace {

constexpr int iconSide = 14;

// The length is passed explicitly because a string_view need not end in a null byte. The bytes are
// read as UTF-8, so umlauts survive.
QString fromStd(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* caption(const QString& text, QWidget* parent, const char* objectName = nullptr) {
    QLabel* label = chrome::captionLabel(text, Tone::secondary, parent, objectName);
    label->setWordWrap(true);
    return label;
}

// A label and its value on one line, hidden as one.
QWidget* labelledValue(const QString& title, QLabel*& value, QWidget* parent, const char* objectName) {
    auto* row = new QWidget(parent);
    row->setObjectName(QString::fromLatin1(objectName));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(chrome::plainLabel(title, Tone::primary, row));
    line->addStretch(1);
    // Handed back through the reference so that the caller can change the text later, while the
    // returned row is what it shows or hides. The object name "value" repeats in each such row;
    // only the row's own name tells them apart.
    value = chrome::plainLabel(QString(), Tone::primary, row, "value");
    line->addWidget(value);
    return row;
}

}  // namespace

// ---- fixed texts and decisions ----

bool IntegrationsView::signsInThroughBrowser(IntegrationService service) {
    // The "x" merely fills the client ID argument. The configuration is thrown away, and only
    // whether one came back counts, so the answer does not depend on what the user has entered.
    return ti::OAuthFlow::Configuration::google("x", std::nullopt, service).has_value();
}

QString IntegrationsView::accessCaption() {
    return QStringLiteral(
        "Aus einem eigenen Google-Cloud-Projekt, Typ \u201EDesktop-App\". Es ist bewusst keine mitgeliefert: Eine "
        "eingebaute ID bindet jede Installation an dasselbe Kontingent, und ihre Sperrung träfe alle gleichzeitig. "
        "Googles Token-Endpoint verlangt seit der \u201EGoogle Auth Platform\" auch bei Desktop-Clients den "
        "Client-Schlüssel; für Desktop-Clients gilt er als nicht geheim und darf deshalb hier stehen.");
}

// ---- construction ----

IntegrationsView::IntegrationsView(MainWindowModel& model, QWidget* parent)
    : QDialog(parent),
      model_(model),
      integrations_(model.integrations()) {
    QVBoxLayout* column = sheetColumn(*this, QStringLiteral("IntegrationsView"), QStringLiteral("Anbindungen"),
                                      QSize(sheetWidth, sheetHeight));
    column->addWidget(buildHeader());
    column->addWidget(chrome::divider(this));
    // The stretch of 1 gives the form all spare height; header and footer keep their own.
    column->addWidget(buildForm(), 1);
    column->addWidget(chrome::divider(this));
    column->addWidget(buildFooter());

    // The services are repainted as well because their sign-in buttons depend on the client ID,
    // which is one of the settings.
    connect(&integrations_, &IntegrationsCoordinator::settingsChanged, this, [this] {
        refreshSettings();
        refreshServices();
    });
    connect(&integrations_, &IntegrationsCoordinator::statusChanged, this, &IntegrationsView::refreshFooter);
    // Being busy affects three groups at once: the sign-in buttons, the fetch button and the
    // footer. Hence the full refresh.
    connect(&integrations_, &IntegrationsCoordinator::isBusyChanged, this, &IntegrationsView::refresh);
    connect(&integrations_, &IntegrationsCoordinator::authorizedChanged, this, &IntegrationsView::refreshServices);
    IntegrationDataStore& data = integrations_.data();
    // The loop works because these signals share one pointer-to-member type; a signal with
    // different parameters would not compile in this list and needs its own connect.
    for (auto changed :
         {&IntegrationDataStore::searchConsoleChanged, &IntegrationDataStore::analyticsChanged,
          &IntegrationDataStore::pageSpeedChanged, &IntegrationDataStore::cruxChanged,
          &IntegrationDataStore::unmatchedSearchConsoleChanged, &IntegrationDataStore::unmatchedAnalyticsChanged}) {
        connect(&data, changed, this, &IntegrationsView::refreshData);
    }
    // The fetch button is enabled by the model's row count, not by the data store, so the model's
    // signals must reach refreshData too.
    connect(&model_, &MainWindowModel::countsChanged, this, &IntegrationsView::refreshData);
    connect(&model_, &MainWindowModel::storeChanged, this, &IntegrationsView::refreshData);
    // First fill of the widgets. It has to come after all builders, since the refresh methods use
    // the shared widgets without null checks.
    refresh();
}

// No deletes are needed: the widgets have the dialog as their direct or indirect parent, and Qt
// destroys them with it. The stored pointers only refer to them.
IntegrationsView::~IntegrationsView() = default;

QWidget* IntegrationsView::buildHeader() {
    auto* header = new QWidget(this);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);
    QLabel* title = chrome::plainLabel(QStringLiteral("Anbindungen"), Tone::primary, header, "title");
    QFont font = title->font();
    // Enlarges the title by 15/13, so a 13 point font becomes 15. pointSizeF() is -1 for a font
    // sized in pixels, and then a fixed 12 points is used.
    font.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 15 / 13 : 12);
    font.setWeight(QFont::Bold);
    title->setFont(font);
    column->addWidget(title);
    column->addWidget(caption(QStringLiteral("Search Console, Analytics, PageSpeed, CrUX und Backlinks. Tokens und "
                                             "Schlüssel liegen im Schlüsselbund, nie in einer Einstellungsdatei."),
                              header, "subtitle"));
    return header;
}

QWidget* IntegrationsView::buildForm() {
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The form follows the width of the viewport, which lets the captions wrap. Without this, wide
    // content would be cut off, as the horizontal scroll bar is switched off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget(scroll);
    auto* sections = new QVBoxLayout(form);
    sections->setContentsMargins(12, 12, 12, 12);
    sections->setSpacing(12);
    sections->addWidget(buildAccessSection(form));
    sections->addWidget(buildServicesSection(form));
    sections->addWidget(buildDataSection(form));
    // Takes up leftover height so that the sections stay together at the top.
    sections->addStretch(1);
    scroll->setWidget(form);
    return scroll;
}

// Creates a field bound to one settings member in both directions: typing writes the member here,
// and refreshSettings writes the member back into the field. The field is empty until the first
// refresh.
QLineEdit* IntegrationsView::settingField(std::string Settings::*member, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    // Every keystroke goes through the coordinator, which stores the settings at once.
    connect(field, &QLineEdit::textEdited, this, [this, member](const QString& text) {
        // Works on a copy of the current settings and changes a single member, so the values of
        // the other fields are carried along unchanged. textEdited fires for user input only; with
        // textChanged, the setText in refreshSettings would feed back into setSettings.
        Settings settings = integrations_.settings();
        settings.*member = text.toStdString();
        integrations_.setSettings(std::move(settings));
    });
    // Without this entry the field would still store what is typed but would never show a stored
    // value.
    settingFields_.push_back({field, member});
    return field;
}

QWidget* IntegrationsView::buildAccessSection(QWidget* parent) {
    auto* section = new QGroupBox(QStringLiteral("Google-Zugang"), parent);
    section->setObjectName(QStringLiteral("zugangsAbschnitt"));
    auto* form = new QFormLayout(section);
    clientID_ = settingField(&Settings::clientID, section);
    clientID_->setObjectName(QStringLiteral("clientID"));
    form->addRow(QStringLiteral("OAuth-Client-ID"), clientID_);
    clientSecret_ = settingField(&Settings::clientSecret, section);
    clientSecret_->setObjectName(QStringLiteral("clientSecret"));
    clientSecret_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Client-Schlüssel (optional)"), clientSecret_);
    accessCaption_ = caption(accessCaption(), section, "zugangsHinweis");
    form->addRow(accessCaption_);
    return section;
}

QWidget* IntegrationsView::buildServicesSection(QWidget* parent) {
    auto* section = new QGroupBox(QStringLiteral("Dienste"), parent);
    section->setObjectName(QStringLiteral("dienstAbschnitt"));
    auto* form = new QFormLayout(section);
    // The rows follow allCases, so a service added to that list gets its row without a change
    // here.
    for (const Service service : ti::IntegrationServices::allCases) form->addRow(buildServiceRow(service, section));
    return section;
}

QWidget* IntegrationsView::buildServiceRow(IntegrationService service, QWidget* parent) {
    // Creates the entry with all pointers null. Controls that this service lacks stay null, and
    // refreshServices and showEvent rely on that to skip them.
    ServiceRow& row = rows_[service];
    // Serves as the row's object name and as the key into apiKeyDrafts_. saveKey and
    // refreshServices derive the same string, so all three reach the same draft.
    const std::string raw(ti::IntegrationServices::rawValue(service));
    row.widget = new QWidget(parent);
    row.widget->setObjectName(fromStd(raw));
    auto* lines = new QVBoxLayout(row.widget);
    lines->setContentsMargins(0, 2, 0, 2);
    lines->setSpacing(6);

    // 1. status line
    auto* status = new QHBoxLayout;
    row.icon = new QLabel(row.widget);
    row.icon->setObjectName(QStringLiteral("icon"));
    status->addWidget(row.icon);
    row.name = chrome::plainLabel(IntegrationsCoordinator::displayName(service), Tone::primary, row.widget, "name");
    status->addWidget(row.name);
    status->addStretch(1);
    // This one decision shapes the row: either a sign-in button here or a key field with its save
    // button below, never both.
    if (signsInThroughBrowser(service)) {
        row.signIn = chrome::textButton(QStringLiteral("Anmelden…"), row.widget);
        // The sheet keeps no handle: the outcome arrives through the coordinator's status.
        connect(row.signIn, &QPushButton::clicked, this, [this, service] { integrations_.signIn(service); });
        status->addWidget(row.signIn);
    }
    // Built for both kinds of service; refreshServices shows it only while the service is
    // connected.
    row.signOut = chrome::textButton(QStringLiteral("Abmelden"), row.widget);
    connect(row.signOut, &QPushButton::clicked, this, [this, service] { integrations_.signOut(service); });
    status->addWidget(row.signOut);
    lines->addLayout(status);

    // 2. the key being typed, for API-key services
    if (!row.signIn) {
        auto* keyLine = new QHBoxLayout;
        row.key = new QLineEdit(row.widget);
        row.key->setObjectName(QStringLiteral("key"));
        row.key->setEchoMode(QLineEdit::Password);
        // A draft lives only in this sheet, so no coordinator signal announces the change and the
        // repaint that enables the save button is called directly. Clearing the field from code
        // does not emit textEdited and so leaves the draft map alone.
        connect(row.key, &QLineEdit::textEdited, this, [this, raw](const QString& text) {
            apiKeyDrafts_[raw] = text.toStdString();
            refreshServices();
        });
        keyLine->addWidget(row.key, 1);
        row.save = chrome::textButton(QStringLiteral("Sichern"), row.widget);
        connect(row.save, &QPushButton::clicked, this, [this, service] { saveKey(service); });
        keyLine->addWidget(row.save);
        lines->addLayout(keyLine);
    }

    // 3. / 4. the property of the two report services
    if (service == Service::searchConsole) {
        // An ordinary settings field placed in the service's row: it is stored on each keystroke,
        // unlike the API key above, which waits for its button.
        row.extra = settingField(&Settings::searchConsoleProperty, row.widget);
        row.extra->setPlaceholderText(
            QStringLiteral("Property, z. B. https://www.example.com/ oder sc-domain:example.com"));
    } else if (service == Service::analytics) {
        row.extra = settingField(&Settings::analyticsPropertyID, row.widget);
        row.extra->setPlaceholderText(QStringLiteral("GA4-Property-ID (nur die Zahl)"));
    }
    if (row.extra) {
        // Both report services use this object name, so a lookup has to start from the row widget,
        // which is named after the service.
        row.extra->setObjectName(QStringLiteral("property"));
        lines->addWidget(row.extra);
    }
    return row.widget;
}

QWidget* IntegrationsView::buildDataSection(QWidget* parent) {
    auto* section = new QGroupBox(QStringLiteral("Daten holen"), parent);
    section->setObjectName(QStringLiteral("datenAbschnitt"));
    auto* form = new QFormLayout(section);

    auto* period = new QHBoxLayout;
    period->addWidget(new QLabel(QStringLiteral("Von"), section));
    // The two ends of the period are settings fields like the others and are stored as text,
    // exactly as typed.
    startDate_ = settingField(&Settings::startDate, section);
    startDate_->setObjectName(QStringLiteral("startDate"));
    period->addWidget(startDate_, 1);
    period->addWidget(new QLabel(QStringLiteral("bis"), section));
    endDate_ = settingField(&Settings::endDate, section);
    endDate_->setObjectName(QStringLiteral("endDate"));
    period->addWidget(endDate_, 1);
    form->addRow(period);
    form->addRow(caption(QStringLiteral("Zeitraum für Search Console und GA4, als JJJJ-MM-TT."), section));

    auto* actions = new QHBoxLayout;
    fetch_ = chrome::textButton(QStringLiteral("Search Console und GA4 holen"), section);
    // The store is asked for at the click, not captured when the sheet is built, so a store that
    // was replaced in the meantime is the one used.
    connect(fetch_, &QPushButton::clicked, this, [this] { integrations_.fetchAll(model_.store()); });
    actions->addWidget(fetch_);
    actions->addStretch(1);
    csv_ = chrome::textButton(QStringLiteral("Als CSV…"), section);
    connect(csv_, &QPushButton::clicked, this, &IntegrationsView::exportCSV);
    actions->addWidget(csv_);
    form->addRow(actions);
    form->addRow(caption(QStringLiteral("PageSpeed und CrUX beantworten eine URL je Anfrage. Sie werden deshalb im "
                                        "Inspector je Zeile geholt, nicht für den ganzen Crawl."),
                         section));

    // The call also sets matchedValue_ through its reference parameter. refreshData later writes
    // the number there and hides the whole row.
    matchedRow_ = labelledValue(QStringLiteral("Zugeordnet"), matchedValue_, section, "zugeordnet");
    form->addRow(matchedRow_);
    unmatchedRow_ = labelledValue(QStringLiteral("Ohne Zeile im Crawl"), unmatchedValue_, section, "ohneZeile");
    // Must follow the call above, which creates the label.
    chrome::setTextTone(unmatchedValue_, Tone::orange);
    form->addRow(unmatchedRow_);
    unmatchedCaption_ = caption(QStringLiteral("Übliche Ursachen: eine andere Schreibweise, ein Redirect, oder eine "
                                               "URL, die der Crawl gar nicht gesehen hat."),
                                section, "ohneZeileHinweis");
    form->addRow(unmatchedCaption_);
    return section;
}

QWidget* IntegrationsView::buildFooter() {
    auto* footer = new QWidget(this);
    auto* line = new QHBoxLayout(footer);
    line->setContentsMargins(12, 12, 12, 12);
    busy_ = new QProgressBar(footer);
    busy_->setObjectName(QStringLiteral("busy"));
    busy_->setRange(0, 0);  // indeterminate
    busy_->setTextVisible(false);
    busy_->setFixedSize(48, 8);
    line->addWidget(busy_, 0, Qt::AlignVCenter);
    status_ = caption(QStringLiteral(" "), footer, "status");
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Limits a long message to the height of eight lines so that it cannot squeeze the form. With
    // a line spacing of 16 pixels the limit is 128.
    status_->setMaximumHeight(status_->fontMetrics().lineSpacing() * 8);
    line->addWidget(status_, 1, Qt::AlignVCenter);
    // The wait for the browser would otherwise run its full five minutes.
    cancelSignIn_ = new QPushButton(QStringLiteral("Anmeldung abbrechen"), footer);
    cancelSignIn_->setObjectName(QStringLiteral("Anmeldung abbrechen"));
    // Push buttons in a QDialog are auto-default unless told otherwise; this keeps the Return key
    // from ending a sign-in by accident.
    cancelSignIn_->setAutoDefault(false);
    cancelSignIn_->setVisible(false);
    connect(cancelSignIn_, &QPushButton::clicked, this, [this] { integrations_.cancelSignIn(); });
    line->addWidget(cancelSignIn_, 0, Qt::AlignVCenter);
    close_ = new QPushButton(QStringLiteral("Schliessen"), footer);
    close_->setObjectName(QStringLiteral("Schliessen"));
    // Return pressed in a text field triggers this button. Settings are already stored by then,
    // but a key that was typed and not saved is dropped at the next presentation.
    close_->setDefault(true);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    line->addWidget(close_, 0, Qt::AlignVCenter);
    return footer;
}

// ---- actions ----

void IntegrationsView::saveKey(IntegrationService service) {
    // Reached only from the save button, so the row is known to have a key field and the unchecked
    // use of it below holds.
    const std::string raw(ti::IntegrationServices::rawValue(service));
    // The coordinator trims the key; a key of blanks removes the stored one.
    integrations_.saveAPIKey(apiKeyDrafts_[raw], service);
    // Cleared only after the coordinator has received the key. Draft and field are emptied
    // separately because clear() emits no textEdited, and the refresh at the end then disables the
    // save button again.
    apiKeyDrafts_[raw].clear();
    rows_.at(service).key->clear();
    refreshServices();
}

void IntegrationsView::exportCSV() {
    const auto& store = model_.store();
    // The CSV button is enabled by attached data alone, so a missing store has to be caught here;
    // the click then does nothing.
    if (!store) return;
    const IntegrationDataStore::Export exported = integrations_.data().exportRows(*store);
    model_.exportCoordinator().exportIntegrationData(exported.columns, exported.rows);
}

void IntegrationsView::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored. They are left out so that a half-typed key survives.
    if (!event->spontaneous()) {
        // Each presentation starts without pending keys, and its connected marks show the
        // credentials stored now.
        apiKeyDrafts_.clear();
        for (auto& [service, row] : rows_) {
            // Null for services that sign in through the browser.
            if (row.key) row.key->clear();
        }
        // The order matters: secrets are loaded first, then the connected set is updated, then the
        // widgets are painted from both. The explicit refresh makes the display right even if
        // neither call emits a signal.
        integrations_.loadSecrets();
        integrations_.refreshAuthorized();
        refresh();
    }
    QDialog::showEvent(event);
}

const IntegrationsView::ServiceRow& IntegrationsView::row(IntegrationService service) const {
    // Throws std::out_of_range for a service without a row, instead of adding an empty entry as
    // operator[] would.
    return rows_.at(service);
}

// ---- refresh ----

void IntegrationsView::refresh() {
    // Repaints everything; used at construction, on each presentation and when the busy state
    // changes. Narrower signals call the single methods instead.
    refreshSettings();
    refreshServices();
    refreshData();
    refreshFooter();
}

void IntegrationsView::refreshSettings() {
    const Settings& settings = integrations_.settings();
    for (const SettingField& bound : settingFields_) {
        // After a keystroke the setting already equals the field's text, so the field that caused
        // the change is skipped and only fields that differ are rewritten.
        const QString text = fromStd(settings.*bound.member);
        // Only a change from elsewhere replaces the text, so the cursor stays where the user types.
        if (bound.field->text() != text) bound.field->setText(text);
    }
}

void IntegrationsView::refreshServices() {
    const bool busy = integrations_.isBusy();
    // Signing in needs the user's own client ID; the client secret is optional and is not checked.
    const bool hasClient = !integrations_.settings().clientID.empty();
    for (auto& [service, row] : rows_) {
        const bool connected = integrations_.authorized().contains(service);
        const char* symbol = connected ? "checkmark.seal.fill" : "circle.dashed";
        row.icon->setPixmap(
            symbolPixmap(symbol, iconSide, toneColor(connected ? Tone::green : Tone::secondary, row.icon->palette())));
        // Records the symbol's name on the label, since the pixmap itself does not carry it.
        row.icon->setProperty("symbol", QString::fromLatin1(symbol));
        if (row.signIn) {
            row.signIn->setText(connected ? QStringLiteral("Neu anmelden") : QStringLiteral("Anmelden…"));
            // With a client ID entered and nothing running the button is active; clearing the ID
            // or starting any work disables it at the next refresh.
            row.signIn->setEnabled(hasClient && !busy);
        }
        row.signOut->setVisible(connected);
        if (row.key) {
            row.key->setPlaceholderText(connected ? QStringLiteral("Schlüssel hinterlegt — neu eintragen")
                                                  : QStringLiteral("API-Schlüssel"));
            // Uses find rather than operator[], so that a repaint adds no empty drafts to the map.
            // A missing draft and an empty one count the same.
            const auto draft = apiKeyDrafts_.find(std::string(ti::IntegrationServices::rawValue(service)));
            // Only the empty draft disables it: blanks are the coordinator's to judge.
            row.save->setEnabled(draft != apiKeyDrafts_.end() && !draft->second.empty());
        }
    }
}

void IntegrationsView::refreshData() {
    const IntegrationDataStore& data = integrations_.data();
    // Needs an idle coordinator and at least one counted row in the model.
    fetch_->setEnabled(!integrations_.isBusy() && model_.counts().total > 0);
    csv_->setEnabled(!data.isEmpty());
    const bool attached = !data.isEmpty();
    matchedRow_->setVisible(attached);
    // Written even while the row is hidden, so the text is current once it appears. With 120 and
    // 85 entries it reads "Search Console 120, GA4 85".
    matchedValue_->setText(QStringLiteral("Search Console ") + QString::number(data.searchConsole().size()) +
                           QStringLiteral(", GA4 ") + QString::number(data.analytics().size()));
    // One service with leftovers is enough to show the row and its caption. Both counts are then
    // printed, Search Console first: 3 and 0 give "3 / 0".
    const bool unmatched = attached && (data.unmatchedSearchConsole() > 0 || data.unmatchedAnalytics() > 0);
    unmatchedRow_->setVisible(unmatched);
    unmatchedCaption_->setVisible(unmatched);
    unmatchedValue_->setText(QString::number(data.unmatchedSearchConsole()) + QStringLiteral(" / ") +
                             QString::number(data.unmatchedAnalytics()));
}

void IntegrationsView::refreshFooter() {
    busy_->setVisible(integrations_.isBusy());
    // Both conditions must hold. During a fetch the coordinator is busy without signing in, so the
    // bar shows and this button stays hidden.
    cancelSignIn_->setVisible(integrations_.isBusy() && integrations_.isSigningIn());
    // A blank keeps the footer's height while there is nothing to say.
    status_->setText(integrations_.status().value_or(QStringLiteral(" ")));
}

}  // namespace pelmora
