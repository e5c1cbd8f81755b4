/*
 * Finds the phrases of a fixed number of consecutive words that occur in the most documents. Each
 * document is split into lower-case words, a window slides over them, and every phrase not made of
 * stopwords alone is tallied by total occurrences and by documents. The tallies are then filtered,
 * sorted and cut to the limit. Apart from the constant stopword set, nothing is kept between
 * calls.
 */
#include "TesselParse/NGramAnalysis.h"

#include <algorithm>
#include <unordered_map>

#include "TesselCore/Text.h"

namespace tessel::parse {

namespace text = tessel::core::text;

// Raises values that are too small instead of rejecting them: (0, 0, 0) becomes size 2, one
// document and limit 1. The casts to size_t in analyze rely on these being positive.
NGramAnalysis::Options::Options(int size_, int minimumDocuments_, int limit_)
    : size(std::max(size_, 2)), minimumDocuments(std::max(minimumDocuments_, 1)), limit(std::max(limit_, 1)) {}

// German and English words in one set. Entries must have the lower-case, composed form that
// words() produces, or the lookup in analyze misses them.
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

// A word is an unbroken run of letters and numbers, so "follow-up" gives "follow" and "up". Going
// by grapheme keeps a combining mark together with its letter.
std::vector<std::string> NGramAnalysis::words(std::string_view input) {
    // Composed form, so canonically equivalent spellings become the same phrase key.
    std::string lower = text::nfc(text::lowercased(input));
    std::vector<std::string> result;
    std::string_view whole(lower);
    // npos means that no word is open.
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
    // A word that runs to the end of the text has no following cluster to close it.
    if (wordStart != std::string_view::npos) result.emplace_back(whole.substr(wordStart));
    return result;
}

std::vector<NGram> NGramAnalysis::analyze(const std::vector<std::string>& documents, const Options& options) {
    struct Counts {
        int documents = 0;
        int total = 0;
        size_t lastDocument = SIZE_MAX;  // stands in for a per-document seen-set
    };
    std::unordered_map<std::string, Counts> counts;
    const auto& stop = stopwords();
    const size_t size = static_cast<size_t>(options.size);
    std::string phrase;

    for (size_t documentIndex = 0; documentIndex < documents.size(); ++documentIndex) {
        auto list = words(documents[documentIndex]);
        if (list.size() < size) continue;
        std::vector<bool> isStop(list.size());
        // Looked up once per word, because overlapping windows would ask for the same word again.
        for (size_t i = 0; i < list.size(); ++i) isStop[i] = stop.count(list[i]) != 0;
        for (size_t start = 0; start + size <= list.size(); ++start) {
            bool allStop = true;
            for (size_t i = start; i < start + size && allStop; ++i) allStop = isStop[i];
            // With size 3, "in the house" is kept because one word is no stopword, while "as it
            // is" is dropped.
            if (allStop) continue;
            phrase.clear();
            for (size_t i = start; i < start + size; ++i) {
                if (i != start) phrase += ' ';
                phrase += list[i];
            }
            auto& entry = counts[phrase];
            entry.total += 1;
            // Documents are handled in order, so the last index is enough to tell a repeat. A
            // phrase found three times in document 0 and once in document 4 ends with total 4 and
            // documents 2.
            if (entry.lastDocument != documentIndex) {
                entry.lastDocument = documentIndex;
                entry.documents += 1;
            }
        }
    }

    std::vector<NGram> result;
    for (auto& [key, value] : counts) {
        if (value.documents >= options.minimumDocuments) result.push_back({key, value.documents, value.total});
    }
    // Phrases are NFC already, so byte order of the UTF-8 is the scalar order.
    std::sort(result.begin(), result.end(), [](const NGram& a, const NGram& b) {
        // The phrase breaks ties because the map's order is unspecified; without it the cut below
        // could keep different phrases from run to run.
        if (a.documentCount != b.documentCount) return a.documentCount > b.documentCount;
        return a.phrase < b.phrase;
    });
    if (result.size() > static_cast<size_t>(options.limit)) result.resize(static_cast<size_t>(options.limit));
    return result;
}

}  // namespace tessel::parse
