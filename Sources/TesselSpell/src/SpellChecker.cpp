/*
 * Finds misspelled words by cutting text into words with ICU and asking Hunspell about each one. A
 * requested language is first resolved to an installed dictionary, which is loaded on first use
 * and then kept in the instance's cache. Words are converted to the dictionary's character set
 * before the check, and failures are counted in order of first appearance. The instance mutex
 * guards the folder scan, the cache and the stateful ICU objects, while a second, process-wide
 * lock covers creating and destroying Hunspell handles. The static functions for installed
 * languages and display names use no instance state.
 */
#include "TesselSpell/SpellChecker.h"

#include <TesselCore/Text.h>

#include <hunspell.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>
#include <unordered_map>

namespace tessel::spell {
namespace {

namespace fs = std::filesystem;

struct DictionaryFiles {
    fs::path aff;
    fs::path dic;
};

// Identifier -> files; the first folder that holds an identifier wins.
std::map<std::string, DictionaryFiles> scanDictionaries(const std::vector<fs::path>& directories) {
    // The ordered map matters to callers: resolveLocked searches it with lower_bound, and lists of
    // identifiers come out in ascending order.
    std::map<std::string, DictionaryFiles> found;
    for (const auto& directory : directories) {
        std::error_code error;
        fs::directory_iterator it(directory, error);
        // A folder that is missing or cannot be opened is skipped, so the other folders still
        // count.
        if (error) continue;
        for (const auto& entry : it) {
            const fs::path& path = entry.path();
            if (path.extension() != ".aff") continue;
            std::error_code statError;
            if (!fs::is_regular_file(path, statError)) continue;  // follows symlinks
            fs::path dic = path;
            dic.replace_extension(".dic");
            // An .aff file without its .dic partner is no usable dictionary and is left out.
            if (!fs::is_regular_file(dic, statError)) continue;
            const std::string identifier = path.stem().string();
            if (identifier.empty()) continue;
            // try_emplace leaves an existing entry alone, which gives earlier folders precedence.
            found.try_emplace(identifier, DictionaryFiles{path, dic});
        }
    }
    return found;
}

// The character set of a dictionary: its .aff file's SET line; Hunspell's default without one.
std::string dictionaryEncoding(const fs::path& aff) {
    std::ifstream in(aff, std::ios::binary);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        // A UTF-8 byte order mark would otherwise hide a SET on the first line.
        if (first && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        first = false;
        if (line.size() > 4 && line.starts_with("SET") && (line[3] == ' ' || line[3] == '\t')) {
            const auto start = line.find_first_not_of(" \t", 3);
            if (start == std::string::npos) break;
            // The file is read in binary, so a line may still end in "\r". "SET UTF-8\r" yields
            // "UTF-8", from index 4 up to the "\r" at index 9.
            const auto end = line.find_first_of(" \t\r", start);
            return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
    }
    return "ISO8859-1";
}

// Ignores case, "-" and "_", so "UTF-8", "utf_8" and "UTF8" all count.
bool isUTF8Name(std::string_view name) {
    std::string lower;
    for (char c : name) {
        if (c != '-' && c != '_') lower.push_back(core::text::asciiLower(c));
    }
    return lower == "utf8";
}

// Besides the plain "-" this takes the Unicode hyphen and the non-breaking hyphen, so compounds
// written with either are joined as well.
bool isHyphen(UChar c) { return c == u'-' || c == 0x2010 || c == 0x2011; }

struct UConverterCloser {
    void operator()(UConverter* c) const noexcept { ucnv_close(c); }
};
// Hunspell keeps a process-wide character table for UTF-8 dictionaries with an unguarded
// reference count that its handles' creation and destruction change; creating or destroying
// handles on two threads at once leaks or frees it under a running check. Both go through
// this one lock; checks with existing handles need it not.
std::mutex& hunspellLifetimeMutex() {
    static std::mutex mutex;
    return mutex;
}

Hunhandle* createHunspell(const fs::path& aff, const fs::path& dic) {
    std::lock_guard lock(hunspellLifetimeMutex());
    return Hunspell_create(aff.c_str(), dic.c_str());
}

struct HunspellCloser {
    // The deleter takes the same lock as createHunspell, so handles must not be destroyed while
    // the current thread already holds it: the mutex is not recursive.
    void operator()(Hunhandle* h) const noexcept {
        std::lock_guard lock(hunspellLifetimeMutex());
        Hunspell_destroy(h);
    }
};

// One loaded dictionary with what checking in its language needs.
class Dictionary {
public:
    Dictionary(const std::string& identifier, const DictionaryFiles& files) {
        hunspell_.reset(createHunspell(files.aff, files.dic));
        std::string encoding = dictionaryEncoding(files.aff);
        utf8_ = isUTF8Name(encoding);
        // UTF-8 dictionaries need no converter; converter_ stays null and encode passes the words
        // on as UTF-8.
        if (!utf8_) {
            // Hunspell writes some Windows code pages as "microsoft-cp1251".
            if (encoding.starts_with("microsoft-")) encoding.erase(0, 10);
            UErrorCode status = U_ZERO_ERROR;
            converter_.reset(ucnv_open(encoding.c_str(), &status));
            if (U_FAILURE(status)) converter_.reset();
            if (converter_) {
                status = U_ZERO_ERROR;
                // A character the dictionary's set lacks cannot be in the dictionary.
                ucnv_setFromUCallBack(converter_.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                                      &status);
            }
        }
        UErrorCode status = U_ZERO_ERROR;
        // Word boundaries follow the rules for the dictionary's own locale.
        words_.reset(icu::BreakIterator::createWordInstance(icu::Locale(identifier.c_str()), status));
        if (U_FAILURE(status)) words_.reset();
    }

    // Must be true before wordBreaks or isCorrect is called, since both use the pointers
    // unchecked. dictionaryLocked enforces this by handing out usable dictionaries only.
    bool usable() const { return hunspell_ != nullptr && words_ != nullptr; }
    icu::BreakIterator& wordBreaks() { return *words_; }

    bool isCorrect(const icu::UnicodeString& word) {
        std::string encoded;
        // A word that cannot be written in the dictionary's character set counts as misspelled
        // without asking Hunspell.
        if (!encode(word, encoded)) return false;
        return Hunspell_spell(hunspell_.get(), encoded.c_str()) != 0;
    }

private:
    bool encode(const icu::UnicodeString& word, std::string& out) {
        if (utf8_ || !converter_) {
            word.toUTF8String(out);
            return true;
        }
        UErrorCode status = U_ZERO_ERROR;
        ucnv_reset(converter_.get());
        // First of two passes: with no buffer, ICU only reports the length needed. The overflow
        // status is therefore expected, while any other failure, such as a character missing from
        // the set, ends the attempt.
        const int32_t needed = ucnv_fromUChars(converter_.get(), nullptr, 0, word.getBuffer(), word.length(), &status);
        if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
        // One extra byte leaves room for the terminator. A word of four Latin-1 letters needs 4,
        // gets a buffer of 5 and is cut back to 4 at the end.
        out.assign(static_cast<std::size_t>(needed) + 1, '\0');
        status = U_ZERO_ERROR;
        // The second pass has to start from a clean converter state and a cleared status, or the
        // first pass would influence it.
        ucnv_reset(converter_.get());
        ucnv_fromUChars(converter_.get(), out.data(), needed + 1, word.getBuffer(), word.length(), &status);
        if (U_FAILURE(status)) return false;
        out.resize(static_cast<std::size_t>(needed));
        return true;
    }

    std::unique_ptr<Hunhandle, HunspellCloser> hunspell_;
    std::unique_ptr<UConverter, UConverterCloser> converter_;
    std::unique_ptr<icu::BreakIterator> words_;
    bool utf8_ = true;
};

std::string toUTF8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// The user's locale for display texts, POSIX precedence; "C" and "POSIX" read as English.
std::string userLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as unset, and the next one is tried.
        if (value == nullptr || *value == '\0') continue;
        std::string locale(value);
        // Drops the character set and modifier: "de_DE.UTF-8" becomes "de_DE", and "C.UTF-8"
        // becomes "C", which then reads as English.
        locale = locale.substr(0, locale.find_first_of(".@"));
        if (locale.empty() || locale == "C" || locale == "POSIX") return "en";
        return locale;
    }
    return "en";
}

}  // namespace

// The state behind one checker. The functions ending in Locked expect the caller to hold the mutex
// and do not take it themselves; since it is not recursive, locking it again inside them would
// deadlock.
struct SpellChecker::Impl {
    std::vector<fs::path> directories;
    std::mutex mutex;
    std::optional<std::map<std::string, DictionaryFiles>> available;  // read on first use
    std::map<std::string, std::unique_ptr<Dictionary>> loaded;

    const std::map<std::string, DictionaryFiles>& availableLocked() {
        // The folders are scanned once per instance, so a dictionary installed later is not
        // noticed by an existing checker.
        if (!available) available = scanDictionaries(directories);
        return *available;
    }

    std::optional<std::string> resolveLocked(std::string_view language) {
        const auto& dictionaries = availableLocked();
        const std::string exact(language);
        if (dictionaries.contains(exact)) return exact;
        // Without a "_", find returns npos and the base is the whole identifier.
        const std::string base = exact.substr(0, exact.find('_'));
        if (dictionaries.contains(base)) return base;
        const std::string prefix = base + "_";
        // Among several region variants the language's home region comes first (de_DE,
        // fr_FR), then the first in ascending order, so the choice is stable.
        std::string home = prefix;
        // Doubles the base in capitals: "de" gives "de_DE". With only de_AT and de_DE installed, a
        // request for "de_CH" therefore ends at de_DE.
        for (char c : base) home.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        if (dictionaries.contains(home)) return home;
        // lower_bound gives the first identifier not less than the prefix, which may belong to
        // another language; hence the starts_with test. For "en" there is no "en_EN", so with
        // en_GB and en_US installed the result is en_GB.
        const auto it = dictionaries.lower_bound(prefix);
        if (it != dictionaries.end() && it->first.starts_with(prefix)) return it->first;
        return std::nullopt;
    }

    Dictionary* dictionaryLocked(const std::string& identifier) {
        auto it = loaded.find(identifier);
        if (it == loaded.end()) {
            // at() throws for an unknown identifier, so callers must pass one that resolveLocked
            // returned.
            const auto& files = availableLocked().at(identifier);
            it = loaded.emplace(identifier, std::make_unique<Dictionary>(identifier, files)).first;
        }
        // A dictionary that failed to load stays in the cache, so later checks get null at once
        // instead of loading it again. The returned pointer is owned by the cache and keeps its
        // address when more entries are added.
        return it->second->usable() ? it->second.get() : nullptr;
    }
};

SpellChecker::SpellChecker() : SpellChecker(defaultDictionaryDirectories()) {}

SpellChecker::SpellChecker(std::vector<std::filesystem::path> dictionaryDirectories)
    : impl_(std::make_unique<Impl>()) {
    impl_->directories = std::move(dictionaryDirectories);
}

SpellChecker::~SpellChecker() = default;

std::vector<MisspelledWord> SpellChecker::misspelledWords(std::string_view text, std::string_view language) {
    std::vector<MisspelledWord> result;
    if (text.empty()) return result;
    // Held for the whole check, not just the lookup: the break iterator and the converter carry
    // state that two checks on one dictionary would overwrite.
    std::lock_guard lock(impl_->mutex);
    const auto identifier = impl_->resolveLocked(language);
    if (!identifier) return result;
    Dictionary* dictionary = impl_->dictionaryLocked(*identifier);
    if (dictionary == nullptr) return result;

    // Ill-formed UTF-8 reads as U+FFFD, which is no letter and so never part of a word.
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::BreakIterator& breaks = dictionary->wordBreaks();
    // The iterator refers to this string rather than copying it, so the string must stay alive and
    // unchanged while boundaries are read.
    breaks.setText(unicode);

    // Letter words; words joined by a single hyphen stay one token, as Hunspell checks
    // compounds such as "E-Mail" whole and splits them itself where the dictionary says so.
    struct Span {
        int32_t start;
        int32_t end;
    };
    std::vector<Span> tokens;
    int32_t start = breaks.first();
    for (int32_t end = breaks.next(); end != icu::BreakIterator::DONE; start = end, end = breaks.next()) {
        const int32_t status = breaks.getRuleStatus();
        // The status describes the segment that ends here. Only letter segments pass; spaces,
        // punctuation, plain numbers, kana and ideographs fall outside the range.
        if (status < UBRK_WORD_LETTER || status >= UBRK_WORD_LETTER_LIMIT) continue;
        // Joins when exactly one hyphen lies between two letter words. In "E-Mail", "E" spans 0 to
        // 1 and "Mail" starts at 2, so the token becomes 0 to 6. In "a--b" the gap is two
        // characters and the words stay apart.
        if (!tokens.empty() && tokens.back().end + 1 == start && isHyphen(unicode.charAt(tokens.back().end))) {
            tokens.back().end = end;
        } else {
            tokens.push_back({start, end});
        }
    }

    // Maps each misspelled word to its index in result, so a repeat raises the count in place and
    // the order of first appearance is kept.
    std::unordered_map<std::string, std::size_t> positions;
    for (const Span& span : tokens) {
        // Only an alias into the text, not a copy, so it is valid no longer than the text itself.
        const icu::UnicodeString word = unicode.tempSubStringBetween(span.start, span.end);
        bool hasDigit = false;
        // Steps by code point, so a character stored as a surrogate pair is read whole. Digits of
        // any script count, not just 0 to 9.
        for (int32_t i = 0; i < word.length() && !hasDigit; i = word.moveIndex32(i, 1)) {
            hasDigit = u_isdigit(word.char32At(i)) != 0;
        }
        if (hasDigit) continue;
        if (dictionary->isCorrect(word)) continue;
        // Abbreviations are listed with their final dot ("z.B.", "etc.").
        if (span.end < unicode.length() && unicode.charAt(span.end) == u'.') {
            icu::UnicodeString withDot(word);
            withDot.append(u'.');
            if (dictionary->isCorrect(withDot)) continue;
        }
        // Host names and addresses with inner dots are no words a dictionary can judge.
        if (word.indexOf(u'.') >= 0) continue;
        std::string written = toUTF8(word);
        // The map copies the key, so the string can still be moved into the result below. The size
        // is taken before the push and is thus the index of the new entry.
        const auto [it, inserted] = positions.try_emplace(written, result.size());
        if (inserted) {
            result.push_back(MisspelledWord{std::move(written), 1});
        } else {
            ++result[it->second].count;
        }
    }
    return result;
}

std::int64_t SpellChecker::grammarIssueCount(std::string_view, std::string_view) {
    // Hunspell judges spelling only; there is no grammar checker to ask.
    return 0;
}

std::optional<std::string> SpellChecker::resolveLanguage(std::string_view language) {
    std::lock_guard lock(impl_->mutex);
    return impl_->resolveLocked(language);
}

std::set<std::string> SpellChecker::availableLanguages() {
    std::lock_guard lock(impl_->mutex);
    std::set<std::string> identifiers;
    // Copies the identifiers under the lock, so the caller's set is independent of the instance.
    for (const auto& [identifier, files] : impl_->availableLocked()) identifiers.insert(identifier);
    return identifiers;
}

std::vector<std::filesystem::path> SpellChecker::defaultDictionaryDirectories() {
    return {"/usr/share/hunspell"};
}

std::vector<std::string> SpellChecker::installedLanguages() {
    return installedLanguages(defaultDictionaryDirectories());
}

std::vector<std::string> SpellChecker::installedLanguages(const std::vector<std::filesystem::path>& directories) {
    std::vector<std::string> identifiers;
    // Scans the folders on every call, without a cache or an instance, so it sees newly installed
    // dictionaries that a running checker does not.
    for (const auto& [identifier, files] : scanDictionaries(directories)) identifiers.push_back(identifier);
    std::sort(identifiers.begin(), identifiers.end());
    return identifiers;
}

std::string SpellChecker::displayName(std::string_view identifier) {
    return displayName(identifier, userLocale());
}

std::string SpellChecker::displayName(std::string_view identifier, std::string_view displayLocale) {
    const std::string id(identifier);
    const std::string locale(displayLocale);
    if (id.empty()) return id;

    // Without a name for the language ICU echoes the code back; keep the identifier then.
    UErrorCode status = U_ZERO_ERROR;
    char code[64];
    const int32_t codeLength = uloc_getLanguage(id.c_str(), code, sizeof code, &status);
    // A result that fills the buffer exactly raises only a warning, which U_FAILURE does not
    // catch, though the text then lacks its terminator. It is treated like a failure, as is an
    // identifier without a language part.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || codeLength == 0) return id;
    status = U_ZERO_ERROR;
    UChar language[128];
    const int32_t languageLength = uloc_getDisplayLanguage(id.c_str(), locale.c_str(), language, 128, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return id;
    // Compares without regard to case; if the supposed name is just the code again, ICU knows no
    // name.
    if (icu::UnicodeString(language, languageLength).caseCompare(icu::UnicodeString(code, codeLength, US_INV), 0) == 0) {
        return id;
    }

    // ICU functions return at once when handed a failing status, so it is cleared before each
    // call. This one includes the region: "de_DE" shown in English becomes "German (Germany)".
    status = U_ZERO_ERROR;
    UChar name[512];
    const int32_t length = uloc_getDisplayName(id.c_str(), locale.c_str(), name, 512, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return id;
    return toUTF8(icu::UnicodeString(name, length));
}

}  // namespace tessel::spell
