// Tab "Zugang": how the crawler is let into a site — robots.txt rules and their tester, a form
// login before the crawl, answers to server authentication with an optional client
// certificate, and the minimum delay per host. The three passwords live only in the secret
// store. Switching a section off hides its rows and keeps every value and stored password.
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <CrawlSettings/CrawlSettingsEditor.h>
#include <CrawlSettings/CrawlSettingsRobotsTestView.h>
#include <CrawlSettings/CrawlSettingsTabs.h>
#include <CrawlSettings/CrawlSettingsWidgets.h>
#include <Common/FileDialogs.h>

namespace pelmora {

namespace {

// Example address given to both URL fields of the login section, the page with the form and the
// target the form is sent to.
const QString loginExample = QStringLiteral("https://staging.example.org/login");

// Rows shown while a switch is on; a form of their own so they hide as one block.
QWidget* detailBlock(QFormLayout*& form, const QString& name) {
    // The block starts without a parent; the caller hands it to the page form with addRow, which
    // takes it over. Two results come back: the widget to place and hide, and through the
    // reference parameter the inner form that takes the rows. Zero margins keep those rows from
    // being indented against the rows outside.
    auto* block = new QWidget;
    block->setObjectName(name);
    form = new QFormLayout(block);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return block;
}

// Puts two fields on one line: the first is fixed at 120 pixels, the second has stretch 1 and
// takes the remaining width. The layout reparents both widgets to the row, so whoever owns the row
// owns them too.
QWidget* pair(QWidget* narrow, QWidget* wide) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    narrow->setFixedWidth(120);
    line->addWidget(narrow);
    line->addWidget(wide, 1);
    return row;
}

// Rows appear in the order of the addRow calls. The callbacks registered here keep a reference to
// the editor, so it has to outlive the widgets of this page.
void addRobotsSections(QFormLayout* form, CrawlSettingsEditor& editor) {
    addSection(form, QStringLiteral("robots.txt"));
    form->addRow(editor.toggle(QStringLiteral("robots.txt beachten"), editor.binding(&CrawlSettings::robotsEnabled)));
    QWidget* warning = warningLabel(QStringLiteral("Abgeschaltet wird nur die Prüfung, nicht die Verantwortung. Fremde "
                                                   "Auftritte nur mit Erlaubnis des Betreibers crawlen."));
    warning->setObjectName(QStringLiteral("robotsWarning"));
    form->addRow(warning);
    // Works the opposite way to the detail blocks further down: robotsEnabled = true hides the
    // warning, false shows it. The state is read from the settings at each refresh, not from the
    // checkbox.
    editor.onRefresh(warning, [&editor, warning] { warning->setHidden(editor.settings().robotsEnabled); });
    QLineEdit* token = editor.textField(editor.binding(&CrawlSettings::robotsProductToken), QStringLiteral("Pelmora"));
    token->setObjectName(QStringLiteral("Robots-User-Agent"));
    form->addRow(QStringLiteral("Robots-User-Agent"), token);
    form->addRow(captionLabel(QStringLiteral("Getrennt vom HTTP-User-Agent: In einer robots.txt pflegt niemand eine "
                                             "Gruppe für die lange Kennung mit Kontakt-URL.")));

    addSection(form, QStringLiteral("robots.txt-Regeln testen"));
    // The token is the live value of the field above, read at every refresh.
    auto* tester = new CrawlSettingsRobotsTestView(editor.binding(&CrawlSettings::robotsTestText),
                                                   editor.binding(&CrawlSettings::robotsTestPath),
                                                   [&editor] { return editor.settings().robotsProductToken; });
    // The tester is not one of the editor's own fields, so its refresh has to be hooked in here.
    // Without this it would not follow a changed product token, which it reads through the
    // function passed to its constructor.
    editor.onRefresh(tester, [tester] { tester->refresh(); });
    form->addRow(tester);
}

void addLoginSection(QFormLayout* form, CrawlSettingsEditor& editor) {
    addSection(form, QStringLiteral("Anmeldung"));
    // enabled sits inside the nested formLogin, out of reach of a plain member pointer into
    // CrawlSettings, hence an accessor. As a generic lambda returning a reference it works on
    // const settings for reading and on mutable ones for writing; the template argument names the
    // field's type.
    form->addRow(editor.toggle(QStringLiteral("Vor dem Crawl anmelden"),
                               editor.bindField<bool>([](auto& s) -> auto& { return s.formLogin.enabled; })));
    // Null until detailBlock sets it through its reference parameter, so no row may be added
    // before that call.
    QFormLayout* rows = nullptr;
    QWidget* block = detailBlock(rows, QStringLiteral("Anmeldung.Details"));
    rows->addRow(QStringLiteral("Anmeldeseite"),
                 editor.textField(editor.bindField<std::string>([](auto& s) -> auto& { return s.formLogin.loginPageURL; }),
                                  loginExample));
    rows->addRow(QStringLiteral("Formular sendet an"),
                 editor.textField(editor.bindField<std::string>([](auto& s) -> auto& { return s.formLogin.actionURL; }),
                                  loginExample));
    // Left is the name of the input in the site's form, right the value sent in it. Added without
    // a label, the pair spans both columns of the form.
    rows->addRow(pair(
        editor.textField(editor.bindField<std::string>([](auto& s) -> auto& { return s.formLogin.usernameField; }),
                         QStringLiteral("Feldname")),
        editor.textField(editor.bindField<std::string>([](auto& s) -> auto& { return s.formLogin.username; }),
                         QStringLiteral("Benutzername"))));
    // The account is passed as a function, not as a finished string, so it can be worked out from
    // the current settings. A string taken here would stay at the state the settings had when the
    // tab was built.
    QLineEdit* password = editor.passwordField(editor.passwordBinding(), [&editor] { return editor.formLoginAccount(); },
                                               QStringLiteral("Passwort"));
    password->setObjectName(QStringLiteral("Anmeldung.Passwort"));
    // Same layout as the user name line, but the halves go to different places: the input's name
    // is an ordinary setting, the password goes through passwordBinding.
    rows->addRow(pair(
        editor.textField(editor.bindField<std::string>([](auto& s) -> auto& { return s.formLogin.passwordField; }),
                         QStringLiteral("Feldname")),
        password));
    rows->addRow(editor.toggle(QStringLiteral("Versteckte Felder der Anmeldeseite mitsenden (CSRF-Token)"),
                               editor.bindField<bool>([](auto& s) -> auto& { return s.formLogin.includesHiddenFields; })));
    rows->addRow(captionLabel(QStringLiteral(
        "Das Passwort liegt im Schlüsselbund, geschlüsselt nach der Ziel-URL — nicht in den Einstellungen und damit "
        "auch nicht in einer exportierten Konfigurationsdatei. Scheitert die Anmeldung, bricht der Crawl ab, statt "
        "lauter Anmeldeseiten aufzuzeichnen.")));
    form->addRow(block);
    // One call on the block hides or shows every login row: enabled = false gives setHidden(true).
    // Nothing is written to the settings here, which is why the values are back when the switch is
    // turned on again.
    editor.onRefresh(block, [&editor, block] { block->setHidden(!editor.settings().formLogin.enabled); });
}

void chooseCertificate(CrawlSettingsEditor& editor, FileDialogs& dialogs) {
    // Any file: no type filter; files only. The file is read when a crawl starts, not here.
    const auto chosen = dialogs.openFile(QStringLiteral("Client-Zertifikat wählen"), {});
    // No result and an empty path both count as no choice. Returning here keeps the stored path;
    // going on with an empty string would erase it.
    if (!chosen || chosen->isEmpty()) return;
    const std::string path = chosen->toStdString();
    // The lambda holds the local path by reference, so this relies on write running it before it
    // returns. The path field in the tab is bound to the same setting.
    editor.write([&](CrawlSettings& s) { s.httpAuth.clientCertificatePath = path; });
}

// Follows the pattern of the login section, with one block for two topics: the answers to the
// server's authentication and the client certificate. Both therefore hang on the single switch
// httpAuth.enabled.
void addHTTPSection(QFormLayout* form, CrawlSettingsEditor& editor, FileDialogs& dialogs) {
    addSection(form, QStringLiteral("HTTP-Authentifizierung und Client-Zertifikat"));
    form->addRow(editor.toggle(QStringLiteral("Server-Anmeldung beantworten"),
                               editor.bindField<bool>([](auto& s) -> auto& { return s.httpAuth.enabled; })));
    QFormLayout* rows = nullptr;
    QWidget* block = detailBlock(rows, QStringLiteral("HTTP.Details"));
    QLineEdit* user =
        editor.textField(editor.bindField<std::string>([](auto& s) -> auto& { return s.httpAuth.username; }), QString());
    user->setObjectName(QStringLiteral("HTTP.Benutzername"));
    rows->addRow(QStringLiteral("Benutzername"), user);
    // Uses a binding and an account function of its own, separate from those of the form login and
    // of the certificate file, so the three passwords do not overwrite one another.
    QLineEdit* password = editor.passwordField(editor.httpPasswordBinding(), [&editor] { return editor.httpAuthAccount(); },
                                               QString());
    password->setObjectName(QStringLiteral("HTTP.Passwort"));
    rows->addRow(QStringLiteral("Passwort"), password);
    rows->addRow(captionLabel(QStringLiteral(
        "Beantwortet Basic, Digest und NTLM. Das Rechnen übernimmt libcurl — eine eigene Digest-Implementierung wäre "
        "mehr Code an einer Stelle, an der ein Fehler nicht auffällt, sondern nur nicht anmeldet.")));
    // Separates user name and password from the certificate rows; it belongs to the block and
    // disappears with it.
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    rows->addRow(line);

    // A form row takes one field widget, so the path field and its button are wrapped in a
    // container that stands beside the label.
    auto* certificate = new QWidget;
    auto* certificateRow = new QHBoxLayout(certificate);
    certificateRow->setContentsMargins(0, 0, 0, 0);
    certificateRow->setSpacing(8);
    QLineEdit* path = editor.textField(
        editor.bindField<std::string>([](auto& s) -> auto& { return s.httpAuth.clientCertificatePath; }),
        QStringLiteral("Pfad zur .p12-Datei"));
    path->setObjectName(QStringLiteral("Client-Zertifikat"));
    certificateRow->addWidget(path, 1);
    auto* choose = new QPushButton(QStringLiteral("Wählen…"));
    // Inside a dialog a push button is auto-default, and Enter in a text field could then press it
    // and open the file picker.
    choose->setAutoDefault(false);
    // The button is also the context object, so the connection ends with it. Editor and dialogs
    // are captured by reference and must live at least as long as the button.
    QObject::connect(choose, &QPushButton::clicked, choose, [&editor, &dialogs] { chooseCertificate(editor, dialogs); });
    certificateRow->addWidget(choose);
    rows->addRow(QStringLiteral("Client-Zertifikat"), certificate);
    QLineEdit* filePassword = editor.passwordField(editor.certPasswordBinding(),
                                                   [&editor] { return editor.certificateAccount(); }, QString());
    filePassword->setObjectName(QStringLiteral("Zertifikat.Passwort"));
    rows->addRow(QStringLiteral("Passwort der Datei"), filePassword);
    rows->addRow(captionLabel(QStringLiteral(
        "PKCS#12 (.p12/.pfx) mit Zertifikat und privatem Schlüssel — das Format, in dem Staging-Umgebungen ihre "
        "Zertifikate ausgeben. Beide Passwörter liegen im Schlüsselbund, nicht in den Einstellungen und damit auch "
        "nicht in einer exportierten Konfigurationsdatei.")));
    form->addRow(block);
    editor.onRefresh(block, [&editor, block] { block->setHidden(!editor.settings().httpAuth.enabled); });
}

}  // namespace

// The three helpers and the delay section append to the same form, so the order of the calls is
// the order on the page. formPage sets form through its reference parameter and must run first.
QWidget* buildAccessTab(CrawlSettingsEditor& editor, FileDialogs& dialogs) {
    QFormLayout* form = nullptr;
    QWidget* page = formPage(form);
    addRobotsSections(form, editor);
    addLoginSection(form, editor);
    addHTTPSection(form, editor, dialogs);

    // ---- Höflichkeit ----
    addSection(form, QStringLiteral("Höflichkeit"));
    // The value is stored as whole milliseconds within 0 to 5000. The formatter affects the
    // display alone: 250 reads "250 ms", and 5000 reads "5000 ms" because QString::number inserts
    // no group separator.
    SettingsStepper* delay =
        editor.stepper(QStringLiteral("Mindestabstand je Host"), editor.binding(&CrawlSettings::politenessDelayMS), 0,
                       5000, 50, [](std::int64_t ms) { return QString::number(ms) + QStringLiteral(" ms"); });
    delay->setObjectName(QStringLiteral("Mindestabstand je Host"));
    // Added without a label of its own, since the stepper already received its title as the first
    // argument.
    form->addRow(delay);
    form->addRow(captionLabel(QStringLiteral(
        "Die Zahl der Worker ist bewusst nicht einstellbar: Von 16 auf 128 Worker ging in Messungen 12 % Durchsatz "
        "verloren, bei dreifachem Speicher, und der adaptive Limiter regelt die tatsächliche Nebenläufigkeit ohnehin selbst ein.")));
    return page;
}

}  // namespace pelmora
