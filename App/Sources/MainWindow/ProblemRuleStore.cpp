/*
 * Keeps the user's overrides of the problem rules in memory and in the preferences. The
 * constructor loads them, and moves a value it cannot read to another key with a message for the
 * user. setSettings changes the values in memory and signals it, threshold answers from them, and
 * persist writes them back as JSON.
 */
#include "MainWindow/ProblemRuleStore.h"

#include <nlohmann/json.hpp>

#include "MainWindow/JSONWriter.h"

namespace pelmora {

ProblemRuleStore::ProblemRuleStore(QObject* parent) : QObject(parent) {
    // A missing key just leaves the overrides empty; only a key that holds something unreadable is
    // set aside.
    if (!preferences_.contains(Preferences::problemRuleSettingsKey)) {
        return;
    }
    bool readable = false;
    if (const auto stored = preferences_.bytes(Preferences::problemRuleSettingsKey)) {
        try {
            settings_ = problemRuleSettingsFromJSON(
                nlohmann::json::parse(std::string_view(stored->constData(), static_cast<std::size_t>(stored->size()))),
                "");
            readable = true;
        } catch (const std::exception&) {
            settings_.clear();
        }
    }
    // Still false for a value that is no byte array, as well as for one whose JSON failed to parse
    // or decode.
    if (!readable) {
        const QString aside = preferences_.setAside(Preferences::problemRuleSettingsKey);
        lastMessage_ = QStringLiteral("Gespeicherte Regel-Einstellungen waren nicht lesbar und wurden beiseitegelegt (") +
                       aside + QStringLiteral(").");
    }
}

void ProblemRuleStore::setSettings(const ProblemRuleSettings& settings) {
    if (settings == settings_) {
        return;
    }
    settings_ = settings;
    emit settingsChanged();
}

std::int64_t ProblemRuleStore::threshold(const ProblemRule& rule) const {
    const auto found = settings_.find(rule.id);
    // An override without a threshold falls through to the rule's default, and to 0 when the rule
    // has none.
    if (found != settings_.end() && found->second.threshold) {
        return *found->second.threshold;
    }
    return rule.defaultThreshold.value_or(0);
}

void ProblemRuleStore::persist() {
    JSONWriter w(JSONWriter::Style::compact);
    writeProblemRuleSettings(w, settings_);
    const std::string bytes = w.take();
    preferences_.setBytes(Preferences::problemRuleSettingsKey, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace pelmora
