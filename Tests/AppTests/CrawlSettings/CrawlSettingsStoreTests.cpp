// The window's crawl settings store: creation from the stored preference, signals only on real
// changes, persisting, export and import through the dialog seam, and keeping unreadable
// stored data instead of overwriting it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdlib>

#include <CrawlSettings/CrawlSettingsStore.h>
#include <Common/Preferences.h>
#include "SettingsTestSupport.h"

namespace pelmora {
namespace {

using testing::ScriptedDialogs;

// Stored preferences outlast a single test, so SetUp clears them. The scripted dialogs are a
// member of the fixture and thus outlive each store that a test creates with them.
class CrawlSettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::clearPreferences();
        ASSERT_TRUE(folder.isValid());
    }

    QString path(const QString& name) const { return folder.filePath(name); }
    // Reads the preference directly, past the store under test. An absent key gives nullopt, which
    // the tests need to tell "never written" from "written empty".
    std::optional<QByteArray> stored() const {
        const QVariant value = testing::preferences().value(Preferences::crawlSettingsKey);
        if (!value.isValid()) {
            return std::nullopt;
        }
        return value.toByteArray();
    }
    // Puts raw bytes in place as an earlier run would have left them. It has to be called before
    // the store is created, since the store reads the preference on creation.
    void store(const QByteArray& bytes) {
        auto settings = testing::preferences();
        settings.setValue(Preferences::crawlSettingsKey, bytes);
        settings.sync();
    }

    ScriptedDialogs dialogs;
    // Removes itself and its files when the fixture is destroyed.
    QTemporaryDir folder;
};

TEST_F(CrawlSettingsStoreTest, NewStoreHoldsDefaultsAndWritesNothingUntilPersisted) {
    CrawlSettingsStore settingsStore(dialogs);
    EXPECT_EQ(settingsStore.settings(), CrawlSettings::defaults());
    EXPECT_FALSE(settingsStore.lastMessage().has_value());
    testing::preferences().sync();
    EXPECT_FALSE(stored().has_value());
    const QString iniPath = testing::preferences().fileName();
    // Searches the text of the preferences file itself, which would also reveal a key that merely
    // contains this name.
    EXPECT_EQ(testing::readFile(iniPath).find("CrawlSettings.v1"), std::string::npos);

    CrawlSettings edited = settingsStore.settings();
    edited.pathPrefixes = {"/blog/"};
    settingsStore.setSettings(edited);
    settingsStore.persist();
    const auto bytes = stored();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->toStdString(), edited.compactJSON());
    const QString copy = path(QStringLiteral("stored.json"));
    testing::writeFile(copy, bytes->toStdString());
    // A second, independent JSON parser confirms that the stored bytes are valid. It needs python3
    // on the path; an exit status other than 0 fails the check.
    EXPECT_EQ(std::system(("python3 -m json.tool " + copy.toStdString() + " > /dev/null").c_str()), 0);

    CrawlSettingsStore reopened(dialogs);
    EXPECT_EQ(reopened.settings(), edited);
}

TEST_F(CrawlSettingsStoreTest, OlderStoredValueKeepsItsFieldsAndTakesNewDefaults) {
    // fetchesAssets is not among these keys, so it has to come from the defaults while the three
    // given fields keep their values. Missing keys are no reason for a message.
    store(R"({"maxDepth":7,"politenessDelayMS":250,"pathPrefixes":["/a/","/b/"]})");
    CrawlSettingsStore settingsStore(dialogs);
    EXPECT_TRUE(settingsStore.settings().fetchesAssets);
    EXPECT_EQ(settingsStore.settings().maxDepth, 7);
    EXPECT_EQ(settingsStore.settings().politenessDelayMS, 250);
    EXPECT_EQ(settingsStore.settings().pathPrefixes.size(), 2U);
    EXPECT_FALSE(settingsStore.lastMessage().has_value());
}

TEST_F(CrawlSettingsStoreTest, UnreadableStoredValueIsSetAsideOnceAndNeverOverwritten) {
    // The number is given as text. One wrong type makes the whole value unreadable; it is not
    // repaired field by field.
    const QByteArray unreadable = R"({"maxDepth":"7"})";
    store(unreadable);
    CrawlSettingsStore settingsStore(dialogs);
    EXPECT_EQ(settingsStore.settings(), CrawlSettings::defaults());
    ASSERT_TRUE(settingsStore.lastMessage().has_value());
    EXPECT_TRUE(settingsStore.lastMessage()->startsWith(
        QStringLiteral("Gespeicherte Crawl-Einstellungen waren nicht lesbar und wurden beiseitegelegt "
                       "(CrawlSettings.v1.unreadable-")))
        << settingsStore.lastMessage()->toStdString();
    // The part after the prefix differs from case to case, so the key is searched for by its
    // beginning.
    const QStringList aside = testing::keysStartingWith(Preferences::crawlSettingsKey + QStringLiteral(".unreadable-"));
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(testing::preferences().value(aside[0]).toByteArray(), unreadable);
    // The value has been moved, not copied. With the original key gone, the next store finds
    // nothing to complain about, which `reopened` confirms below.
    EXPECT_FALSE(stored().has_value());

    // Persisting twice writes the regular key only; the bytes set aside must stay as they were.
    settingsStore.persist();
    settingsStore.persist();
    EXPECT_EQ(testing::preferences().value(aside[0]).toByteArray(), unreadable);
    CrawlSettingsStore reopened(dialogs);
    EXPECT_FALSE(reopened.lastMessage().has_value());

    // A second unreadable value never replaces the first one set aside.
    store(R"({"renderingMode":"sometimes"})");
    CrawlSettingsStore again(dialogs);
    const QStringList both = testing::keysStartingWith(Preferences::crawlSettingsKey + QStringLiteral(".unreadable-"));
    ASSERT_EQ(both.size(), 2);
    EXPECT_TRUE(both.contains(aside[0]));
    EXPECT_EQ(testing::preferences().value(aside[0]).toByteArray(), unreadable);
}

TEST_F(CrawlSettingsStoreTest, SignalsOnlyOnRealChanges) {
    CrawlSettings withRule;
    withRule.segments = {{newRuleID(), "Shop", "/shop/"}};
    CrawlSettingsStore settingsStore(dialogs);
    // Set before the spies are attached, so this first change is not counted.
    settingsStore.setSettings(withRule);
    QSignalSpy settingsSpy(&settingsStore, &CrawlSettingsStore::settingsChanged);
    QSignalSpy messageSpy(&settingsStore, &CrawlSettingsStore::lastMessageChanged);

    settingsStore.setSettings(withRule);
    EXPECT_EQ(settingsSpy.count(), 0);
    // The id takes part in the comparison: a rule with the same name and prefix but a new id is a
    // real change and is signalled.
    CrawlSettings otherID = withRule;
    otherID.segments[0].id = newRuleID();
    settingsStore.setSettings(otherID);
    EXPECT_EQ(settingsSpy.count(), 1);

    settingsStore.setLastMessage(QStringLiteral("x"));
    settingsStore.setLastMessage(QStringLiteral("x"));
    EXPECT_EQ(messageSpy.count(), 1);
}

TEST_F(CrawlSettingsStoreTest, ExportThenImportRoundTripsWithTheStatusTexts) {
    CrawlSettingsStore settingsStore(dialogs);
    CrawlSettings edited;
    edited.maxDepth = 4;
    edited.searchRules = {{newRuleID(), "Preis", "\\d+ €", true, 3}};
    edited.warcPath = "/tmp/eigenes.warc";
    settingsStore.setSettings(edited);

    dialogs.answers = {path(QStringLiteral("a.json"))};
    settingsStore.exportToFile();
    // One request must have been noted before asked[0] may be read.
    ASSERT_EQ(dialogs.asked.size(), 1U);
    EXPECT_EQ(dialogs.asked[0].kind, QStringLiteral("save"));
    EXPECT_EQ(dialogs.asked[0].title, QStringLiteral("Crawl-Konfiguration exportieren"));
    EXPECT_EQ(dialogs.asked[0].proposedName, QStringLiteral("crawl-einstellungen.json"));
    EXPECT_EQ(dialogs.asked[0].filters, FileDialogs::jsonOnly());
    EXPECT_EQ(settingsStore.lastMessage(), QStringLiteral("Konfiguration gespeichert: a.json."));
    // The file holds the exportJSON form, whereas the preference holds the compactJSON form
    // checked at the end.
    EXPECT_EQ(testing::readFile(path(QStringLiteral("a.json"))), edited.exportJSON());

    settingsStore.setSettings(CrawlSettings::defaults());
    // After the reset only the archive path is put back. An import keeps the current path instead
    // of the one in the file, so without this step the record could not equal `edited`, and the
    // message would carry the extra sentence on storage places.
    settingsStore.setSettings([&] {
        CrawlSettings s;
        s.warcPath = edited.warcPath;
        return s;
    }());
    dialogs.answers = {path(QStringLiteral("a.json"))};
    settingsStore.importFromFile();
    EXPECT_EQ(dialogs.asked[1].title, QStringLiteral("Crawl-Konfiguration laden"));
    EXPECT_EQ(settingsStore.lastMessage(), QStringLiteral("Konfiguration geladen: a.json."));
    EXPECT_EQ(settingsStore.settings(), edited);
    // persist() is never called in this test: a successful import saves by itself.
    EXPECT_EQ(stored()->toStdString(), edited.compactJSON());
}

TEST_F(CrawlSettingsStoreTest, FailedImportsChangeNothing) {
    CrawlSettingsStore settingsStore(dialogs);
    CrawlSettings current;
    current.maxDepth = 9;
    settingsStore.setSettings(current);
    settingsStore.persist();

    // Starts from a complete record and cuts out one nested key together with its leading comma,
    // so that the text remains valid JSON. Unlike a missing key at the top level, a missing one
    // inside formLogin makes the import fail.
    std::string formLoginLacksKey = CrawlSettings().compactJSON();
    const auto at = formLoginLacksKey.find(",\"usernameField\":\"username\"");
    ASSERT_NE(at, std::string::npos);
    formLoginLacksKey.erase(at, std::string(",\"usernameField\":\"username\"").size());

    // Where `detail` is null, only the common beginning of the message is checked.
    const struct {
        const char* name;
        std::string bytes;
        const char* detail;
    } cases[] = {
        {"a JSON array", "[]", nullptr},
        {"formLogin lacking a key", formLoginLacksKey, "keyNotFound(\"formLogin.usernameField\")"},
        {"no JSON", "maxDepth = 3", nullptr},
        // 200 KB of nested arrays: copying such a tree would overflow the stack.
        {"nesting 100,000 levels deep",
         "{\"maxDepth\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
         "JSON ist tiefer als 512 Ebenen verschachtelt."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::writeFile(path(QStringLiteral("bad.json")), c.bytes);
        dialogs.answers = {path(QStringLiteral("bad.json"))};
        settingsStore.importFromFile();
        ASSERT_TRUE(settingsStore.lastMessage().has_value());
        EXPECT_TRUE(settingsStore.lastMessage()->startsWith(QStringLiteral("Laden fehlgeschlagen: ")));
        if (c.detail != nullptr) {
            EXPECT_EQ(*settingsStore.lastMessage(), QStringLiteral("Laden fehlgeschlagen: ") + QString::fromUtf8(c.detail));
        }
        // A failed import leaves both the record in memory and the stored bytes as they were.
        EXPECT_EQ(settingsStore.settings(), current);
        EXPECT_EQ(stored()->toStdString(), current.compactJSON());
    }

    // The file was never created, so the message ends with the system's text for a missing file.
    dialogs.answers = {path(QStringLiteral("missing.json"))};
    settingsStore.importFromFile();
    EXPECT_EQ(settingsStore.lastMessage(), QStringLiteral("Laden fehlgeschlagen: No such file or directory"));
}

TEST_F(CrawlSettingsStoreTest, ImportingOneKeyGivesDefaultsWithItPersistedAtOnce) {
    CrawlSettingsStore settingsStore(dialogs);
    testing::writeFile(path(QStringLiteral("tief.json")), R"({"maxDepth":3})");
    dialogs.answers = {path(QStringLiteral("tief.json"))};
    settingsStore.importFromFile();
    CrawlSettings expected;
    expected.maxDepth = 3;
    EXPECT_EQ(settingsStore.settings(), expected);
    // Stored without a call to persist(), and as a complete record: the defaults are written along
    // with the one imported key.
    EXPECT_EQ(stored()->toStdString(), expected.compactJSON());
}

TEST_F(CrawlSettingsStoreTest, ImportedFileNeverChoosesWhereTheApplicationWrites) {
    CrawlSettingsStore settingsStore(dialogs);
    CrawlSettings current;
    current.warcPath = "/home/u/archiv.warc";
    // An archive path is set but no screenshot folder, so both outcomes can be seen below: the
    // existing path is kept, and the empty one stays empty instead of taking the path from the
    // file.
    settingsStore.setSettings(current);

    CrawlSettings foreign;
    foreign.maxDepth = 2;
    foreign.warcPath = "/home/u/.bashrc";
    foreign.screenshotDirectory = "/etc";
    testing::writeFile(path(QStringLiteral("fremd.json")), foreign.exportJSON());
    dialogs.answers = {path(QStringLiteral("fremd.json"))};
    settingsStore.importFromFile();
    // The rest of the file is still applied; only the two storage places are held back, and the
    // message says so.
    EXPECT_EQ(settingsStore.settings().maxDepth, 2);
    EXPECT_EQ(settingsStore.settings().warcPath, "/home/u/archiv.warc");
    EXPECT_EQ(settingsStore.settings().screenshotDirectory, "");
    EXPECT_EQ(settingsStore.lastMessage(),
              QStringLiteral("Konfiguration geladen: fremd.json. Speicherorte aus der Datei (WARC-Archiv, "
                             "Screenshots) nicht übernommen."));
}

TEST_F(CrawlSettingsStoreTest, CancelledDialogsChangeNothing) {
    CrawlSettingsStore settingsStore(dialogs);
    // A message from before makes it visible that cancelling neither reports an error nor clears
    // the text.
    settingsStore.setLastMessage(QStringLiteral("vorher"));
    QSignalSpy settingsSpy(&settingsStore, &CrawlSettingsStore::settingsChanged);
    // One empty answer for each of the two dialogs; both must actually be asked, as the count
    // below shows.
    dialogs.answers = {std::nullopt, std::nullopt};
    settingsStore.exportToFile();
    settingsStore.importFromFile();
    EXPECT_EQ(dialogs.asked.size(), 2U);
    EXPECT_EQ(settingsStore.lastMessage(), QStringLiteral("vorher"));
    EXPECT_EQ(settingsSpy.count(), 0);
    EXPECT_FALSE(stored().has_value());
}

TEST_F(CrawlSettingsStoreTest, ExportReplacesWholeAndReportsWriteFailures) {
    CrawlSettingsStore settingsStore(dialogs);
    const QString target = path(QStringLiteral("a.json"));
    // The old content is far longer than the export, so a tail left behind by incomplete
    // replacement would break the comparison.
    testing::writeFile(target, std::string(100'000, 'x'));
    dialogs.answers = {target};
    settingsStore.exportToFile();
    EXPECT_EQ(testing::readFile(target), settingsStore.settings().exportJSON());
    // Hidden files are listed too, so a temporary file left over from writing would be noticed,
    // even one whose name starts with a dot.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.json")});

    // Below a regular file there is no folder to write in (permission bits would not stop
    // root, which CI runs as).
    dialogs.answers = {path(QStringLiteral("a.json/b.json"))};
    settingsStore.exportToFile();
    EXPECT_EQ(settingsStore.lastMessage(), QStringLiteral("Speichern fehlgeschlagen: Not a directory"));
    // The failed attempt must not have touched the earlier export, although its path runs through
    // that file.
    EXPECT_EQ(testing::readFile(target), settingsStore.settings().exportJSON());
}

}  // namespace
}  // namespace pelmora
