#include <ProblemRules/ProblemRuleStore.h>

#include <nlohmann/json.hpp>

#include <Common/JSONFields.h>
#include <Common/JSONWriter.h>

namespace pelmora {

ProblemRuleStore::ProblemRuleStore(QObject* parent) : QObject(parent) {
    auto decode = [](std::string_view bytes) { return problemRuleSettingsFromJSON(parseUserJSON(bytes), ""); };
    if (auto stored = preferences_.decodeOrSetAside(Preferences::problemRuleSettingsKey, decode,
                                                    QStringLiteral("Regel-Einstellungen"), lastMessage_)) {
        settings_ = std::move(*stored);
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
