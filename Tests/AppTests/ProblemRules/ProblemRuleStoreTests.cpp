// The window's problem-rule overrides: effective values, the setters' whole entries, persisting
// the JSON map, keys of unknown rules kept, an unreadable stored value set aside, and export
// and import through scripted dialogs into real files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include <Common/Preferences.h>
#include <ProblemRules/ProblemRuleStore.h>
#include "SettingsTestSupport.h"

namespace pelmora {
namespace {

using Severity = ProblemRule::Severity;
using testing::ScriptedDialogs;

class ProblemRuleStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::clearPreferences();
        ASSERT_TRUE(folder.isValid());
    }
    // Later tests in this process build stores (and windows) that read the stored overrides.
    void TearDown() override { testing::clearPreferences(); }

    QString path(const QString& name) const { return folder.filePath(name); }
    static std::optional<std::string> stored() {
        const QVariant value = testing::preferences().value(Preferences::problemRuleSettingsKey);
        if (!value.isValid()) return std::nullopt;
        return value.toByteArray().toStdString();
    }
    static void store(const QByteArray& bytes) {
        auto settings = testing::preferences();
        settings.setValue(Preferences::problemRuleSettingsKey, bytes);
        settings.sync();
    }
    // Exports through the save dialog into `name` and returns the file's bytes.
    std::string exported(ProblemRuleStore& rules, const QString& name) {
        dialogs.answers.push_back(path(name));
        rules.exportToFile();
        return testing::readFile(path(name));
    }
    void importFile(ProblemRuleStore& rules, const QString& name, const std::string& bytes) {
        testing::writeFile(path(name), bytes);
        dialogs.answers.push_back(path(name));
        rules.importFromFile();
    }

    ScriptedDialogs dialogs;
    QTemporaryDir folder;
};

const ProblemRule& rule(const char* id) { return *ProblemRule::rule(id); }

TEST_F(ProblemRuleStoreTest, ThresholdFallsBackToTheCatalogueThenZero) {
    ProblemRuleStore rules(dialogs);
    const ProblemRule& slow = *ProblemRule::rule("slow");
    const ProblemRule& errors = *ProblemRule::rule("4xx");
    EXPECT_EQ(rules.threshold(slow), 300);
    EXPECT_EQ(rules.threshold(errors), 0);
    rules.setSettings({{"slow", {true, ProblemRule::Severity::warning, std::nullopt}}});
    EXPECT_EQ(rules.threshold(slow), 300);
    rules.setSettings({{"slow", {true, ProblemRule::Severity::warning, 1200}}, {"4xx", {false, ProblemRule::Severity::notice, 7}}});
    EXPECT_EQ(rules.threshold(slow), 1200);
    EXPECT_EQ(rules.threshold(errors), 7);
}

TEST_F(ProblemRuleStoreTest, PersistedMapReloadsWithUnknownKeysAndEqualMapsAreSilent) {
    const ProblemRuleSettings overrides = {{"slow", {false, ProblemRule::Severity::critical, 50}},
                                           {"vonEinerSpaeterenVersion", {true, ProblemRule::Severity::notice, {}}}};
    {
        ProblemRuleStore rules(dialogs);
        rules.setSettings(overrides);
        rules.persist();
        QSignalSpy spy(&rules, &ProblemRuleStore::settingsChanged);
        rules.setSettings(overrides);
        EXPECT_EQ(spy.count(), 0);
    }
    EXPECT_EQ(testing::preferences().value(Preferences::problemRuleSettingsKey).toByteArray().toStdString(),
              R"({"slow":{"enabled":false,"severity":0,"threshold":50},"vonEinerSpaeterenVersion":{"enabled":true,"severity":2}})");
    ProblemRuleStore reopened(dialogs);
    EXPECT_EQ(reopened.settings(), overrides);
    EXPECT_FALSE(reopened.lastMessage().has_value());
}

TEST_F(ProblemRuleStoreTest, UnreadableStoredValueIsSetAside) {
    {
        auto settings = testing::preferences();
        settings.setValue(Preferences::problemRuleSettingsKey, QByteArray(R"({"slow":{"enabled":true,"severity":3}})"));
        settings.sync();
    }
    ProblemRuleStore rules(dialogs);
    EXPECT_TRUE(rules.settings().empty());
    ASSERT_TRUE(rules.lastMessage().has_value());
    EXPECT_TRUE(rules.lastMessage()->contains(QStringLiteral("(ProblemRuleSettings.v1.unreadable-")));
    EXPECT_EQ(testing::keysStartingWith(Preferences::problemRuleSettingsKey + QStringLiteral(".unreadable-")).size(), 1);
}

TEST_F(ProblemRuleStoreTest, EmptyConfigFolderFollowsTheCatalogue) {
    ProblemRuleStore rules(dialogs);
    EXPECT_TRUE(rules.settings().empty());
    const std::map<std::string, std::int64_t> thresholds = {
        {"titleTooLong", 600}, {"slow", 300}, {"lowTextRatio", 10}, {"highCarbon", 1000}};
    for (const ProblemRule& each : ProblemRule::all()) {
        const auto expected = thresholds.contains(each.id) ? thresholds.at(each.id) : 0;
        EXPECT_EQ(rules.threshold(each), expected) << each.id;
        EXPECT_EQ(effectiveRule(each, rules.settings()), (EffectiveRule{true, each.defaultSeverity, expected})) << each.id;
    }
}

TEST_F(ProblemRuleStoreTest, SwitchedOffAndOnAgainKeepsAWholeEntryThatIsExported) {
    ProblemRuleStore rules(dialogs);
    rules.setEnabled(false, rule("slow"));
    EXPECT_EQ(stored(), R"({"slow":{"enabled":false,"severity":2,"threshold":300}})");
    rules.setEnabled(true, rule("slow"));
    const std::string bytes = exported(rules, QStringLiteral("problemregeln.json"));
    EXPECT_EQ(nlohmann::json::parse(bytes),
              nlohmann::json::parse(R"({"settings": {"slow": {"enabled": true, "severity": 2, "threshold": 300}}, "version": 1})"));
    EXPECT_LT(bytes.find("\"settings\""), bytes.find("\"version\""));
    EXPECT_NE(bytes.find('\n'), std::string::npos) << "pretty-printed";
    EXPECT_EQ(std::system(("python3 -m json.tool " + path(QStringLiteral("problemregeln.json")).toStdString() +
                           " > /dev/null").c_str()),
              0);
    EXPECT_EQ(rules.lastMessage(), QStringLiteral("Konfiguration gespeichert: problemregeln.json."));
    ASSERT_EQ(dialogs.asked.size(), 1U);
    EXPECT_EQ(dialogs.asked[0].kind, QStringLiteral("save"));
    EXPECT_EQ(dialogs.asked[0].title, QStringLiteral("Regel-Konfiguration exportieren"));
    EXPECT_EQ(dialogs.asked[0].proposedName, QStringLiteral("problemregeln.json"));
    EXPECT_EQ(dialogs.asked[0].filters, FileDialogs::jsonOnly());
}

TEST_F(ProblemRuleStoreTest, SettersWriteWholeEntriesPersistAndSignalOnlyRealChanges) {
    ProblemRuleStore rules(dialogs);
    QSignalSpy changed(&rules, &ProblemRuleStore::settingsChanged);
    QSignalSpy message(&rules, &ProblemRuleStore::lastMessageChanged);

    rules.setThreshold(-5, rule("4xx"));  // no range check; a rule without a default threshold
    rules.setSeverity(Severity::critical, rule("titleTooLong"));
    rules.setEnabled(true, rule("orphan"));  // the catalogue's value, still an entry
    const ProblemRuleSettings expected = {{"4xx", {true, Severity::critical, -5}},
                                          {"titleTooLong", {true, Severity::critical, 600}},
                                          {"orphan", {true, Severity::warning, std::nullopt}}};
    EXPECT_EQ(rules.settings(), expected);
    EXPECT_EQ(changed.count(), 3);
    rules.setSeverity(Severity::critical, rule("titleTooLong"));
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(rules.threshold(rule("4xx")), -5);

    // Reset of a rule without an entry: nothing changes, but the value is stored.
    testing::clearPreferences();
    rules.resetToDefault(rule("slow"));
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(stored(), R"({"4xx":{"enabled":true,"severity":0,"threshold":-5},"orphan":{"enabled":true,"severity":1},"titleTooLong":{"enabled":true,"severity":0,"threshold":600}})");
    rules.resetToDefault(rule("orphan"));
    EXPECT_EQ(changed.count(), 4);
    EXPECT_FALSE(rules.settings().contains("orphan"));
    EXPECT_EQ(message.count(), 0);

    rules.resetAllToDefaults();
    EXPECT_TRUE(rules.settings().empty());
    EXPECT_EQ(stored(), "{}");
    EXPECT_EQ(rules.lastMessage(), QStringLiteral("Alle Regeln auf Vorgaben zurückgesetzt."));
    rules.resetAllToDefaults();
    EXPECT_EQ(changed.count(), 5);
    EXPECT_EQ(message.count(), 1);
    rules.setLastMessage(std::nullopt);
    rules.setLastMessage(std::nullopt);
    EXPECT_EQ(message.count(), 2);
}

TEST_F(ProblemRuleStoreTest, LegacyRuleWithNullThresholdSurvivesLoadPersistExportAndImport) {
    store(R"({"legacyRule":{"enabled":false,"severity":1,"threshold":null,"note":"alt"}})");
    const ProblemRuleSettings legacy = {{"legacyRule", {false, Severity::warning, std::nullopt}}};
    ProblemRuleStore rules(dialogs);
    EXPECT_EQ(rules.settings(), legacy);
    rules.persist();
    EXPECT_EQ(stored(), R"({"legacyRule":{"enabled":false,"severity":1}})");
    const std::string bytes = exported(rules, QStringLiteral("alt.json"));
    EXPECT_EQ(bytes.find("threshold"), std::string::npos);
    rules.setSettings({});
    dialogs.answers.push_back(path(QStringLiteral("alt.json")));
    rules.importFromFile();
    EXPECT_EQ(rules.settings(), legacy);
    EXPECT_EQ(stored(), R"({"legacyRule":{"enabled":false,"severity":1}})");
    // It never takes effect: every rule of the catalogue is as the catalogue says.
    for (const ProblemRule& each : ProblemRule::all()) {
        EXPECT_TRUE(effectiveRule(each, rules.settings()).enabled) << each.id;
    }
}

TEST_F(ProblemRuleStoreTest, ImportedFilesReplaceTheMapOrChangeNothing) {
    struct Case {
        const char* name;
        std::string file;
        std::optional<ProblemRuleSettings> loaded;  // nothing: the import fails
    };
    const ProblemRuleSettings before = {{"slow", {false, Severity::critical, 50}}, {"4xx", {true, Severity::notice, {}}}};
    const std::vector<Case> cases = {
        {"any version", R"({"settings": {}, "version": 7})", ProblemRuleSettings{}},
        {"one rule drops the others", R"({"settings": {"3xx": {"enabled": true, "severity": 0}}, "version": 1})",
         ProblemRuleSettings{{"3xx", {true, Severity::critical, std::nullopt}}}},
        {"whole-number severity", R"({"settings": {"3xx": {"enabled": true, "severity": 1.0}}, "version": 1})",
         ProblemRuleSettings{{"3xx", {true, Severity::warning, std::nullopt}}}},
        {"no version", R"({"settings": {}})", std::nullopt},
        {"no settings", R"({"version": 1})", std::nullopt},
        {"settings not an object", R"({"settings": [], "version": 1})", std::nullopt},
        {"fractional severity", R"({"settings": {"3xx": {"enabled": true, "severity": 1.5}}, "version": 1})", std::nullopt},
        {"severity 3", R"({"settings": {"3xx": {"enabled": true, "severity": 3}}, "version": 1})", std::nullopt},
        {"severity as text", R"({"settings": {"3xx": {"enabled": true, "severity": "1"}}, "version": 1})", std::nullopt},
        {"missing enabled", R"({"settings": {"3xx": {"severity": 1}}, "version": 1})", std::nullopt},
        {"not JSON", "{\"settings\": ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::clearPreferences();
        ProblemRuleStore rules(dialogs);
        rules.setSettings(before);
        rules.persist();
        const std::optional<std::string> storedBefore = stored();
        importFile(rules, QStringLiteral("regeln.json"), c.file);
        ASSERT_TRUE(rules.lastMessage().has_value());
        if (c.loaded) {
            EXPECT_EQ(rules.settings(), *c.loaded);
            EXPECT_EQ(*rules.lastMessage(), QStringLiteral("Konfiguration geladen: regeln.json."));
            ProblemRuleStore reopened(dialogs);
            EXPECT_EQ(reopened.settings(), *c.loaded);
        } else {
            EXPECT_EQ(rules.settings(), before);
            EXPECT_EQ(stored(), storedBefore);
            EXPECT_TRUE(rules.lastMessage()->startsWith(QStringLiteral("Laden fehlgeschlagen: "))) << rules.lastMessage()->toStdString();
            EXPECT_GT(rules.lastMessage()->size(), QStringLiteral("Laden fehlgeschlagen: ").size());
        }
    }
    ASSERT_FALSE(dialogs.asked.empty());
    EXPECT_EQ(dialogs.asked.back().kind, QStringLiteral("open"));
    EXPECT_EQ(dialogs.asked.back().title, QStringLiteral("Regel-Konfiguration laden"));
    EXPECT_EQ(dialogs.asked.back().filters, FileDialogs::jsonOnly());
}

TEST_F(ProblemRuleStoreTest, FailuresAndCancelledDialogsReportTheirWay) {
    ProblemRuleStore rules(dialogs);
    rules.setEnabled(false, rule("slow"));

    // Cancelled: nothing written, the message stays.
    rules.setLastMessage(QStringLiteral("vorher"));
    dialogs.answers.push_back(std::nullopt);
    rules.exportToFile();
    dialogs.answers.push_back(std::nullopt);
    rules.importFromFile();
    EXPECT_EQ(rules.lastMessage(), QStringLiteral("vorher"));
    EXPECT_TRUE(QDir(folder.path()).isEmpty());

    dialogs.answers.push_back(path(QStringLiteral("fehlt/problemregeln.json")));
    rules.exportToFile();
    ASSERT_TRUE(rules.lastMessage().has_value());
    EXPECT_TRUE(rules.lastMessage()->startsWith(QStringLiteral("Speichern fehlgeschlagen: ")));
    EXPECT_FALSE(rules.lastMessage()->endsWith(QStringLiteral(".")));

    dialogs.answers.push_back(path(QStringLiteral("gibt-es-nicht.json")));
    rules.importFromFile();
    EXPECT_TRUE(rules.lastMessage()->startsWith(QStringLiteral("Laden fehlgeschlagen: ")));
    EXPECT_EQ(rules.settings().size(), 1U);

    // No overrides: an empty settings object.
    rules.resetAllToDefaults();
    EXPECT_EQ(nlohmann::json::parse(exported(rules, QStringLiteral("leer.json"))),
              nlohmann::json::parse(R"({"settings": {}, "version": 1})"));
}

}  // namespace
}  // namespace pelmora
