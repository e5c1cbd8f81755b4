// ListCrawlInput: the text format of a list crawl and its parser. One address per line,
// optionally followed by the address it is expected to end up at, separated by "->", a tab or
// a comma (tried in that order); blank lines and lines starting with "#" are ignored. Every
// other line becomes an entry or, when an address does not normalise under the crawl policy,
// an invalid line with the normaliser's reason.
//
// Pure: no settings, no input or output, no state; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselEngine/InputSource.h>

namespace pelmora {

// One accepted line of a list.
struct ListCrawlEntry {
    std::int64_t line = 0;                  // from 1, counting ignored and rejected lines
    tessel::core::NormalizedURL old;        // the address fetched
    tessel::core::NormalizedURL expectedTarget;  // where it should end up; `old` without a target
    bool hasExplicitTarget = false;         // the line named the target

    friend bool operator==(const ListCrawlEntry&, const ListCrawlEntry&) = default;
};

class ListCrawlInput {
public:
    // A rejected line: its number, the line trimmed of blanks, the normaliser's reason
    // ("malformed", "notResolvable", "unsupportedScheme(\"ftp\")").
    using InvalidLine = tessel::engine::InputSource::InvalidEntry;

    struct ParseResult {
        std::vector<ListCrawlEntry> entries;  // text order
        std::vector<InvalidLine> invalid;     // text order

        friend bool operator==(const ParseResult&, const ParseResult&) = default;
    };

    ListCrawlInput() = delete;

    // Never fails: every problem of a line is reported in `invalid`.
    static ParseResult parse(std::string_view text);

    // A list file larger than this is not loaded: the editor and the parser hold it whole
    // (about 200,000 addresses).
    static constexpr std::int64_t maxFileBytes = 16 * 1024 * 1024;

    // A chosen list file: its text, or why it was not loaded (German, for the sheet).
    struct FileText {
        std::optional<std::string> text;
        std::string problem;
    };
    // Reads a list file of at most maxFileBytes that is UTF-8 text. Blocking; any thread.
    static FileText readFile(const std::string& path);

private:
    // The old address and the optional target of one trimmed line, both as raw text.
    static std::pair<std::string_view, std::optional<std::string_view>> splitPair(std::string_view line);
};

}  // namespace pelmora
