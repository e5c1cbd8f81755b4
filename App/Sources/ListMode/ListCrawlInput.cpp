#include <ListMode/ListCrawlInput.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <variant>

#include <sys/stat.h>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/Text.h>
#include <TesselCore/URLNormalizer.h>

#include <Common/UserFiles.h>

namespace pelmora {

namespace {

using tessel::core::NormalizationPolicy;
using tessel::core::URLNormalizer;
namespace text = tessel::core::text;

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// The shortest text a valid entry line can have ("http://a").
constexpr std::size_t shortestEntryBytes = 8;

bool isBreak(char c) { return c == '\n' || c == '\r'; }

// The next line of `rest` (without its break), and whether a break ended it; `rest` moves past
// the break. LF, CR LF and CR each end one line, which is what replacing CR LF and then CR by
// LF before splitting gives, without copying the text.
std::string_view nextLine(std::string_view& rest, bool& broken) {
    std::size_t end = 0;
    while (end < rest.size() && !isBreak(rest[end])) ++end;
    const std::string_view line = rest.substr(0, end);
    broken = end < rest.size();
    if (!broken) {
        rest = {};
        return line;
    }
    const std::size_t breakLength = rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n' ? 2 : 1;
    rest.remove_prefix(end + breakLength);
    return line;
}

}  // namespace

std::pair<std::string_view, std::optional<std::string_view>> ListCrawlInput::splitPair(std::string_view line) {
    static constexpr std::array<std::string_view, 3> separators{"->", "\t", ","};
    for (const std::string_view separator : separators) {
        const std::size_t at = line.find(separator);
        if (at == std::string_view::npos) continue;
        const std::string_view left = text::trimBlanks(line.substr(0, at));
        const std::string_view right = text::trimBlanks(line.substr(at + separator.size()));
        if (!left.empty() && !right.empty()) return {left, right};
    }
    return {line, std::nullopt};
}

ListCrawlInput::ParseResult ListCrawlInput::parse(std::string_view input) {
    const NormalizationPolicy& policy = NormalizationPolicy::crawl();
    ParseResult result;
    std::string_view rest = input;
    // Only a mark at the very start is an encoding mark; later ones belong to their line.
    if (rest.substr(0, byteOrderMark.size()) == byteOrderMark) rest.remove_prefix(byteOrderMark.size());

    // One allocation for the entries: at most one per line, and no more than the text can hold.
    const auto breaks = static_cast<std::size_t>(std::count_if(rest.begin(), rest.end(), isBreak));
    result.entries.reserve(std::min(breaks + 1, rest.size() / shortestEntryBytes + 1));

    std::int64_t number = 0;
    bool more = !rest.empty();
    while (more) {
        const std::string_view line = text::trimBlanks(nextLine(rest, more));
        ++number;
        if (line.empty() || line.front() == '#') continue;

        const auto [oldText, targetText] = splitPair(line);
        // The first side that fails names the reason; the whole line is rejected.
        std::optional<URLNormalizer::Failure> failure;
        std::optional<tessel::core::NormalizedURL> old = URLNormalizer::tryNormalize(oldText, policy, &failure);
        std::optional<tessel::core::NormalizedURL> target;
        if (old && targetText) target = URLNormalizer::tryNormalize(*targetText, policy, &failure);
        if (!old || (targetText && !target)) {
            result.invalid.push_back({number, std::string(line), failure ? failure->what() : "malformed"});
            continue;
        }
        ListCrawlEntry& entry = result.entries.emplace_back();
        entry.line = number;
        entry.hasExplicitTarget = target.has_value();
        entry.expectedTarget = target ? std::move(*target) : *old;
        entry.old = std::move(*old);
    }
    return result;
}

ListCrawlInput::FileText ListCrawlInput::readFile(const std::string& path) {
    const auto unreadable = [](int error) {
        return FileText{std::nullopt, std::string("Die Datei lässt sich nicht lesen: ") + std::strerror(error)};
    };
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return unreadable(errno);
    const auto tooLarge = [] {
        return FileText{std::nullopt, "Die Datei ist größer als " + std::to_string(maxFileBytes / (1024 * 1024)) +
                                          " MB und wird nicht geladen. Bitte die Liste in kleinere Dateien teilen."};
    };
    if (info.st_size > maxFileBytes) {
        return tooLarge();
    }
    // UserFiles reads with its own, larger bound; a file that grew since its size was read is
    // caught by the second check.
    auto read = UserFiles::read(path);
    if (const auto* failure = std::get_if<UserFiles::Failure>(&read)) {
        return FileText{std::nullopt, "Die Datei lässt sich nicht lesen: " + failure->description};
    }
    std::string text = std::move(std::get<std::string>(read));
    if (static_cast<std::int64_t>(text.size()) > maxFileBytes) {
        return tooLarge();
    }
    if (!tessel::core::text::isValidUTF8(text)) {
        return FileText{std::nullopt, "Die Datei ist kein UTF-8-Text und wird nicht geladen. "
                                      "Bitte als UTF-8 speichern und erneut wählen."};
    }
    return FileText{std::move(text), {}};
}

}  // namespace pelmora
