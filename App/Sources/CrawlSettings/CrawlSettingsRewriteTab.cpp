// Tab "URL-Rewriting": the ordered rewrite rules and a dry run over sample addresses that
// shows, per sample, what the crawl's own rewrite engine makes of it. The preview is computed
// anew on a worker at every change of rules or samples, the newest input winning; patterns run
// under the engine's time limit and the whole run under its own, so a runaway pattern gives a
// red line and the window never waits for it.
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include <TesselEngine/URLRewriteEngine.h>

#include <CrawlSettings/CrawlSettingsEditor.h>
#include <CrawlSettings/CrawlSettingsTabs.h>
#include <CrawlSettings/CrawlSettingsWidgets.h>

namespace pelmora {

namespace {

using tessel::engine::URLRewriteEngine;

QWidget* ruleRow(CrawlSettingsEditor& editor, const std::string& id) {
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    QLineEdit* pattern = editor.textField(editor.rewriteBinding(id, &CrawlSettings::RewriteRule::pattern),
                                          QStringLiteral("^https://staging\\.example\\.org"));
    pattern->setObjectName(QStringLiteral("pattern"));
    line->addWidget(pattern, 1);
    auto* arrow = new QLabel;
    setSymbol(arrow, "arrow.right", Tone::tertiary);
    line->addWidget(arrow);
    QLineEdit* replacement = editor.textField(editor.rewriteBinding(id, &CrawlSettings::RewriteRule::replacement),
                                              QStringLiteral("https://www.example.org"));
    replacement->setObjectName(QStringLiteral("replacement"));
    line->addWidget(replacement, 1);
    QToolButton* remove = symbolButton("minus.circle", QStringLiteral("Entfernen"));
    QObject::connect(remove, &QToolButton::clicked, row,
                     [&editor, id] { editor.removeRule(&CrawlSettings::rewriteRules, id); });
    line->addWidget(remove);
    column->addLayout(line);

    QLabel* warning = captionLabel(QString(), row);
    warning->setObjectName(QStringLiteral("compileError"));
    setTextTone(warning, Tone::red);
    column->addWidget(warning);
    auto binding = editor.rewriteBinding(id, &CrawlSettings::RewriteRule::pattern);
    auto checked = std::make_shared<std::optional<std::string>>();
    editor.onRefresh(warning, [warning, binding, checked] {
        const std::string pattern = binding.get();
        if (*checked == pattern) return;
        *checked = pattern;
        const auto message = invalidPatternMessage(pattern);
        warning->setText(message.value_or(QString()));
        warning->setHidden(!message);
    });
    return row;
}

// One preview line: symbol, tone and text by outcome.
struct PreviewLine {
    const char* symbol;
    Tone tone;
    QString text;
};

PreviewLine previewLine(const URLRewriteEngine::DryRunEntry& entry) {
    const QString input = qs(entry.input);
    if (!entry.outcome) {
        return {"questionmark.circle", Tone::orange, input + QStringLiteral(" — keine gültige http(s)-Adresse")};
    }
    const auto& value = entry.outcome->value;
    if (std::holds_alternative<URLRewriteEngine::Outcome::Unchanged>(value)) {
        return {"equal.circle", Tone::secondary, input + QStringLiteral(" — unverändert")};
    }
    if (const auto* rewritten = std::get_if<URLRewriteEngine::Outcome::Rewritten>(&value)) {
        return {"arrow.right.circle", Tone::green, input + QStringLiteral(" → ") + qs(rewritten->to.absoluteString())};
    }
    const auto& broken = std::get<URLRewriteEngine::BrokenRewrite>(value);
    return {"xmark.circle", Tone::red,
            input + QStringLiteral(" → ") + qs(broken.output) + QStringLiteral(" — ungültig, Regel „") +
                qs(broken.rule.pattern) + QStringLiteral("“; diese URL wird ausgelassen")};
}

// What the preview is computed from.
struct PreviewInputs {
    std::vector<CrawlSettings::RewriteRule> rules;
    std::string samples;
    friend bool operator==(const PreviewInputs&, const PreviewInputs&) = default;
};

// The dry run in flight: a newer input stops it and takes its place.
struct PreviewRun {
    std::uint64_t generation = 0;
    std::stop_source stop;
};

// New lines are built this many per turn of the event loop: building one (widgets, tinted
// icon, selectable text) takes some tenths of a millisecond, and a list of a thousand samples
// must not hold the window for the whole of it.
constexpr int linesPerTurn = 50;

// Builds the lines from the first not yet shown, a turn's worth at a time, as long as `current`
// holds (a newer preview takes over otherwise); "pending" ends with the last line.
void addPreviewLines(QWidget* box, QVBoxLayout* column, std::shared_ptr<const std::vector<PreviewLine>> lines,
                     std::function<bool()> current) {
    if (!current()) return;
    QFont font = monospacedBodyFont();
    font.setPointSizeF(captionFont().pointSizeF());
    const int total = static_cast<int>(lines->size());
    const int end = std::min(total, column->count() + linesPerTurn);
    for (int i = column->count(); i < end; ++i) {
        const PreviewLine& line = (*lines)[static_cast<std::size_t>(i)];
        QWidget* shown = symbolLabel(line.symbol, line.text, Tone::primary, box, line.tone);
        auto* text = shown->findChild<QLabel*>(QStringLiteral("text"));
        text->setFont(font);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        column->addWidget(shown);
    }
    if (end < total) {
        QTimer::singleShot(0, box, [box, column, lines = std::move(lines), current = std::move(current)] {
            addPreviewLines(box, column, lines, current);
        });
        return;
    }
    box->setProperty("pending", false);
}

// Typing changes one sample at a time: the lines already shown are kept and only what differs
// is set, since building a line costs far more than comparing it.
void showPreview(QWidget* box, QVBoxLayout* column, const std::vector<URLRewriteEngine::DryRunEntry>& entries,
                 std::size_t notChecked, std::function<bool()> current) {
    auto lines = std::make_shared<std::vector<PreviewLine>>();
    lines->reserve(entries.size() + 1);
    for (const auto& entry : entries) lines->push_back(previewLine(entry));
    if (notChecked > 0) {
        lines->push_back({"clock.badge.exclamationmark", Tone::orange,
                          QStringLiteral("Vorschau nach %1 s abgebrochen: %2 Beispiel-URLs nicht geprüft")
                              .arg(std::chrono::duration_cast<std::chrono::seconds>(rewritePreviewTimeLimit).count())
                              .arg(notChecked)});
    }
    while (column->count() > static_cast<int>(lines->size())) {
        QLayoutItem* item = column->takeAt(column->count() - 1);
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < column->count(); ++i) {
        const PreviewLine& line = (*lines)[static_cast<std::size_t>(i)];
        QWidget* shown = column->itemAt(i)->widget();
        auto* symbol = shown->findChild<QLabel*>(QStringLiteral("symbol"));
        auto* text = shown->findChild<QLabel*>(QStringLiteral("text"));
        if (symbol->property("symbol").toString() != QLatin1String(line.symbol) ||
            symbol->property("tone").toInt() != static_cast<int>(line.tone)) {
            setSymbol(symbol, line.symbol, line.tone);
        }
        if (text->text() != line.text) text->setText(line.text);
    }
    addPreviewLines(box, column, std::move(lines), std::move(current));
}

QWidget* preview(CrawlSettingsEditor& editor) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("Vorschau"));
    box->setProperty("pending", false);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto computedFor = std::make_shared<std::optional<PreviewInputs>>();
    auto run = std::make_shared<PreviewRun>();
    editor.onRefresh(box, [&editor, box, column, computedFor, run] {
        // From scratch whenever rules or samples changed: one engine over the rules with a
        // pattern, one dry run over the lines. Edits of other settings leave it as it is.
        PreviewInputs inputs{editor.settings().rewriteRules, editor.settings().rewriteDryRunSamples};
        if (*computedFor == inputs) return;
        *computedFor = std::move(inputs);
        run->stop.request_stop();
        run->stop = std::stop_source();
        const std::uint64_t generation = ++run->generation;
        box->setProperty("pending", true);
        const QPointer<QWidget> target(box);
        (void)QtConcurrent::run([settings = editor.settings(), stop = run->stop.get_token(), target, column, run,
                                 generation] {
            const std::size_t lines = CrawlSettings::lines(settings.rewriteDryRunSamples).size();
            auto entries = std::make_shared<std::vector<URLRewriteEngine::DryRunEntry>>(
                rewritePreview(settings, stop, std::chrono::steady_clock::now() + rewritePreviewTimeLimit));
            if (stop.stop_requested()) return;
            QMetaObject::invokeMethod(
                qApp,
                [target, column, run, generation, entries, lines] {
                    if (!target || generation != run->generation) return;
                    showPreview(target, column, *entries, lines - entries->size(),
                                [run, generation] { return generation == run->generation; });
                },
                Qt::QueuedConnection);
        });
    });
    return box;
}

}  // namespace

std::vector<URLRewriteEngine::DryRunEntry> rewritePreview(const CrawlSettings& settings, std::stop_token stop,
                                                          std::optional<std::chrono::steady_clock::time_point> deadline) {
    // Rules with an empty pattern are left out; a pattern that does not compile stays as a
    // rule that breaks every sample reaching it.
    const URLRewriteEngine engine(settings.urlRewriteRules());
    return engine.dryRun(CrawlSettings::lines(settings.rewriteDryRunSamples), std::move(stop), deadline);
}

QWidget* buildRewriteTab(CrawlSettingsEditor& editor) {
    QFormLayout* form = nullptr;
    QWidget* page = formPage(form);

    // ---- Regeln ----
    addSection(form, QStringLiteral("Regeln"));
    form->addRow(captionLabel(QStringLiteral(
        "Suchmuster und Ersetzung laufen der Reihe nach auf jeder aufgelösten URL — der Standardfall beim Relaunch ist "
        "ein Staging-Host, der im Ergebnis wie der Live-Host aussehen soll.")));
    QWidget* rules = editor.ruleRows(&CrawlSettings::rewriteRules,
                                     [&editor](const std::string& id) { return ruleRow(editor, id); });
    rules->setObjectName(QStringLiteral("Regeln"));
    form->addRow(rules);
    QPushButton* add = addButton(QStringLiteral("Regel hinzufügen"));
    QObject::connect(add, &QPushButton::clicked, add, [&editor] {
        editor.write([](CrawlSettings& s) { s.rewriteRules.push_back(CrawlSettings::RewriteRule{newRuleID(), "", ""}); });
    });
    form->addRow(add);

    // ---- Trockenlauf ----
    addSection(form, QStringLiteral("Trockenlauf"));
    form->addRow(captionLabel(QStringLiteral(
        "Beispiel-URLs, eine je Zeile. Ohne diese Vorschau fällt ein falsches Suchmuster erst mitten im Crawl auf.")));
    SettingsLinesEdit* samples = editor.textEditor(editor.binding(&CrawlSettings::rewriteDryRunSamples), 70);
    samples->setObjectName(QStringLiteral("Beispiel-URLs"));
    form->addRow(samples);
    form->addRow(preview(editor));
    return page;
}

}  // namespace pelmora
