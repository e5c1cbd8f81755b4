// Crawl profiles: the override record's JSON, the profile store's operations and messages,
// persisting both keys, export and import with merging by id, and keeping an unreadable stored
// list aside.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <CrawlSettings/CrawlProfileStore.h>
#include <Common/JSONFields.h>
#include <Common/JSONWriter.h>
#include <Common/Preferences.h>
#include "SettingsTestSupport.h"

namespace pelmora {
namespace {

using nlohmann::json;
using testing::ScriptedDialogs;

// ---- The override record --------------------------------------------------------------------------

TEST(ProblemRuleSetting, JSONTable) {
    // The severity is written as its number, with critical 0, warning 1 and notice 2. The whole
    // text is compared, so the order of the members is fixed as well.
    const ProblemRuleSetting withThreshold{false, ProblemRule::Severity::notice, 600};
    JSONWriter w(JSONWriter::Style::compact);
    withThreshold.write(w);
    EXPECT_EQ(w.text(), R"({"enabled":false,"severity":2,"threshold":600})");
    JSONWriter plain(JSONWriter::Style::compact);
    // Without a threshold the member is left out, not written as null. Reading accepts both forms,
    // as the first two rows of the table show.
    ProblemRuleSetting{true, ProblemRule::Severity::critical, std::nullopt}.write(plain);
    EXPECT_EQ(plain.text(), R"({"enabled":true,"severity":0})");

    // A row without an expected value must throw. Reading is strict about required members, types
    // and ranges but passes over unknown members; a threshold of 1.5 is refused rather than cut to
    // 1.
    const struct {
        const char* name;
        const char* text;
        std::optional<ProblemRuleSetting> expected;
    } cases[] = {
        {"threshold absent", R"({"enabled":true,"severity":1})", ProblemRuleSetting{true, ProblemRule::Severity::warning, {}}},
        {"threshold null", R"({"enabled":true,"severity":1,"threshold":null})",
         ProblemRuleSetting{true, ProblemRule::Severity::warning, {}}},
        {"unknown member ignored", R"({"enabled":false,"severity":0,"threshold":5,"x":1})",
         ProblemRuleSetting{false, ProblemRule::Severity::critical, 5}},
        {"severity 3", R"({"enabled":true,"severity":3})", std::nullopt},
        {"severity -1", R"({"enabled":true,"severity":-1})", std::nullopt},
        {"severity as text", R"({"enabled":true,"severity":"1"})", std::nullopt},
        {"enabled missing", R"({"severity":1})", std::nullopt},
        {"severity missing", R"({"enabled":true})", std::nullopt},
        {"threshold with a fraction", R"({"enabled":true,"severity":1,"threshold":1.5})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected) {
            EXPECT_EQ(ProblemRuleSetting::fromJSON(json::parse(c.text), "x"), *c.expected);
        } else {
            EXPECT_THROW(ProblemRuleSetting::fromJSON(json::parse(c.text), "x"), JSONDecodingError);
        }
    }
    // A number without a matching severity gives no value, rather than being cast to an enumerator
    // that does not exist.
    EXPECT_FALSE(ProblemRule::severity(3).has_value());
    EXPECT_EQ(ProblemRule::severity(2), ProblemRule::Severity::notice);
}

// ---- The store ------------------------------------------------------------------------------------

class CrawlProfileStoreTest : public ::testing::Test {
protected:
    // A store loads the saved profiles when it is constructed, so the preferences must be emptied
    // before the test body creates one. Otherwise it would begin with the profiles of an earlier
    // test.
    void SetUp() override {
        testing::clearPreferences();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(folder.isValid());
    }

    QString path(const QString& name) const { return folder.filePath(name); }
    // Reads the preferences and not the store, so a test sees what has really been saved.
    QVariant storedValue(const QString& key) const { return testing::preferences().value(key); }

    // The depth serves as a mark by which the tests tell otherwise equal settings apart.
    static CrawlSettings settingsWithDepth(std::int64_t depth) {
        CrawlSettings s;
        s.maxDepth = depth;
        return s;
    }

    // Holds the answers to file dialogs and records what was asked. A test sets the answers before
    // each call that opens a dialog; an empty answer stands for a cancelled one.
    ScriptedDialogs dialogs;
    QTemporaryDir folder;
    const ProblemRuleSettings overrides{{"titleTooLong", {true, ProblemRule::Severity::notice, 600}}};
};

TEST_F(CrawlProfileStoreTest, AddUpdateRemoveWithTheirMessages) {
    CrawlProfileStore profiles(dialogs);
    EXPECT_TRUE(profiles.profiles().empty());
    EXPECT_EQ(profiles.active(), nullptr);

    profiles.add("Shop", settingsWithDepth(3), overrides);
    // Kept as a copy, because the list changes before remove(first) uses the id.
    const std::string first = profiles.profiles()[0].id;
    EXPECT_EQ(profiles.lastMessage(), QStringLiteral("Profil „Shop“ angelegt."));
    profiles.add("Shop", settingsWithDepth(4), {});
    ASSERT_EQ(profiles.profiles().size(), 2U);
    // Names need not be unique. Two profiles called "Shop" differ by id, and the one added last
    // becomes the active one.
    EXPECT_NE(profiles.profiles()[1].id, first);
    EXPECT_EQ(profiles.activeID(), profiles.profiles()[1].id);

    profiles.updateActive(settingsWithDepth(5), overrides);
    EXPECT_EQ(profiles.profiles()[1].crawl.maxDepth, 5);
    EXPECT_EQ(profiles.profiles()[1].problemRules, overrides);
    EXPECT_EQ(profiles.lastMessage(), QStringLiteral("Profil „Shop“ aktualisiert."));

    // Removes the profile that is not active, so the active id must survive. The equal names also
    // make sure that removal goes by id.
    profiles.remove(first);
    EXPECT_EQ(profiles.profiles().size(), 1U);
    EXPECT_TRUE(profiles.activeID().has_value());
    EXPECT_EQ(profiles.lastMessage(), QStringLiteral("Profil „Shop“ gelöscht. Die Einstellungen bleiben unverändert."));

    // A marker text in place of the last message. The removal before left a message of its own, so
    // only a different text can show that an unknown id changes nothing.
    profiles.setLastMessage(QStringLiteral("vorher"));
    profiles.remove("00000000-0000-4000-8000-000000000000");
    EXPECT_EQ(profiles.lastMessage(), QStringLiteral("vorher"));

    // Removing the active profile leaves none active. updateActive then has no target and must
    // keep quiet, as the untouched marker shows.
    profiles.remove(profiles.profiles()[0].id);
    EXPECT_FALSE(profiles.activeID().has_value());
    profiles.setLastMessage(QStringLiteral("vorher"));
    profiles.updateActive(settingsWithDepth(9), {});
    EXPECT_EQ(profiles.lastMessage(), QStringLiteral("vorher"));
    // With no active profile the key is removed from the preferences, not saved as an empty text.
    EXPECT_FALSE(storedValue(Preferences::activeCrawlProfileKey).isValid());
}

TEST_F(CrawlProfileStoreTest, IsModifiedFollowsSettingsAndOverrides) {
    CrawlProfileStore profiles(dialogs);
    CrawlSettings crawl;
    crawl.segments = {{newRuleID(), "Shop", "/shop/"}};
    // Without an active profile there is nothing to differ from, so no settings count as modified.
    EXPECT_FALSE(profiles.isModified(crawl, overrides));
    profiles.add("P", crawl, overrides);
    EXPECT_FALSE(profiles.isModified(crawl, overrides));

    CrawlSettings changed = crawl;
    // The id of a segment counts in the comparison: the same name and pattern under a new id is a
    // change.
    changed.segments[0].id = newRuleID();
    EXPECT_TRUE(profiles.isModified(changed, overrides));
    changed.segments[0].id = crawl.segments[0].id;
    // Putting the old id back ends the modified state. The answer comes from comparing values, not
    // from a flag that an edit would set for good.
    EXPECT_FALSE(profiles.isModified(changed, overrides));

    ProblemRuleSettings otherOverrides = overrides;
    otherOverrides["titleTooLong"].threshold = 700;
    EXPECT_TRUE(profiles.isModified(crawl, otherOverrides));
    otherOverrides["titleTooLong"].threshold = 600;
    EXPECT_FALSE(profiles.isModified(crawl, otherOverrides));
}

TEST_F(CrawlProfileStoreTest, BothKeysPersistAndReloadInANewStore) {
    {
        // The inner block destroys this store before the next one is created, so the second can
        // know the profiles only from the preferences.
        CrawlProfileStore profiles(dialogs);
        profiles.add("A", settingsWithDepth(1), overrides);
        profiles.add("B", settingsWithDepth(2), {});
    }
    CrawlProfileStore reopened(dialogs);
    ASSERT_EQ(reopened.profiles().size(), 2U);
    EXPECT_EQ(reopened.profiles()[0].problemRules, overrides);
    ASSERT_NE(reopened.active(), nullptr);
    EXPECT_EQ(reopened.active()->name, "B");
    EXPECT_EQ(storedValue(Preferences::activeCrawlProfileKey).toString().toStdString(), reopened.profiles()[1].id);
    // Loading without trouble leaves no message; a text at this point would look like a problem
    // with the saved list.
    EXPECT_FALSE(reopened.lastMessage().has_value());

    auto settings = testing::preferences();
    // This id belongs to no saved profile. The store must drop it and keep both profiles, so that
    // activeID() does not name a profile that cannot be found.
    settings.setValue(Preferences::activeCrawlProfileKey, QStringLiteral("11111111-1111-4111-8111-111111111111"));
    settings.sync();
    CrawlProfileStore unknownActive(dialogs);
    EXPECT_EQ(unknownActive.profiles().size(), 2U);
    EXPECT_FALSE(unknownActive.activeID().has_value());
}

TEST_F(CrawlProfileStoreTest, SignalsOnlyOnRealChanges) {
    CrawlProfileStore profiles(dialogs);
    // Added before the spies exist, so their counts start at zero.
    profiles.add("A", {}, {});
    QSignalSpy listSpy(&profiles, &CrawlProfileStore::profilesChanged);
    QSignalSpy activeSpy(&profiles, &CrawlProfileStore::activeIDChanged);
    // Setting an equal list or the same id again must stay silent, so that listeners do not react
    // where nothing has changed.
    profiles.setProfiles(profiles.profiles());
    profiles.setActiveID(profiles.activeID());
    EXPECT_EQ(listSpy.count(), 0);
    EXPECT_EQ(activeSpy.count(), 0);
    profiles.setActiveID(std::nullopt);
    EXPECT_EQ(activeSpy.count(), 1);
}

TEST_F(CrawlProfileStoreTest, ExportWritesTheProfileFile) {
    CrawlProfileStore profiles(dialogs);
    // With no profiles the export ends before the file dialog, as the empty list of questions
    // shows.
    profiles.exportToFile();
    EXPECT_EQ(profiles.lastMessage(), QStringLiteral("Keine Profile zum Speichern."));
    EXPECT_TRUE(dialogs.asked.empty());

    profiles.add("A", settingsWithDepth(1), overrides);
    profiles.add("B", {}, {});
    profiles.add("C", {}, {});
    dialogs.answers = {path(QStringLiteral("crawl-profile.json"))};
    profiles.exportToFile();
    ASSERT_EQ(dialogs.asked.size(), 1U);
    EXPECT_EQ(dialogs.asked[0].title, QStringLiteral("Profile exportieren"));
    EXPECT_EQ(dialogs.asked[0].proposedName, QStringLiteral("crawl-profile.json"));
    EXPECT_EQ(profiles.lastMessage(), QStringLiteral("3 Profile gespeichert: crawl-profile.json."));
    const std::string text = testing::readFile(path(QStringLiteral("crawl-profile.json")));
    const json file = json::parse(text);
    EXPECT_EQ(file["version"], 1);
    EXPECT_EQ(file["profiles"].size(), 3U);
    // The order is checked on the text, because the parsed object sorts its keys and no longer
    // shows how they were written. profileFile below relies on the version coming last.
    EXPECT_LT(text.find("\"profiles\""), text.find("\"version\""));
    // Reading the written file back must give equal profiles, ids included, since importing merges
    // by them.
    EXPECT_EQ(CrawlProfile::profilesFromFile(text), profiles.profiles());

    // Treats the file just written as a folder. Opening such a path fails whatever rights the user
    // has, and the system's own error text ends up in the message.
    dialogs.answers = {path(QStringLiteral("crawl-profile.json/x.json"))};
    profiles.exportToFile();
    EXPECT_EQ(profiles.lastMessage(), QStringLiteral("Speichern fehlgeschlagen: Not a directory"));
}

// A profile file with the given profiles and version text.
std::string profileFile(const std::vector<CrawlProfile>& profiles, const std::string& version = "1") {
    std::string text = CrawlProfile::fileJSON(profiles);
    // Searches from the end, because the file's own version follows the profiles. Replacing text
    // rather than a parsed value lets callers put in anything, even a version in quotes. If the
    // spacing of the written JSON changes, nothing is found and replace throws.
    const auto at = text.rfind("\"version\" : 1");
    text.replace(at, std::string("\"version\" : 1").size(), "\"version\" : " + version);
    return text;
}

TEST_F(CrawlProfileStoreTest, ImportMergesByIdInPlaceAndKeepsTheActiveProfile) {
    CrawlProfileStore profiles(dialogs);
    profiles.add("Alt", settingsWithDepth(1), {});
    profiles.add("Aktiv", settingsWithDepth(2), {});
    const std::string activeBefore = *profiles.activeID();
    const CrawlSettings windowSettings = settingsWithDepth(77);

    // A copy keeps the id, so the import treats it as the same profile. The two fresh ones have
    // ids of their own and count as additions.
    CrawlProfile replacement = profiles.profiles()[0];
    replacement.name = "Neu geladen";
    replacement.crawl.maxDepth = 11;
    CrawlProfile fresh1;
    fresh1.name = "Eins";
    CrawlProfile fresh2;
    fresh2.name = "Zwei";
    // The replacement stands between the two new profiles, so its position in the file differs
    // from its position in the list. Version 7 shows that any number is not held against the file
    // being read: the import goes through as with 1.
    testing::writeFile(path(QStringLiteral("p.json")), profileFile({fresh1, replacement, fresh2}, "7"));
    dialogs.answers = {path(QStringLiteral("p.json"))};
    profiles.importFromFile(windowSettings);

    EXPECT_EQ(dialogs.asked.back().title, QStringLiteral("Profile laden"));
    EXPECT_EQ(profiles.lastMessage(), QStringLiteral("2 Profile hinzugefügt, 1 ersetzt."));
    ASSERT_EQ(profiles.profiles().size(), 4U);
    // The replaced profile stays at index 0 and the new ones follow at the end in the order of the
    // file. Profile 1, the active one, is not in the file and remains as it was.
    EXPECT_EQ(profiles.profiles()[0].name, "Neu geladen");
    EXPECT_EQ(profiles.profiles()[0].crawl.maxDepth, 11);
    EXPECT_EQ(profiles.profiles()[2].name, "Eins");
    EXPECT_EQ(profiles.profiles()[3].name, "Zwei");
    EXPECT_EQ(profiles.activeID(), activeBefore);

    // The import saves by itself; a new store finds the merged list without a call to persist().
    CrawlProfileStore reopened(dialogs);
    EXPECT_EQ(reopened.profiles(), profiles.profiles());
}

TEST_F(CrawlProfileStoreTest, SameNewIdTwiceIsOneAdditionAndOneReplacement) {
    CrawlProfileStore profiles(dialogs);
    CrawlProfile a;
    a.name = "erste";
    // Copying a also copies its id, so the file holds the same new id twice.
    CrawlProfile b = a;
    b.name = "zweite";
    testing::writeFile(path(QStringLiteral("p.json")), profileFile({a, b}));
    dialogs.answers = {path(QStringLiteral("p.json"))};
    profiles.importFromFile({});
    // Merging compares with the list as it grows: "erste" is added, then "zweite" finds it there
    // and replaces it. Checking only against the list from before the import would leave two
    // profiles with one id.
    EXPECT_EQ(profiles.lastMessage(), QStringLiteral("1 Profile hinzugefügt, 1 ersetzt."));
    ASSERT_EQ(profiles.profiles().size(), 1U);
    EXPECT_EQ(profiles.profiles()[0].name, "zweite");
}

TEST_F(CrawlProfileStoreTest, ImportFailuresChangeNothing) {
    CrawlProfileStore profiles(dialogs);
    profiles.add("Bleibt", {}, {});
    const auto before = profiles.profiles();
    CrawlProfile valid;
    std::string lacking = profileFile({valid});
    // 16 is the default depth as it appears in the file. The check after it stops the test if that
    // text ever changes, because erase would throw on a position that was not found.
    const auto at = lacking.find("\"maxDepth\" : 16,");
    ASSERT_NE(at, std::string::npos);
    lacking.erase(at, std::string("\"maxDepth\" : 16,").size());
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"version as text", profileFile({valid}, "\"1\"")},
        {"no version", R"({"profiles":[]})"},
        {"no profiles", R"({"version":1})"},
        {"settings lacking a required key", lacking},
        {"an array", "[]"},
        {"nesting 100,000 levels deep",
         "{\"version\":1,\"profiles\":" + std::string(100000, '[') + std::string(100000, ']') + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::writeFile(path(QStringLiteral("bad.json")), c.text);
        dialogs.answers = {path(QStringLiteral("bad.json"))};
        profiles.importFromFile({});
        ASSERT_TRUE(profiles.lastMessage().has_value());
        // Only the beginning is compared, since the rest of the message depends on the reason for
        // the failure.
        EXPECT_TRUE(profiles.lastMessage()->startsWith(QStringLiteral("Laden fehlgeschlagen: ")))
            << profiles.lastMessage()->toStdString();
        EXPECT_EQ(profiles.profiles(), before);
    }

    // An empty list of profiles is valid, unlike a missing one: the import succeeds and reports
    // zero for both numbers.
    testing::writeFile(path(QStringLiteral("leer.json")), R"({"version":2,"profiles":[]})");
    dialogs.answers = {path(QStringLiteral("leer.json"))};
    profiles.importFromFile({});
    EXPECT_EQ(profiles.lastMessage(), QStringLiteral("0 Profile hinzugefügt, 0 ersetzt."));

    profiles.setLastMessage(QStringLiteral("vorher"));
    // The dialog is cancelled. This is not a failure, so the marker message must stay.
    dialogs.answers = {std::nullopt};
    profiles.importFromFile({});
    EXPECT_EQ(profiles.lastMessage(), QStringLiteral("vorher"));
}

TEST_F(CrawlProfileStoreTest, ImportedProfilesNeverChooseWhereTheApplicationWrites) {
    CrawlProfileStore profiles(dialogs);
    CrawlSettings own;
    own.warcPath = "/home/u/profil.warc";
    profiles.add("Eigen", own, {});

    // Keeps the id of the existing profile and brings another archive path, while the fresh one
    // below brings a screenshot folder. Together they cover both ways a profile can come in.
    CrawlProfile replacing = profiles.profiles()[0];
    replacing.crawl.warcPath = "/home/u/.profile";
    CrawlProfile fresh;
    fresh.crawl.screenshotDirectory = "/etc";
    testing::writeFile(path(QStringLiteral("p.json")), profileFile({replacing, fresh}));
    CrawlSettings window;
    window.screenshotDirectory = "/home/u/bilder";
    dialogs.answers = {path(QStringLiteral("p.json"))};
    profiles.importFromFile(window);

    // A replaced profile keeps the location it had in the list, and a new one takes both locations
    // from the settings handed to importFromFile. There the archive path is empty, so it is empty
    // in the new profile too.
    EXPECT_EQ(profiles.profiles()[0].crawl.warcPath, "/home/u/profil.warc");
    EXPECT_EQ(profiles.profiles()[1].crawl.screenshotDirectory, "/home/u/bilder");
    EXPECT_EQ(profiles.profiles()[1].crawl.warcPath, "");
    // The second sentence tells the user that locations in the file were left out. The earlier
    // imports carry none, and their messages end after the counts.
    EXPECT_EQ(profiles.lastMessage(), QStringLiteral("1 Profile hinzugefügt, 1 ersetzt. Speicherorte aus der Datei "
                                                     "(WARC-Archiv, Screenshots) nicht übernommen."));
}

TEST_F(CrawlProfileStoreTest, UnreadableStoredListIsSetAsideAndKeptThere) {
    CrawlProfile profile;
    std::string list = CrawlProfile::listJSON({profile});
    // The saved list is compact, without the spaces around the colon that an exported file has.
    // Removing one required member is enough to make the whole list unreadable.
    const auto at = list.find("\"maxDepth\":16,");
    ASSERT_NE(at, std::string::npos);
    list.erase(at, std::string("\"maxDepth\":16,").size());
    {
        // Written before the store exists, since loading happens in its constructor.
        auto settings = testing::preferences();
        settings.setValue(Preferences::crawlProfilesKey, QByteArray::fromStdString(list));
        settings.setValue(Preferences::activeCrawlProfileKey, QString::fromStdString(profile.id));
        settings.sync();
    }

    CrawlProfileStore profiles(dialogs);
    EXPECT_TRUE(profiles.profiles().empty());
    // The saved active id is well formed but names a profile that could not be loaded, so it is
    // not taken over.
    EXPECT_FALSE(profiles.activeID().has_value());
    ASSERT_TRUE(profiles.lastMessage().has_value());
    // The name of the key continues after the dash with a part that the test does not fix, so only
    // the beginning is compared.
    EXPECT_TRUE(profiles.lastMessage()->startsWith(
        QStringLiteral("Gespeicherte Profile waren nicht lesbar und wurden beiseitegelegt (CrawlProfiles.v1.unreadable-")))
        << profiles.lastMessage()->toStdString();
    const QStringList aside = testing::keysStartingWith(Preferences::crawlProfilesKey + QStringLiteral(".unreadable-"));
    ASSERT_EQ(aside.size(), 1);

    // Adding and saving write a new list under the normal key. The text set aside must remain
    // unchanged to the byte, because it is the only copy of the unreadable profiles.
    profiles.add("Neu", {}, {});
    profiles.persist();
    EXPECT_EQ(storedValue(aside[0]).toByteArray().toStdString(), list);
    CrawlProfileStore reopened(dialogs);
    EXPECT_EQ(reopened.profiles().size(), 1U);
    // The new list is readable, so the next start neither reports a problem nor sets anything
    // aside again.
    EXPECT_FALSE(reopened.lastMessage().has_value());
}

}  // namespace
}  // namespace pelmora
