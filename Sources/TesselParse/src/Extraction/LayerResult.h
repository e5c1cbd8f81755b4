// Conversion of the extraction layer's flat record into an ExtractedPage (internal).
#pragma once

#include <CLexbor/tessel_extract.h>

#include "TesselParse/ExtractedPage.h"

namespace tessel::parse::detail {

// Copies every text out of the record's arena; the page stays valid after the handle moves on.
ExtractedPage pageFromLayerResult(const tessel_result_t& result);

}  // namespace tessel::parse::detail
