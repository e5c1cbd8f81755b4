// The editing helpers every tab of the crawl settings sheet goes through: bindings into the
// window's current CrawlSettings, rule bindings by id, the password bindings over the secret
// store, and the composite editors (lines, patterns, limit rows) built on them.
//
// Writing: every setter copies the current settings, changes one value, assigns the copy to
// the settings store and persists, unconditionally, also when nothing changed. No batching,
// no undo: one keystroke is one write.
//
// Redrawing: each bound widget registers a refresher with an owner object. Whenever the settings
// change (an edit anywhere, a profile, an import, a reset) every refresher whose owner is alive
// re-reads its binding under a QSignalBlocker; none of them writes. Rows of rule lists are
// rebuilt only when the list of ids changes, so a field keeps its cursor while the user types.
//
// Passwords: a field shows what was typed into it during this presentation; until then the
// password stored under its current account, read when the sheet opens and whenever that
// account changes. Typing stores under the account current at that moment. Nothing of a
// password reaches the settings.
//
// GUI thread only; the secret store calls are synchronous.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <Common/Binding.h>
#include <CrawlSettings/CrawlSettings.h>

class QCheckBox;
class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace pelmora {

class CrawlSettingsHost;
class CrawlSettingsStore;
class SettingsLinesEdit;
class SettingsStepper;

class CrawlSettingsEditor : public QObject {
    Q_OBJECT

public:
    explicit CrawlSettingsEditor(CrawlSettingsHost& host, QObject* parent = nullptr);

    CrawlSettingsHost& host() const noexcept { return host_; }
    const CrawlSettings& settings() const;

    // Copy, change, assign, persist.
    void write(const std::function<void(CrawlSettings&)>& change);

    // ---- Bindings ----------------------------------------------------------------------------
    // A field by member pointer, or by an accessor `T& (CrawlSettings&)` for nested fields.
    template <class T>
    Binding<T> binding(T CrawlSettings::*field) {
        return bindField<T>([field](auto& s) -> auto& { return s.*field; });
    }
    template <class T, class Access>
    Binding<T> bindField(Access access) {
        return Binding<T>{[this, access] { return static_cast<T>(access(settings())); },
                          [this, access](T value) { write([&](CrawlSettings& s) { access(s) = std::move(value); }); }};
    }

    // A list as lines joined by line feeds; writing splits with CrawlSettings::lines.
    Binding<QString> linesBinding(std::vector<std::string> CrawlSettings::*field);

    // A field of the first rule with the id; a missing id reads the field of a new rule and
    // writes nothing (but still persists).
    template <class Rule, class T>
    Binding<T> ruleBinding(std::vector<Rule> CrawlSettings::*list, std::string id, T Rule::*field) {
        return Binding<T>{[this, list, id, field] {
                              const auto& rules = settings().*list;
                              const auto found = std::find_if(rules.begin(), rules.end(),
                                                              [&](const Rule& r) { return r.id == id; });
                              return found == rules.end() ? Rule{}.*field : (*found).*field;
                          },
                          [this, list, id, field](T value) {
                              write([&](CrawlSettings& s) {
                                  auto& rules = s.*list;
                                  const auto found = std::find_if(rules.begin(), rules.end(),
                                                                  [&](const Rule& r) { return r.id == id; });
                                  if (found != rules.end()) (*found).*field = std::move(value);
                              });
                          }};
    }
    template <class T>
    Binding<T> rewriteBinding(std::string id, T CrawlSettings::RewriteRule::*field) {
        return ruleBinding(&CrawlSettings::rewriteRules, std::move(id), field);
    }
    template <class T>
    Binding<T> searchBinding(std::string id, T CrawlSettings::SearchRule::*field) {
        return ruleBinding(&CrawlSettings::searchRules, std::move(id), field);
    }
    template <class T>
    Binding<T> extractionBinding(std::string id, T CrawlSettings::ExtractionRule::*field) {
        return ruleBinding(&CrawlSettings::extractionRules, std::move(id), field);
    }
    template <class T>
    Binding<T> snippetBinding(std::string id, T CrawlSettings::SnippetRule::*field) {
        return ruleBinding(&CrawlSettings::snippetRules, std::move(id), field);
    }
    template <class T>
    Binding<T> segmentBinding(std::string id, T CrawlSettings::SegmentRule::*field) {
        return ruleBinding(&CrawlSettings::segments, std::move(id), field);
    }
    template <class T>
    Binding<T> pathLimitBinding(std::string id, T CrawlSettings::PathLimit::*field) {
        return ruleBinding(&CrawlSettings::pathLimits, std::move(id), field);
    }

    // Removes every rule with the id; the others keep their order.
    template <class Rule>
    void removeRule(std::vector<Rule> CrawlSettings::*list, const std::string& id) {
        write([&](CrawlSettings& s) { std::erase_if(s.*list, [&](const Rule& r) { return r.id == id; }); });
    }

    Binding<std::string> passwordBinding();
    Binding<std::string> httpPasswordBinding();
    Binding<std::string> certPasswordBinding();

    // The host of the window's start address as a crawl start completes it (a text without a
    // scheme gets https), so sheet and crawl build the same accounts; empty when it does not
    // normalise.
    std::string startHost() const;
    std::string formLoginAccount() const;
    std::string httpAuthAccount() const;
    std::string certificateAccount() const;

    // A new presentation: nothing typed yet; every field re-reads its stored value.
    void beginPresentation();

    // ---- Refreshing --------------------------------------------------------------------------
    // Runs `refresh` now and at every change of the settings while `owner` lives.
    void onRefresh(QObject* owner, std::function<void()> refresh);
    // Drops the refreshers of `owner` and of everything inside it.
    void forget(QObject* owner);
    void refresh();

    // ---- Views -------------------------------------------------------------------------------
    QCheckBox* toggle(const QString& text, Binding<bool> value);
    QLineEdit* textField(Binding<std::string> value, const QString& placeholder);
    // Password echo; `value` is one of the three password bindings.
    QLineEdit* passwordField(Binding<std::string> value, std::function<std::string()> account,
                             const QString& placeholder);
    SettingsStepper* stepper(const QString& label, Binding<std::int64_t> value, std::int64_t minimum,
                             std::int64_t maximum, std::int64_t step,
                             std::function<QString(std::int64_t)> format = nullptr);
    QWidget* numberField(Binding<std::int64_t> value, int width);
    // A multi-line editor of one text, stored exactly as typed (monospaced, fixed height).
    SettingsLinesEdit* textEditor(Binding<std::string> value, int height);
    QWidget* lineEditor(const QString& label, std::vector<std::string> CrawlSettings::*field, const QString& hint);
    QWidget* patternEditor(const QString& label, std::vector<std::string> CrawlSettings::*field);
    QWidget* limitField(const QString& label, std::optional<std::int64_t> CrawlSettings::*field,
                        std::int64_t suggested);

    // Rows of a rule list, in list order, rebuilt when the sequence of ids changes.
    template <class Rule>
    QWidget* ruleRows(std::vector<Rule> CrawlSettings::*list, std::function<QWidget*(const std::string& id)> makeRow) {
        return ruleRowsOf([this, list] {
            std::vector<std::string> ids;
            for (const Rule& r : settings().*list) ids.push_back(r.id);
            return ids;
        }, std::move(makeRow));
    }
    QWidget* ruleRowsOf(std::function<std::vector<std::string>()> ids,
                        std::function<QWidget*(const std::string& id)> makeRow);

private:
    struct Refresher {
        QPointer<QObject> owner;
        std::function<void()> run;
    };
    Binding<std::string> secretBinding(std::optional<std::string>& typed, std::function<std::string()> account);

    CrawlSettingsHost& host_;
    CrawlSettingsStore& store_;
    std::vector<Refresher> refreshers_;
    int refreshDepth_ = 0;
    std::optional<std::string> typedPassword_, typedHTTPPassword_, typedCertPassword_;
    // Bumped by beginPresentation, so password fields re-read their accounts.
    int presentation_ = 0;
};

}  // namespace pelmora
