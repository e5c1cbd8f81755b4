/*
 * Builds the bound input widgets of a crawl settings form and keeps them in step with one settings
 * store. A user's edit goes through a Binding setter into write(), which replaces and persists the
 * whole settings; the store's change signal leads to refresh(), where the registered refreshers
 * re-read their bindings. Passwords take another path: secretBinding saves them in
 * FormLoginSecretStore and keeps the typed text in the editor, without touching the settings. Rule
 * rows and pattern messages remember what they last showed and are rebuilt only when that differs.
 */
#include <CrawlSettings/CrawlSettingsEditor.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>

#include <CrawlSettings/CrawlSettingsHost.h>
#include <CrawlSettings/CrawlSettingsStore.h>
#include <CrawlSettings/CrawlSettingsWidgets.h>
#include <CrawlSettings/FormLoginSecretStore.h>

namespace pelmora {

namespace {

// An empty list and a list holding one empty string both give an empty text. The list {"a", "b"}
// gives a, a line feed and b, with no line feed at the end.
QString joinedLines(const std::vector<std::string>& lines) {
    QString out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += QLatin1Char('\n');
        out += qs(lines[i]);
    }
    return out;
}

// Walks up the parent chain starting with the object itself, so an object counts as inside itself;
// a null object is inside nothing.
bool isInside(const QObject* object, const QObject* ancestor) {
    for (; object != nullptr; object = object->parent()) {
        if (object == ancestor) return true;
    }
    return false;
}

}  // namespace

// Takes the store reference from the host once, so host and store must both outlive the editor.
// Nothing is drawn here, as the refresher list is still empty.
CrawlSettingsEditor::CrawlSettingsEditor(CrawlSettingsHost& host, QObject* parent)
    : QObject(parent), host_(host), store_(host.crawlSettingsStore()) {
    connect(&store_, &CrawlSettingsStore::settingsChanged, this, &CrawlSettingsEditor::refresh);
    // The start address decides the host part of two password accounts.
    connect(&host_, &CrawlSettingsHost::startURLChanged, this, &CrawlSettingsEditor::refresh);
}

const CrawlSettings& CrawlSettingsEditor::settings() const {
    return store_.settings();
}

// The change runs exactly once, on a copy, so a callback may move its captured value into the
// settings.
void CrawlSettingsEditor::write(const std::function<void(CrawlSettings&)>& change) {
    CrawlSettings copy = store_.settings();
    change(copy);
    store_.setSettings(copy);
    store_.persist();
}

Binding<QString> CrawlSettingsEditor::linesBinding(std::vector<std::string> CrawlSettings::*field) {
    return Binding<QString>{[this, field] { return joinedLines(settings().*field); },
                            [this, field](QString text) {
                                // The view given to lines() points into this byte array, so the
                                // array has to stay alive past that call.
                                const QByteArray utf8 = text.toUtf8();
                                auto lines = CrawlSettings::lines(std::string_view(utf8.constData(), utf8.size()));
                                write([&](CrawlSettings& s) { s.*field = std::move(lines); });
                            }};
}

// ---- Passwords -------------------------------------------------------------------------------

std::string CrawlSettingsEditor::startHost() const {
    // An address that does not normalise yields an empty host, which the two account builders
    // below receive like any other.
    const QByteArray text = host_.startURL().toUtf8();
    const auto url = tessel::core::URLNormalizer::tryNormalizeUserInput(std::string_view(text.constData(), text.size()),
                                                                        tessel::core::NormalizationPolicy::crawl());
    return url ? url->host : std::string();
}

// Depends on the action address alone, so a new start address leaves this account as it is.
std::string CrawlSettingsEditor::formLoginAccount() const {
    return settings().formLogin.actionURL;
}

// Built afresh at each call, so a load or save uses the start host and user name of that moment.
std::string CrawlSettingsEditor::httpAuthAccount() const {
    return FormLoginSecretStore::httpAuthAccount(startHost(), settings().httpAuth.username);
}

std::string CrawlSettingsEditor::certificateAccount() const {
    return FormLoginSecretStore::clientCertificateAccount(startHost(), settings().httpAuth.clientCertificatePath);
}

// The typed text is captured by reference to a member, so the binding must not be used after the
// editor is gone. Reading prefers the typed text even when it is empty: a user who clears the
// field keeps seeing it empty instead of the stored password. The account is a function so that
// load and save each ask for it at the time of the call.
Binding<std::string> CrawlSettingsEditor::secretBinding(std::optional<std::string>& typed,
                                                        std::function<std::string()> account) {
    return Binding<std::string>{[&typed, account] {
                                    if (typed) return *typed;
                                    return FormLoginSecretStore::load(account()).value_or(std::string());
                                },
                                [&typed, account](std::string text) {
                                    typed = text;
                                    // An empty account (no action address yet) stores nothing.
                                    FormLoginSecretStore::save(text, account());
                                }};
}

Binding<std::string> CrawlSettingsEditor::passwordBinding() {
    return secretBinding(typedPassword_, [this] { return formLoginAccount(); });
}

Binding<std::string> CrawlSettingsEditor::httpPasswordBinding() {
    return secretBinding(typedHTTPPassword_, [this] { return httpAuthAccount(); });
}

Binding<std::string> CrawlSettingsEditor::certPasswordBinding() {
    return secretBinding(typedCertPassword_, [this] { return certificateAccount(); });
}

// The order matters: with the typed texts still set, the fields would show them again, and without
// the new presentation number a field whose account is unchanged would skip its read.
void CrawlSettingsEditor::beginPresentation() {
    typedPassword_.reset();
    typedHTTPPassword_.reset();
    typedCertPassword_.reset();
    ++presentation_;
    refresh();
}

// ---- Refreshing ------------------------------------------------------------------------------

void CrawlSettingsEditor::onRefresh(QObject* owner, std::function<void()> refresh) {
    // Runs before it is registered, so refreshers added inside this first run land ahead of it in
    // the list. The rows ruleRowsOf builds at first are therefore refreshed before their list
    // notices a removed id; ruleBinding then reads the defaults of a new rule for them.
    refresh();
    refreshers_.push_back({owner, std::move(refresh)});
}

// Clearing the owner makes refresh() skip the entry at once, even while the widget still waits for
// its deferred deletion. The entry itself is erased at the end of an outermost refresh.
void CrawlSettingsEditor::forget(QObject* owner) {
    // Cleared, not erased: a refresh may be walking the list right now.
    for (Refresher& r : refreshers_) {
        if (r.owner && isInside(r.owner, owner)) r.owner = nullptr;
    }
}

void CrawlSettingsEditor::refresh() {
    ++refreshDepth_;
    // By index: a refresher may rebuild rows, which appends refreshers.
    for (std::size_t i = 0; i < refreshers_.size(); ++i) {
        if (!refreshers_[i].owner) continue;
        // Copied, because a refresher that appends can make the vector reallocate and so destroy
        // the function being run.
        const auto run = refreshers_[i].run;
        run();
    }
    // Refreshes can nest, and erasing in an inner one would shift entries under the outer loop's
    // index. At depth 2 the count falls to 1 and nothing is erased; at depth 1 it falls to 0 and
    // the dead entries go.
    if (--refreshDepth_ == 0) {
        std::erase_if(refreshers_, [](const Refresher& r) { return r.owner.isNull(); });
    }
}

// ---- Views -----------------------------------------------------------------------------------

QCheckBox* CrawlSettingsEditor::toggle(const QString& text, Binding<bool> value) {
    // Made without a parent, as are the other views here: the caller has to place it in a parent,
    // which is also what lets forget() find it through its row.
    auto* box = new QCheckBox(text);
    connect(box, &QCheckBox::toggled, box, [value](bool on) { value.set(on); });
    onRefresh(box, [box, value] {
        const bool on = value.get();
        if (box->isChecked() == on) return;
        // Without the blocker setChecked() would emit toggled, and the handler above would write
        // the settings again in the middle of a refresh.
        const QSignalBlocker blocker(box);
        box->setChecked(on);
    });
    return box;
}

QLineEdit* CrawlSettingsEditor::textField(Binding<std::string> value, const QString& placeholder) {
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    // textEdited reports the user's typing but not setText(), so a refresh does not come back
    // through this handler.
    connect(field, &QLineEdit::textEdited, field, [value](const QString& text) { value.set(text.toStdString()); });
    onRefresh(field, [field, value] {
        const QString stored = qs(value.get());
        // setText() moves the cursor to the end, so a field that already shows the stored text is
        // left alone.
        if (field->text() == stored) return;
        const QSignalBlocker blocker(field);
        field->setText(stored);
    });
    return field;
}

QLineEdit* CrawlSettingsEditor::passwordField(Binding<std::string> value, std::function<std::string()> account,
                                              const QString& placeholder) {
    auto* field = new QLineEdit;
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(placeholder);
    connect(field, &QLineEdit::textEdited, field, [value](const QString& text) { value.set(text.toStdString()); });
    // The secret store is asked only when the account (or the presentation) changed, not at
    // every keystroke in another field.
    struct Seen {
        std::optional<std::string> account;
        int presentation = -1;
    };
    // Shared, because refresh() runs a copy of the closure, and state held by value would be
    // changed in that copy and lost. The absent account matches no real one, so the first run
    // always reads.
    auto seen = std::make_shared<Seen>();
    onRefresh(field, [this, field, value, account, seen] {
        const std::string current = account();
        // Either difference is enough: a new user name reads under the new account, a new
        // presentation reads again under the same one. Text typed in this presentation still wins
        // over the store, as secretBinding returns it first.
        if (seen->account == current && seen->presentation == presentation_) return;
        seen->account = current;
        seen->presentation = presentation_;
        const QString shown = qs(value.get());
        if (field->text() == shown) return;
        const QSignalBlocker blocker(field);
        field->setText(shown);
    });
    return field;
}

SettingsStepper* CrawlSettingsEditor::stepper(const QString& label, Binding<std::int64_t> value,
                                              std::int64_t minimum, std::int64_t maximum, std::int64_t step,
                                              std::function<QString(std::int64_t)> format) {
    // An empty function means plain decimal digits, so 1500 shows as "1500".
    if (!format) format = [](std::int64_t v) { return QString::number(v); };
    auto* control = new SettingsStepper(label, std::move(value), minimum, maximum, step, std::move(format));
    onRefresh(control, [control] { control->refresh(); });
    return control;
}

QWidget* CrawlSettingsEditor::numberField(Binding<std::int64_t> value, int width) {
    auto* field = new SettingsNumberField(std::move(value));
    field->setFixedWidth(width);
    onRefresh(field, [field] { field->refresh(); });
    return field;
}

SettingsLinesEdit* CrawlSettingsEditor::textEditor(Binding<std::string> value, int height) {
    // Adapts the std::string binding to the QString one the editor takes. The text passes through
    // whole, not split into lines as in linesBinding.
    auto* editor = new SettingsLinesEdit(Binding<QString>{[value] { return qs(value.get()); },
                                                          [value](QString text) { value.set(text.toStdString()); }},
                                         height);
    onRefresh(editor, [editor] { editor->refresh(); });
    return editor;
}

QWidget* CrawlSettingsEditor::lineEditor(const QString& label, std::vector<std::string> CrawlSettings::*field,
                                         const QString& hint) {
    auto* box = new QWidget;
    box->setObjectName(label);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(plainLabel(label, box));
    auto* editor = new SettingsLinesEdit(linesBinding(field), 56, box);
    column->addWidget(editor);
    column->addWidget(captionLabel(hint, box));
    // The inner editor is the owner, yet forget() on the box or a parent of it still finds this
    // entry through the parent chain.
    onRefresh(editor, [editor] { editor->refresh(); });
    return box;
}

QWidget* CrawlSettingsEditor::patternEditor(const QString& label, std::vector<std::string> CrawlSettings::*field) {
    auto* box = new QWidget;
    box->setObjectName(label);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(plainLabel(label, box));
    auto* editor = new SettingsLinesEdit(linesBinding(field), 56, box);
    column->addWidget(editor);
    onRefresh(editor, [editor] { editor->refresh(); });

    auto* messages = new QWidget(box);
    messages->setObjectName(QStringLiteral("messages"));
    auto* messageColumn = new QVBoxLayout(messages);
    messageColumn->setContentsMargins(0, 0, 0, 0);
    messageColumn->setSpacing(2);
    column->addWidget(messages);
    // Only reports: the pattern stays stored whether or not it compiles.
    auto shown = std::make_shared<QStringList>();
    // Checked again only when the list changed: a keystroke elsewhere compiles nothing here.
    auto checked = std::make_shared<std::optional<std::vector<std::string>>>();
    // Two gates in turn: an unchanged list ends the run before a pattern is checked, and unchanged
    // messages end it before the labels are rebuilt. The checked list starts absent, which differs
    // even from an empty list, so the first run passes the first gate.
    onRefresh(messages, [this, field, messages, messageColumn, shown, checked] {
        if (*checked == settings().*field) return;
        *checked = settings().*field;
        QStringList texts;
        for (const std::string& pattern : settings().*field) {
            if (const auto message = invalidPatternMessage(pattern)) texts.push_back(*message);
        }
        if (texts == *shown) return;
        *shown = texts;
        // takeAt() hands the item to the caller, so both label and item are deleted here; deleting
        // the item alone would leave the label in place.
        while (QLayoutItem* item = messageColumn->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const QString& text : texts) {
            auto* line = captionLabel(text, messages);
            setTextTone(line, Tone::red);
            messageColumn->addWidget(line);
        }
    });
    return box;
}

QWidget* CrawlSettingsEditor::limitField(const QString& label, std::optional<std::int64_t> CrawlSettings::*field,
                                         std::int64_t suggested) {
    auto* box = new QWidget;
    box->setObjectName(label);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* toggle = new QCheckBox(box);
    toggle->setAccessibleName(label);
    row->addWidget(toggle);
    row->addWidget(plainLabel(label, box));
    row->addStretch(1);
    // Writing a number gives the optional a value and so turns the limit on, which is why the
    // refresher below disables this field while the limit is absent.
    auto* number = new SettingsNumberField(
        Binding<std::int64_t>{[this, field, suggested] { return (settings().*field).value_or(suggested); },
                              [this, field](std::int64_t v) { write([&](CrawlSettings& s) { s.*field = v; }); }},
        box);
    number->setFixedWidth(100);
    row->addWidget(number);

    // On: the suggested value, never the last one; off: absent.
    connect(toggle, &QCheckBox::toggled, box, [this, field, suggested](bool on) {
        write([&](CrawlSettings& s) {
            if (on) {
                s.*field = suggested;
            } else {
                s.*field = std::nullopt;
            }
        });
    });
    onRefresh(box, [this, field, suggested, toggle, number] {
        const auto& value = settings().*field;
        {
            // Say 500 is suggested and a profile brings 20 to an unticked row: unblocked,
            // setChecked(true) would emit toggled, and the handler above would replace the 20 with
            // 500.
            const QSignalBlocker blocker(toggle);
            toggle->setChecked(value.has_value());
        }
        number->setEnabled(value.has_value());
        if (value) {
            number->refresh();
        } else {
            number->setShownValue(suggested);
        }
    });
    return box;
}

QWidget* CrawlSettingsEditor::ruleRowsOf(std::function<std::vector<std::string>()> ids,
                                         std::function<QWidget*(const std::string& id)> makeRow) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto shownIDs = std::make_shared<std::optional<std::vector<std::string>>>();
    auto rows = std::make_shared<std::vector<QPointer<QWidget>>>();
    // The comparison covers order and repeats. Going from a, b, c to a, c discards all three rows
    // and makes two, while an edit inside a rule leaves the ids equal and the rows standing. A
    // repeated id gets a row for each occurrence, though ruleBinding reaches only the first such
    // rule.
    onRefresh(box, [this, box, column, ids, makeRow, shownIDs, rows] {
        auto current = ids();
        if (*shownIDs == current) return;
        *shownIDs = current;
        // Old rows go later: the button that removed a row may still be inside its click.
        for (const QPointer<QWidget>& row : *rows) {
            if (!row) continue;
            // The row lives on until the event loop deletes it; without this its refreshers would
            // keep reading a rule that may be gone.
            forget(row);
            row->hide();
            column->removeWidget(row);
            row->deleteLater();
        }
        rows->clear();
        for (const std::string& id : current) {
            // Must return a widget, not null, with its inputs parented inside it, or forget() will
            // not find their refreshers.
            QWidget* row = makeRow(id);
            row->setParent(box);
            column->addWidget(row);
            // A child added to a parent that is already visible stays hidden until it is shown.
            row->show();
            rows->push_back(row);
        }
    });
    return box;
}

}  // namespace pelmora
