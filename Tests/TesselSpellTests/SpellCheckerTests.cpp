/*
 * Runs SpellChecker on short texts and compares the misspelled words with their counts, and the
 * dictionary chosen for a requested language. Some tests use the Hunspell dictionaries installed
 * on the system and need de_DE and en_US there; the others write tiny dictionaries into a
 * temporary folder and hand the checker its path. In those tests the folder is declared before the
 * checker, so the files outlast it. The last test changes the locale variables of the whole
 * process and does not restore them.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TesselSpell/SpellChecker.h"

namespace {

namespace fs = std::filesystem;
using tessel::spell::MisspelledWord;
using tessel::spell::SpellChecker;
using Words = std::vector<MisspelledWord>;

std::string describe(const Words& words) {
    std::string out = "[";
    for (const auto& w : words) out += "(" + w.word + ", " + std::to_string(w.count) + ")";
    return out + "]";
}

// A folder of tiny dictionaries, written for the test and removed after it.
class DictionaryFolder {
public:
    DictionaryFolder() {
        // mkdtemp fills in the X characters in place and creates the folder, so parallel runs do
        // not share one.
        std::string pattern = (fs::temp_directory_path() / "pelmora-dict-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~DictionaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // Words in the dictionary's own encoding; `set` is the SET line's value, empty for none.
    void add(const std::string& identifier, const std::string& set, const std::vector<std::string>& words) {
        // A Hunspell dictionary is a pair of files: the .aff names the encoding, and the .dic
        // starts with the word count. Binary mode and plain byte strings let a test store words in
        // an encoding other than UTF-8.
        std::ofstream aff(path_ / (identifier + ".aff"), std::ios::binary);
        if (!set.empty()) aff << "SET " << set << "\n";
        std::ofstream dic(path_ / (identifier + ".dic"), std::ios::binary);
        dic << words.size() << "\n";
        for (const auto& w : words) dic << w << "\n";
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(SpellChecker, GermanRepeatedMisspellingCountedOnce) {
    SpellChecker checker;
    ASSERT_TRUE(checker.resolveLanguage("de").has_value()) << "hunspell-de-de is not installed";
    // The comma and the full stop are not part of the word, so all three occurrences fall into one
    // entry with count 3.
    const auto words = checker.misspelledWords("Das ist ein Tesst, Tesst und Tesst.", "de");
    EXPECT_EQ(words, (Words{{"Tesst", 3}})) << describe(words);
    EXPECT_EQ(checker.grammarIssueCount("Das ist ein Tesst, Tesst und Tesst.", "de"), 0);
}

TEST(SpellChecker, GermanTextWithNumbersCompoundsAndAbbreviations) {
    SpellChecker checker;
    // Numbers, the abbreviation "z.B.", the web address, "2b" and the long compound must all pass
    // unreported, leaving just the deliberate "Fehlerr".
    const auto words = checker.misspelledWords(
        "Am 3. Mai 2024 schrieb ich eine E-Mail, z.B. an www.beispiel.de über Straßenbahnhaltestellen "
        "für 19,99 € und Version 2b. Ein Fehlerr bleibt.",
        "de_DE");
    EXPECT_EQ(words, (Words{{"Fehlerr", 1}})) << describe(words);
}

TEST(SpellChecker, EnglishChecksInItsOwnLanguage) {
    SpellChecker checker;
    ASSERT_TRUE(checker.resolveLanguage("en_US").has_value()) << "hunspell-en-us is not installed";
    // "doesn't" is accepted, so the apostrophe does not split it into a wrong fragment. The two
    // misspelt forms differ and therefore get an entry each.
    const auto words = checker.misspelledWords("The crawler doesn't recieve the page, it recieves nothing.", "en_US");
    EXPECT_EQ(words, (Words{{"recieve", 1}, {"recieves", 1}})) << describe(words);
}

TEST(SpellChecker, ResolvesInstalledGermanVariants) {
    SpellChecker checker;
    const auto swiss = checker.resolveLanguage("de_CH");
    ASSERT_TRUE(swiss.has_value());
    // Any German variant will do, since the installed set may lack the Swiss one.
    EXPECT_TRUE(swiss->starts_with("de")) << *swiss;
    const auto available = checker.availableLanguages();
    // A name with a hyphen is matched as it stands, so it resolves exactly when it is listed
    // itself.
    EXPECT_EQ(checker.resolveLanguage("de-DE").has_value(), available.contains("de-DE"));
    // Debian installs de_AT, de_BE, de_CH, de_DE, ...: plain "de" means Germany's German.
    EXPECT_EQ(checker.resolveLanguage("de"), "de_DE");
}

TEST(SpellChecker, UnknownLanguageGivesNothing) {
    SpellChecker checker;
    // The last two have no language part at all and must not match just any dictionary.
    for (const char* language : {"xx", "xx_YY", "", "_"}) {
        EXPECT_EQ(checker.resolveLanguage(language), std::nullopt) << language;
        EXPECT_TRUE(checker.misspelledWords("Tesst Tesst", language).empty()) << language;
        EXPECT_EQ(checker.grammarIssueCount("Tesst Tesst", language), 0) << language;
    }
    EXPECT_TRUE(checker.misspelledWords("", "de").empty());
}

TEST(SpellChecker, InstalledLanguagesAreSorted) {
    const auto languages = SpellChecker::installedLanguages();
    EXPECT_TRUE(std::is_sorted(languages.begin(), languages.end()));
    EXPECT_NE(std::find(languages.begin(), languages.end(), "de_DE"), languages.end());
    EXPECT_NE(std::find(languages.begin(), languages.end(), "en_US"), languages.end());
    // In a sorted list duplicates stand side by side, so finding no equal neighbours proves that
    // each name occurs once.
    EXPECT_EQ(std::adjacent_find(languages.begin(), languages.end()), languages.end());
}

TEST(SpellChecker, ResolutionRules) {
    DictionaryFolder folder;
    folder.add("de", "UTF-8", {"Haus"});
    folder.add("en_US", "UTF-8", {"house"});
    folder.add("en_GB", "UTF-8", {"house"});
    folder.add("pt-BR", "UTF-8", {"casa"});
    folder.add("fr_BE", "UTF-8", {"maison"});
    folder.add("fr_FR", "UTF-8", {"maison"});
    std::ofstream(folder.path() / "it_IT.aff") << "SET UTF-8\n";  // no .dic: not a dictionary
    SpellChecker checker({folder.path()});

    EXPECT_EQ(checker.availableLanguages(),
              (std::set<std::string>{"de", "en_GB", "en_US", "fr_BE", "fr_FR", "pt-BR"}));
    struct Row {
        const char* requested;
        std::optional<std::string> expected;
    };
    // An exact match wins; otherwise an underscore name falls back to its bare language, so
    // "de_CH_x" gives "de". There is no plain "en", so "en" and "en_AU" take en_GB, the first
    // English one in sorted order. A hyphen is no separator: "de-DE" does not fall back to "de",
    // and "pt" does not find "pt-BR". Matching is case-sensitive, hence nothing for "EN".
    const Row rows[] = {
        {"de", "de"},        {"de_CH", "de"},       {"de_CH_x", "de"},  {"de-DE", std::nullopt},
        {"en", "en_GB"},     {"en_US", "en_US"},    {"en_AU", "en_GB"}, {"pt-BR", "pt-BR"},
        {"pt", std::nullopt}, {"EN", std::nullopt}, {"it_IT", std::nullopt},
        // The home region comes before variants that sort earlier.
        {"fr", "fr_FR"},     {"fr_CA", "fr_FR"},    {"fr_BE", "fr_BE"},
    };
    for (const auto& row : rows) EXPECT_EQ(checker.resolveLanguage(row.requested), row.expected) << row.requested;
    EXPECT_EQ(SpellChecker::installedLanguages({folder.path()}),
              (std::vector<std::string>{"de", "en_GB", "en_US", "fr_BE", "fr_FR", "pt-BR"}));
}

TEST(SpellChecker, FirstFolderWinsForAnIdentifier) {
    DictionaryFolder first;
    DictionaryFolder second;
    first.add("de", "UTF-8", {"Haus"});
    second.add("de", "UTF-8", {"Baum"});
    second.add("nl", "UTF-8", {"huis"});
    SpellChecker checker({first.path(), second.path()});
    // Both folders have a "de", and just the first is read. "Baum" is flagged although the second
    // folder lists it, so word lists are not merged.
    EXPECT_EQ(checker.misspelledWords("Haus Baum", "de"), (Words{{"Baum", 1}}));
    EXPECT_TRUE(checker.misspelledWords("huis", "nl").empty());
}

TEST(SpellChecker, CountsAreCaseSensitiveInOrderOfFirstAppearance) {
    DictionaryFolder folder;
    folder.add("de", "UTF-8", {"Haus", "und"});
    SpellChecker checker({folder.path()});
    const auto words = checker.misspelledWords("Baum und baum, Haus und Baum; Zaun.", "de");
    // "Baum" occurs first and third and counts 2, while "baum" is a word of its own. "Zaun" comes
    // last because it appears last.
    EXPECT_EQ(words, (Words{{"Baum", 2}, {"baum", 1}, {"Zaun", 1}})) << describe(words);
}

TEST(SpellChecker, NumbersAndTokensWithDigitsAreSkipped) {
    DictionaryFolder folder;
    folder.add("de", "UTF-8", {"Haus"});
    SpellChecker checker({folder.path()});
    // A single digit anywhere excludes the token, as in "Haus42" or "A4", although "Haus" alone is
    // in the dictionary. Arabic-Indic digits count as digits too.
    const auto words = checker.misspelledWords("Haus 2024 3,5 Haus42 A4 ٣٤ 12:30 1.000", "de");
    EXPECT_TRUE(words.empty()) << describe(words);
}

TEST(SpellChecker, ConvertsToTheDictionaryEncoding) {
    DictionaryFolder folder;
    // "Müller" and "Straße" stored in ISO 8859-1.
    folder.add("de_LATIN", "ISO8859-1", {"M\xFCller", "Stra\xDF" "e"});
    // Without a SET line Hunspell reads ISO 8859-1 too.
    folder.add("de_PLAIN", "", {"M\xFCller"});
    folder.add("de_UTF", "UTF-8", {"Müller"});
    SpellChecker checker({folder.path()});
    // Each dictionary decides by its own words: "Straße" is stored in de_LATIN but not in de_UTF,
    // so just the latter flags it. The Greek word cannot be written in ISO 8859-1 and must be
    // reported, not dropped.
    const std::string text = "Müller Straße Mueller Λόγος";
    for (const char* language : {"de_LATIN", "de_UTF"}) {
        auto words = checker.misspelledWords(text, language);
        std::vector<std::string> flagged;
        for (const auto& w : words) flagged.push_back(w.word);
        if (std::string(language) == "de_LATIN") {
            // A word with characters outside the dictionary's set cannot be in it.
            EXPECT_EQ(flagged, (std::vector<std::string>{"Mueller", "Λόγος"})) << language;
        } else {
            EXPECT_EQ(flagged, (std::vector<std::string>{"Straße", "Mueller", "Λόγος"})) << language;
        }
    }
    // The flagged word comes back in UTF-8, as in the input, although the dictionary is stored in
    // another encoding.
    EXPECT_EQ(checker.misspelledWords("Müller Mülller", "de_PLAIN"), (Words{{"Mülller", 1}}));
}

TEST(SpellChecker, InvalidUTF8DoesNotBreakWords) {
    DictionaryFolder folder;
    folder.add("de", "UTF-8", {"Haus"});
    SpellChecker checker({folder.path()});
    // 0xFF never occurs in UTF-8, and 0xC3 at the end lacks its second byte. Both act as word
    // breaks, so "Haus" is recognised and "Baum" is reported without stray bytes.
    const auto words = checker.misspelledWords("Haus\xFF" "Baum \xC3", "de");
    EXPECT_EQ(words, (Words{{"Baum", 1}})) << describe(words);
}

TEST(SpellChecker, InstancesAreIndependent) {
    auto first = std::make_unique<SpellChecker>();
    auto second = std::make_unique<SpellChecker>();
    EXPECT_EQ(first->misspelledWords("Ein Tesst.", "de"), (Words{{"Tesst", 1}}));
    EXPECT_EQ(second->misspelledWords("Ein Tesst.", "de"), (Words{{"Tesst", 1}}));
    // Destroying one checker must leave the other working, both with the German it has already
    // used and with a language it has not yet tried.
    first.reset();
    EXPECT_EQ(second->misspelledWords("Noch ein Tesst.", "de_DE"), (Words{{"Tesst", 1}}));
    EXPECT_EQ(second->misspelledWords("A tesst.", "en_US"), (Words{{"tesst", 1}}));
}

TEST(SpellChecker, ConcurrentChecksOnSharedAndSeparateInstances) {
    DictionaryFolder folder;
    folder.add("de", "UTF-8", {"Haus", "und"});
    SpellChecker shared({folder.path()});
    std::vector<std::jthread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            SpellChecker own({folder.path()});
            // Threads 0, 2 and 4 use the shared checker, the other three their own, so both kinds
            // run at the same time.
            SpellChecker& checker = (t % 2 == 0) ? shared : own;
            for (int i = 0; i < 50; ++i) {
                // Failures are counted in an atomic, so the workers make no assertion themselves
                // and the main thread reports once.
                if (checker.misspelledWords("Haus und Baum und Baum", "de") != Words{{"Baum", 2}}) ++failures;
                if (checker.resolveLanguage("de_AT") != "de") ++failures;
            }
        });
    }
    // Destroying the jthreads joins them, so the count is final when it is read.
    threads.clear();
    EXPECT_EQ(failures.load(), 0);
}

TEST(SpellChecker, DisplayNameInTheUsersLocale) {
    // LC_ALL and LC_MESSAGES take precedence over LANG, so they have to go before LANG can decide
    // the language.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(SpellChecker::displayName("de_DE"), "Deutsch (Deutschland)");
    EXPECT_EQ(SpellChecker::displayName("en_US"), "Englisch (Vereinigte Staaten)");
    EXPECT_EQ(SpellChecker::displayName("de"), "Deutsch");
    // Names that cannot be translated come back unchanged, the empty one included.
    for (const char* unknown : {"zz", "zz_ZZ", "qqq_x", ""}) EXPECT_EQ(SpellChecker::displayName(unknown), unknown);
    setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(SpellChecker::displayName("de_DE"), "German (Germany)");
    // The second argument beats the environment: the name is French although LANG asks for
    // English.
    EXPECT_EQ(SpellChecker::displayName("de_DE", "fr"), "allemand (Allemagne)");
}

}  // namespace
