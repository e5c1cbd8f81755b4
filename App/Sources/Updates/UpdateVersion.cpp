/*
 * Orders dotted version numbers without converting them to integers. parts checks a text and
 * splits it into digit runs, and compareVersions walks both lists side by side, padding the
 * shorter one with zeros. The parts are views into the caller's text, which only has to live as
 * long as the call.
 */
#include <Updates/UpdateVersion.h>

#include <algorithm>
#include <vector>

namespace pelmora {

namespace {

// Leading zeros are dropped, so parts of any length compare as numbers without overflowing.
std::optional<std::vector<std::string_view>> parts(std::string_view version) {
    if (version.empty()) return std::nullopt;
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = version.find('.', start);
        std::string_view part =
            version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Catches a leading, doubled or trailing dot: "1." leaves an empty second part and is
        // therefore no version.
        if (part.empty()) return std::nullopt;
        for (const char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
        }
        while (part.size() > 1 && part.front() == '0') part.remove_prefix(1);
        result.push_back(part);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return result;
}

}  // namespace

std::optional<std::strong_ordering> compareVersions(std::string_view a, std::string_view b) {
    const auto left = parts(a);
    const auto right = parts(b);
    if (!left || !right) return std::nullopt;
    const std::size_t count = std::max(left->size(), right->size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view x = i < left->size() ? (*left)[i] : std::string_view("0");
        const std::string_view y = i < right->size() ? (*right)[i] : std::string_view("0");
        // Without leading zeros the longer part is the larger number: in 1.10 against 1.9, "10"
        // has two digits and wins. Equal lengths make the character order below the numeric order.
        if (x.size() != y.size()) return x.size() <=> y.size();
        if (const auto order = x.compare(y); order != 0)
            return order < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return std::strong_ordering::equal;
}

}  // namespace pelmora
