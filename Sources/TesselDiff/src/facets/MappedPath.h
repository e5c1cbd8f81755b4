// The byte-level mapped and normalised path of a stored path, shared by the address key and
// the relaunch diff's start-page search so both agree byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "TesselDiff/PathNormalization.h"
#include "TesselDiff/RowFacets.h"

namespace tessel::diff::detail {

// Appends to `out` the path `path[0, length)` as mapped by the plan's prefixes and normalised:
// the drop prefix matches ASCII case-insensitively and ends at "/", "?" or the path's end; the
// added prefix is copied unchanged; one trailing "/" of a result of two or more bytes goes with
// `stripsTrailingSlash`; an empty path part is "/"; the query follows unless stripped. An
// empty stored path gives "/".
void appendMappedPath(std::vector<std::uint8_t>& out, const FacetBuilder::HostPlan& plan, const std::uint8_t* path,
                      std::size_t length, const PathNormalization& normalization);

}  // namespace tessel::diff::detail
