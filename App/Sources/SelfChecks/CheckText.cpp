/*
 * Builds the bracketed lists and the closing verdict lines that self-checks print through the
 * caller's log function.
 */
#include <SelfChecks/CheckText.h>

namespace pelmora {

std::string describe(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ", ";
        out += '"' + texts[i] + '"';
    }
    return out + "]";
}

int finalLines(const std::function<void(std::string_view)>& log, const std::vector<std::string>& problems) {
    if (problems.empty()) {
        log("OK");
        return 0;
    }
    // The text dies with this statement, so log must not keep the view.
    for (const std::string& problem : problems) log("FEHLGESCHLAGEN: " + problem);
    return 1;
}

}  // namespace pelmora
