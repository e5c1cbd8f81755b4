// Phrases of a fixed number of words that recur across many documents (boilerplate
// sentences repeated over a site), with document and occurrence counts.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tessel::parse {

struct NGram {
    std::string phrase;  // lower-case words joined by single blanks
    int documentCount = 0;
    int totalCount = 0;
    bool operator==(const NGram&) const = default;
};

namespace NGramAnalysis {

struct Options {
    int size = 2;              // words per phrase, at least 2
    int minimumDocuments = 1;  // at least 1
    int limit = 1;             // at least 1
    Options(int size, int minimumDocuments, int limit);
};

// German and English function words; a window made only of these is skipped.
const std::unordered_set<std::string>& stopwords();

// Lower-cased words of a text: maximal runs of characters whose first scalar is
// Alphabetic or numeric.
std::vector<std::string> words(std::string_view text);

// The most widespread phrases: document count descending, then phrase in code-point order.
std::vector<NGram> analyze(const std::vector<std::string>& documents, const Options& options);
// The same for each of several options at once: the documents are split into words once.
std::vector<std::vector<NGram>> analyze(const std::vector<std::string>& documents, std::span<const Options> each);

}  // namespace NGramAnalysis

}  // namespace tessel::parse
