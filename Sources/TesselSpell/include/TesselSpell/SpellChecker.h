#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <TesselEngine/TextChecker.h>

namespace tessel::spell {

using engine::MisspelledWord;

// Spell checking of page texts with Hunspell and the dictionaries installed on the system
// (pairs of <identifier>.aff and <identifier>.dic, such as de_DE).
//
// Each instance is its own checking document: it loads its own Hunspell handles and keeps its
// own language cache, so instances never affect each other. Checks on one instance are
// serialised by a mutex; different instances check at the same time.
//
// Hunspell judges spelling only: grammarIssueCount is 0 for every text.
class SpellChecker final : public engine::TextChecker {
public:
    // Reads dictionaries from defaultDictionaryDirectories().
    SpellChecker();
    // Reads dictionaries from these folders; an identifier found in several takes the first.
    explicit SpellChecker(std::vector<std::filesystem::path> dictionaryDirectories);
    ~SpellChecker() override;

    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    // The distinct misspelled words in order of first appearance, each with its number of
    // occurrences (words told apart exactly, with case). Empty for an empty text or a
    // language that does not resolve. Numbers and tokens with digits are not checked.
    std::vector<MisspelledWord> misspelledWords(std::string_view text, std::string_view language) override;
    std::int64_t grammarIssueCount(std::string_view text, std::string_view language) override;

    // The dictionary used for a requested language: the identifier itself, else its base
    // language (the part before the first "_"), else an identifier beginning with the base
    // and "_": the home region (de_DE for de) when installed, else the first in ascending
    // order. Absent when none is installed.
    std::optional<std::string> resolveLanguage(std::string_view language);

    // The identifiers of this instance's dictionaries, read once on first use.
    std::set<std::string> availableLanguages();

    // /usr/share/hunspell, where Debian's hunspell-* packages install their dictionaries.
    static std::vector<std::filesystem::path> defaultDictionaryDirectories();
    // The identifiers of the installed dictionaries, sorted in ascending order.
    static std::vector<std::string> installedLanguages();
    static std::vector<std::string> installedLanguages(const std::vector<std::filesystem::path>& directories);

    // The language's name in the user's locale (LC_ALL, LC_MESSAGES, then LANG), or the
    // identifier itself when the locale has no name for it.
    static std::string displayName(std::string_view identifier);
    // The same in the given display locale (an identifier such as "de_DE").
    static std::string displayName(std::string_view identifier, std::string_view displayLocale);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessel::spell
