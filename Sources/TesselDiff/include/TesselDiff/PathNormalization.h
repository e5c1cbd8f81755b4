// PathNormalization: which differences between two path texts do not count when crawls are
// compared (one trailing slash, letter case of the path, the query).
#pragma once

#include <string>
#include <string_view>

namespace tessel::diff {

struct PathNormalization {
    bool stripsTrailingSlash = false;  // one trailing "/" of a path longer than one byte
    bool caseInsensitive = false;      // letter case of the path part (never of the query)
    bool stripsQuery = false;          // the query ("?" and after)

    // Aggregate: PathNormalization{stripsTrailingSlash, caseInsensitive, stripsQuery}.

    // The path in compared form. Letter case folds ASCII letters only, exactly as the facet
    // builder folds the bytes it keys, so a path and its key never disagree; paths are
    // percent-encoded ASCII in practice. An empty path part becomes "/".
    std::string apply(std::string_view path) const;

    friend bool operator==(const PathNormalization&, const PathNormalization&) = default;
};

}  // namespace tessel::diff
