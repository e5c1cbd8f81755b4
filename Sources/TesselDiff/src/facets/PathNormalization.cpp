/*
 * Normalises a path for comparison, cutting the query off first so that folding and slash removal
 * leave it alone: with both switched on and the query kept, "/A/?Q" becomes "/a?Q".
 */
#include "TesselDiff/PathNormalization.h"

#include <TesselCore/Text.h>

namespace tessel::diff {

std::string PathNormalization::apply(std::string_view path) const {
    const std::size_t q = path.find('?');
    const std::string_view query = q == std::string_view::npos ? std::string_view() : path.substr(q);
    std::string out(q == std::string_view::npos ? path : path.substr(0, q));
    if (caseInsensitive) {
        for (char& c : out) c = core::text::asciiLower(c);
    }
    if (stripsTrailingSlash && out.size() >= 2 && out.back() == '/') out.pop_back();
    if (out.empty()) out.push_back('/');
    if (!stripsQuery) out += query;
    return out;
}

}  // namespace tessel::diff
