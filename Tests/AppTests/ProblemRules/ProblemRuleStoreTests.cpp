// The window's problem-rule overrides: effective thresholds, persisting the JSON map, keys of
// unknown rules kept, and an unreadable stored value set aside.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <Common/Preferences.h>
#include <ProblemRules/ProblemRuleStore.h>
#include "SettingsTestSupport.h"

namespace pelmora {
namespace {

// Covers how a window's overrides take precedence over the catalogue's defaults and how they
// survive storage. setSettings replaces the overrides, persist writes them out as JSON, and a new
// ProblemRuleStore reads them back when it is constructed. Stored preferences outlive the objects,
// so each test starts with them cleared.
class ProblemRuleStoreTest : public ::testing::Test {
protected:
    void SetUp() override { testing::clearPreferences(); }
    // Overrides persisted here (a disabled "slow" rule) would change what later tests of the
    // same process see.
    void TearDown() override { testing::clearPreferences(); }
};

TEST_F(ProblemRuleStoreTest, ThresholdFallsBackToTheCatalogueThenZero) {
    ProblemRuleStore rules;
    const ProblemRule& slow = *ProblemRule::rule("slow");
    const ProblemRule& errors = *ProblemRule::rule("4xx");
    EXPECT_EQ(rules.threshold(slow), 300);
    EXPECT_EQ(rules.threshold(errors), 0);
    // An override may leave the threshold open; the catalogue's 300 then still applies.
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
        ProblemRuleStore rules;
        rules.setSettings(overrides);
        rules.persist();
        // The spy is attached after the first setSettings, so it counts only the second call with
        // an equal map.
        QSignalSpy spy(&rules, &ProblemRuleStore::settingsChanged);
        rules.setSettings(overrides);
        EXPECT_EQ(spy.count(), 0);
    }
    // Severities are stored as numbers, critical as 0 and notice as 2, and an unset threshold is
    // left out of the JSON.
    EXPECT_EQ(testing::preferences().value(Preferences::problemRuleSettingsKey).toByteArray().toStdString(),
              R"({"slow":{"enabled":false,"severity":0,"threshold":50},"vonEinerSpaeterenVersion":{"enabled":true,"severity":2}})");
    ProblemRuleStore reopened;
    EXPECT_EQ(reopened.settings(), overrides);
    EXPECT_FALSE(reopened.lastMessage().has_value());
}

TEST_F(ProblemRuleStoreTest, UnreadableStoredValueIsSetAside) {
    {
        auto settings = testing::preferences();
        // Severity 3 does not exist, and this one bad field makes the whole value unreadable.
        settings.setValue(Preferences::problemRuleSettingsKey, QByteArray(R"({"slow":{"enabled":true,"severity":3}})"));
        // Writes the value out before the store below reads it.
        settings.sync();
    }
    ProblemRuleStore rules;
    EXPECT_TRUE(rules.settings().empty());
    ASSERT_TRUE(rules.lastMessage().has_value());
    EXPECT_TRUE(rules.lastMessage()->contains(QStringLiteral("(ProblemRuleSettings.v1.unreadable-")));
    // The old value is kept under a key of its own.
    EXPECT_EQ(testing::keysStartingWith(Preferences::problemRuleSettingsKey + QStringLiteral(".unreadable-")).size(), 1);
}

}  // namespace
}  // namespace pelmora
