#include "TesselParse/NGramAnalysis.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <TesselCore/InternPool.h>
#include <TesselCore/Text.h>

namespace tessel::parse {

namespace text = tessel::core::text;

NGramAnalysis::Options::Options(int size_, int minimumDocuments_, int limit_)
    : size(std::max(size_, 2)), minimumDocuments(std::max(minimumDocuments_, 1)), limit(std::max(limit_, 1)) {}

const std::unordered_set<std::string>& NGramAnalysis::stopwords() {
    static const std::unordered_set<std::string> words = {
        "der",  "die",   "das",  "den",   "dem",  "des",  "ein",  "eine",  "einer", "eines", "einem", "einen",
        "und",  "oder",  "aber", "in",    "im",   "an",   "am",   "auf",   "für",   "mit",   "von",   "vom",
        "zu",   "zum",   "zur",  "bei",   "beim", "aus",  "ist",  "sind",  "war",   "waren", "wird",  "werden",
        "hat",  "haben", "als",  "auch",  "nicht", "nur", "sich", "so",    "wie",   "wir",   "sie",   "es",
        "the",  "a",     "an",   "and",   "or",   "but",  "in",   "on",    "at",    "to",    "for",   "of",
        "with", "from",  "by",   "is",    "are",  "was",  "were", "be",    "been",  "this",  "that",  "these",
        "those", "it",   "as",   "we",    "you",  "your"};
    return words;
}

std::vector<std::string> NGramAnalysis::words(std::string_view input) {
    // Composed form, so canonically equivalent spellings become the same phrase key.
    std::string lower = text::nfc(text::lowercased(input));
    std::vector<std::string> result;
    std::string_view whole(lower);
    size_t wordStart = std::string_view::npos;
    size_t offset = 0;
    text::forEachGrapheme(whole, [&](std::string_view cluster) {
        bool inWord = text::characterIsLetter(cluster) || text::characterIsNumeric(cluster);
        if (inWord && wordStart == std::string_view::npos) wordStart = offset;
        if (!inWord && wordStart != std::string_view::npos) {
            result.emplace_back(whole.substr(wordStart, offset - wordStart));
            wordStart = std::string_view::npos;
        }
        offset += cluster.size();
        return true;
    });
    if (wordStart != std::string_view::npos) result.emplace_back(whole.substr(wordStart));
    return result;
}

namespace {

// Open-addressing counter keyed by a phrase's word ids. Ids live once in one arena, so a
// distinct phrase costs its ids plus a 16-byte entry and an 8-byte slot.
class PhraseTable {
public:
    struct Entry {
        uint32_t idsOffset;
        uint32_t documents;
        uint32_t total;
        uint32_t lastDocument;
    };

    explicit PhraseTable(size_t size) : size_(size), slots_(1024, 0) {}

    void count(const uint32_t* phrase, uint32_t document) {
        if ((entries_.size() + 1) * 10 > slots_.size() * 7) grow();
        size_t mask = slots_.size() - 1;
        uint64_t h = hash(phrase);
        uint64_t tag = h & 0xFFFFFFFF00000000ull;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            uint64_t slot = slots_[i];
            if (slot == 0) {
                entries_.push_back({static_cast<uint32_t>(arena_.size()), 1, 1, document});
                slots_[i] = tag | static_cast<uint32_t>(entries_.size());
                arena_.insert(arena_.end(), phrase, phrase + size_);
                return;
            }
            // The upper hash bits in the slot spare most look-ups of other phrases.
            if ((slot & 0xFFFFFFFF00000000ull) != tag) continue;
            Entry& entry = entries_[static_cast<uint32_t>(slot) - 1];
            if (std::memcmp(&arena_[entry.idsOffset], phrase, size_ * sizeof(uint32_t)) == 0) {
                entry.total += 1;
                if (entry.lastDocument != document) {
                    entry.lastDocument = document;
                    entry.documents += 1;
                }
                return;
            }
        }
    }

    template <typename Visit>
    void forEach(Visit visit) const {
        for (const auto& entry : entries_) visit(&arena_[entry.idsOffset], entry);
    }

private:
    uint64_t hash(const uint32_t* phrase) const {
        uint64_t h = 0x9E3779B97F4A7C15ull;
        for (size_t i = 0; i < size_; ++i) {
            h ^= phrase[i];
            h *= 0xBF58476D1CE4E5B9ull;
            h ^= h >> 31;
        }
        h *= 0x94D049BB133111EBull;
        return h ^ (h >> 29);
    }

    void grow() {
        std::vector<uint64_t> bigger(slots_.size() * 2, 0);
        size_t mask = bigger.size() - 1;
        for (uint32_t index = 0; index < entries_.size(); ++index) {
            uint64_t h = hash(&arena_[entries_[index].idsOffset]);
            size_t i = h & mask;
            while (bigger[i] != 0) i = (i + 1) & mask;
            bigger[i] = (h & 0xFFFFFFFF00000000ull) | (index + 1);
        }
        slots_.swap(bigger);
    }

    size_t size_;
    std::vector<uint64_t> slots_;  // upper hash bits | entry index + 1; 0 = empty
    std::vector<Entry> entries_;
    std::vector<uint32_t> arena_;
};

}  // namespace

namespace {

// Each distinct word once (interned: its text in one buffer), with the number of documents it
// occurs in: a node and a string per word spread a site's words (one per page where titles
// carry numbers) over the heap.
class WordTable {
public:
    // The word's id, made when new; `document` counts towards its documents once.
    std::uint32_t add(std::string_view word, std::uint32_t document, const std::unordered_set<std::string>& stop) {
        const std::uint32_t id = pool_.intern(word).rawValue;
        if (id == documents_.size()) {
            documents_.push_back(1);
            lastDocument_.push_back(document);
            isStop_.push_back(stop.count(std::string(word)) != 0);
        } else if (lastDocument_[id] != document) {
            lastDocument_[id] = document;
            ++documents_[id];
        }
        return id;
    }

    std::string_view text(std::uint32_t id) const { return pool_.bytes(core::InternID{id}).value_or(""); }
    std::uint32_t documents(std::uint32_t id) const { return documents_[id]; }
    bool isStop(std::uint32_t id) const { return isStop_[id]; }

private:
    core::InternPool pool_;
    std::vector<std::uint32_t> documents_;  // per id
    std::vector<std::uint32_t> lastDocument_;
    std::vector<bool> isStop_;
};

}  // namespace

std::vector<NGram> NGramAnalysis::analyze(const std::vector<std::string>& documents, const Options& options) {
    return std::move(analyze(documents, std::span(&options, 1)).front());
}

std::vector<std::vector<NGram>> NGramAnalysis::analyze(const std::vector<std::string>& documents,
                                                       std::span<const Options> each) {
    // Words become dense ids once for every phrase size; phrases are counted by their ids, and
    // their text is built only for the phrases that are kept. A phrase occurs in no more
    // documents than its rarest word, so a window with a word of too few documents is not
    // counted: the table then holds the phrases that can recur, not one per page.
    WordTable words;
    std::vector<std::uint32_t> ids;        // every document's word ids, one after another
    std::vector<std::size_t> documentEnds;  // per document: where its ids end
    const auto& stop = stopwords();
    for (std::size_t documentIndex = 0; documentIndex < documents.size(); ++documentIndex) {
        for (const std::string& word : NGramAnalysis::words(documents[documentIndex])) {
            ids.push_back(words.add(word, static_cast<std::uint32_t>(documentIndex), stop));
        }
        documentEnds.push_back(ids.size());
    }

    std::vector<std::vector<NGram>> results;
    for (const Options& options : each) {
        const size_t size = static_cast<size_t>(options.size);
        const auto minimum = static_cast<std::uint32_t>(options.minimumDocuments);
        PhraseTable table(size);
        for (std::size_t documentIndex = 0; documentIndex < documentEnds.size(); ++documentIndex) {
            const std::size_t first = documentIndex == 0 ? 0 : documentEnds[documentIndex - 1];
            const std::size_t end = documentEnds[documentIndex];
            for (size_t start = first; start + size <= end; ++start) {
                bool allStop = true;
                bool recurs = true;
                for (size_t i = start; i < start + size; ++i) {
                    allStop = allStop && words.isStop(ids[i]);
                    recurs = recurs && words.documents(ids[i]) >= minimum;
                }
                if (allStop || !recurs) continue;
                table.count(&ids[start], static_cast<uint32_t>(documentIndex));
            }
        }

        std::vector<NGram> result;
        table.forEach([&](const uint32_t* phraseIds, const PhraseTable::Entry& entry) {
            if (static_cast<int>(entry.documents) < options.minimumDocuments) return;
            std::string phrase;
            for (size_t i = 0; i < size; ++i) {
                if (i != 0) phrase += ' ';
                phrase += words.text(phraseIds[i]);
            }
            result.push_back({std::move(phrase), static_cast<int>(entry.documents), static_cast<int>(entry.total)});
        });
        // Phrases are NFC already, so byte order of the UTF-8 is the scalar order.
        std::sort(result.begin(), result.end(), [](const NGram& a, const NGram& b) {
            if (a.documentCount != b.documentCount) return a.documentCount > b.documentCount;
            return a.phrase < b.phrase;
        });
        if (result.size() > static_cast<size_t>(options.limit)) result.resize(static_cast<size_t>(options.limit));
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace tessel::parse
