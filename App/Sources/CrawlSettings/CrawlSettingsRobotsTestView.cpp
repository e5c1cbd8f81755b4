/*
 * Builds the input fields and the result rows once, then fills them from the bindings whenever
 * refresh() is called. Typing goes out through the bindings, and the handlers here do not call
 * refresh() themselves, so the owner has to see to it that a change is followed by one. The
 * product token is fetched anew each time, which lets a token changed elsewhere reach the verdict.
 * The result lives only in the widgets: resultText() and verdictSymbol() read it back from there.
 */
#include <CrawlSettings/CrawlSettingsRobotsTestView.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <TesselCore/Text.h>
#include <TesselNet/RobotsTxt.h>

#include <CrawlSettings/CrawlSettingsWidgets.h>

namespace pelmora {

namespace {

// Every Unicode blank and line break counts: a text of no-break or ideographic spaces is as
// empty as one of ASCII spaces.
bool isBlank(std::string_view text) { return tessel::core::text::trimBlanksAndNewlines(text).empty(); }

}  // namespace

CrawlSettingsRobotsTestView::CrawlSettingsRobotsTestView(Binding<std::string> text, Binding<std::string> path,
                                                         std::function<std::string()> productToken, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), path_(std::move(path)), productToken_(std::move(productToken)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    // ---- input: the file and the path ----
    column->addWidget(plainLabel(QStringLiteral("Inhalt einer robots.txt"), this));
    // Copied so that the two lambdas hold their own binding and need no `this`. They convert
    // between the setting's UTF-8 string and the editor's QString.
    const Binding<std::string> fileText = text_;
    editor_ = new SettingsLinesEdit(Binding<QString>{[fileText] { return qs(fileText.get()); },
                                                     [fileText](QString t) { fileText.set(t.toStdString()); }},
                                    120, this);
    column->addWidget(editor_);
    auto* pathRow = new QHBoxLayout;
    pathRow->setSpacing(8);
    pathRow->addWidget(plainLabel(QStringLiteral("Pfad"), this));
    pathField_ = new QLineEdit(this);
    pathField_->setPlaceholderText(QStringLiteral("/pfad?param=1"));
    // textEdited fires for the user's typing but not for setText(), so refresh() can fill the
    // field without writing the path back.
    connect(pathField_, &QLineEdit::textEdited, this, [this](const QString& t) { path_.set(t.toStdString()); });
    pathRow->addWidget(pathField_, 1);
    column->addLayout(pathRow);

    // ---- result ----
    empty_ = captionLabel(QStringLiteral("Noch keine Datei eingetippt."), this);
    column->addWidget(empty_);
    verdictRow_ = new QWidget(this);
    auto* verdictLine = new QHBoxLayout(verdictRow_);
    verdictLine->setContentsMargins(0, 0, 0, 0);
    verdictLine->setSpacing(6);
    verdictIcon_ = new QLabel(verdictRow_);
    verdictLine->addWidget(verdictIcon_);
    verdict_ = plainLabel(QString(), verdictRow_);
    verdict_->setFont(captionFont());
    verdictLine->addWidget(verdict_);
    decidedBy_ = plainLabel(QString(), verdictRow_);
    decidedBy_->setFont(captionFont());
    setTextTone(decidedBy_, Tone::secondary);
    verdictLine->addWidget(decidedBy_, 1);
    column->addWidget(verdictRow_);
    delay_ = captionLabel(QString(), this);
    column->addWidget(delay_);
    // Has to stay last, since refresh() touches the widgets created above.
    refresh();
}

void CrawlSettingsRobotsTestView::refresh() {
    editor_->refresh();
    const QString path = qs(path_.get());
    // Setting equal text would still move the cursor to the end, which would disturb typing in the
    // middle of the path.
    if (pathField_->text() != path) {
        const QSignalBlocker blocker(pathField_);
        pathField_->setText(path);
    }

    const std::string text = text_.get();
    const std::string token = productToken_();
    // The same file, path and token give the same verdict: nothing to parse again.
    Inputs inputs{text, path_.get(), token};
    // Comes after the input fields are synchronized, so those are brought up to date even when the
    // result is kept. shownFor_ starts out empty, so the first call gets past this check.
    if (shownFor_ == inputs) return;
    shownFor_ = std::move(inputs);
    if (isBlank(text)) {
        empty_->show();
        verdictRow_->hide();
        delay_->hide();
        // Hiding the row does not clear the icon's property, and verdictSymbol() would go on
        // reporting the previous verdict.
        verdictIcon_->setProperty("symbol", QString());
        return;
    }
    empty_->hide();
    verdictRow_->show();

    // The untrimmed text, the path exactly as typed, the token as stored.
    const auto robots = tessel::net::RobotsTxt::parse(text);
    const auto result = robots.evaluate(path_.get(), token);
    setSymbol(verdictIcon_, result.isAllowed ? "checkmark.circle" : "xmark.circle",
              result.isAllowed ? Tone::green : Tone::red);
    verdict_->setText((result.isAllowed ? QStringLiteral("Erlaubt für „") : QStringLiteral("Verboten für „")) + qs(token) +
                      QStringLiteral("“"));
    decidedBy_->setText(result.matchedDirective
                            ? QStringLiteral("— entschieden durch „") + qs(*result.matchedDirective) + QStringLiteral("“")
                            : QStringLiteral("— keine Regel trifft zu"));

    // Looked up by token alone, so the delay is shown for a forbidden path as well as for an
    // allowed one.
    if (const auto seconds = robots.crawlDelaySeconds(token)) {
        // German figures written explicitly: 2,5 and 10, not the process locale.
        const QString figure = QLocale(QLocale::German).toString(*seconds, 'f', QLocale::FloatingPointShortest);
        delay_->setText(QStringLiteral("Crawl-delay dieser Gruppe: ") + figure +
                        QStringLiteral(" s — überschreibt den eingestellten Mindestabstand, wenn er kleiner ist."));
        delay_->show();
    } else {
        delay_->hide();
    }
}

QString CrawlSettingsRobotsTestView::resultText() const {
    // isHidden() reflects the explicit show() and hide() calls in refresh(). isVisible() would be
    // false for every row while the window itself is not on screen.
    if (!empty_->isHidden()) return empty_->text();
    QString out = verdict_->text() + QLatin1Char(' ') + decidedBy_->text();
    if (!delay_->isHidden()) out += QLatin1Char('\n') + delay_->text();
    return out;
}

QString CrawlSettingsRobotsTestView::verdictSymbol() const {
    return verdictIcon_->property("symbol").toString();
}

}  // namespace pelmora
