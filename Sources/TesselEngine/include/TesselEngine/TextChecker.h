// The crawl engine checks page text only through this interface, so the engine builds and runs
// without a spell checker. The spell checker implements it; workers call it concurrently (up
// to one call per worker at a time), so an implementation must be safe for that or queue
// callers itself. Neither operation fails: a checker that cannot check answers empty / 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::engine {

struct MisspelledWord {
    std::string word;        // exactly as written in the text
    std::int64_t count = 0;  // occurrences in the checked text

    friend bool operator==(const MisspelledWord&, const MisspelledWord&) = default;
};

class TextChecker {
public:
    virtual ~TextChecker() = default;

    // Every misspelled word once, in order of first appearance, with its number of occurrences.
    virtual std::vector<MisspelledWord> misspelledWords(std::string_view text, std::string_view language) = 0;

    // Number of grammar issues; checkers that cannot judge grammar keep this default.
    virtual std::int64_t grammarIssueCount(std::string_view /*text*/, std::string_view /*language*/) { return 0; }
};

}  // namespace tessel::engine
